#include "helpers/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <initializer_list>
#include <dlfcn.h>

namespace testing_helpers
{
void prepareDesktopWindows()
{
    static const bool done = []
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return true;

        // Loaded at run time, as JUCE itself loads X, so the tests need no
        // X library at link time.
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return true;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

        // The connection stays open for the whole run: a virtual screen
        // starts afresh, forgetting every name, when its last client leaves.
        if (openDisplay != nullptr && internAtom != nullptr)
            if (auto* display = openDisplay (nullptr))
                for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                          "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                          "_NET_WM_STATE_HIDDEN" })
                    internAtom (display, name, 0);

        return true;
    }();
    (void) done;
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
}
