#include "helpers/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_helpers
{
namespace
{
XErrorHandler earlierErrorHandler = nullptr;

// JUCE asks X which window has the keyboard focus and then walks up from it
// to see whether it is one of its own. On a screen shared with other test
// processes that window may be another process's, closed in between, and X
// answers the walk with an error about a window that no longer exists. The
// application runs with JUCE's handler, which ignores X errors; a test
// process keeps Xlib's, which ends the process on any error. A window that
// is gone is expected here; any other error still ends the run, loudly.
int ignoreWindowsThatAreGone (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    return earlierErrorHandler != nullptr ? earlierErrorHandler (display, error) : 0;
}
}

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
        auto setErrorHandler = reinterpret_cast<decltype (&::XSetErrorHandler)> (dlsym (x11, "XSetErrorHandler"));

        if (setErrorHandler != nullptr)
            earlierErrorHandler = setErrorHandler (ignoreWindowsThatAreGone);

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

namespace
{
// The few Xlib calls the window lookup makes, loaded at run time.
struct Xlib
{
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XInternAtom) internAtom = nullptr;
    decltype (&::XQueryTree) queryTree = nullptr;
    decltype (&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype (&::XGetWindowProperty) getWindowProperty = nullptr;
    decltype (&::XSetErrorHandler) setErrorHandler = nullptr;
    decltype (&::XSync) sync = nullptr;
    decltype (&::XFree) free = nullptr;
    decltype (&::XSendEvent) sendEvent = nullptr;
    decltype (&::XChangeProperty) changeProperty = nullptr;
    decltype (&::XMapWindow) mapWindow = nullptr;
    decltype (&::XUnmapWindow) unmapWindow = nullptr;
    decltype (&::XKillClient) killClient = nullptr;
    Display* display = nullptr;
    Atom pidAtom = 0, protocolsAtom = 0, deleteAtom = 0, stateAtom = 0;

    static const Xlib* get()
    {
        static const Xlib x = []
        {
            Xlib l;
            if (std::getenv ("DISPLAY") == nullptr)
                return l;
            auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return l;
            const auto load = [library] (auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (dlsym (library, name)); };
            load (l.openDisplay, "XOpenDisplay");
            load (l.internAtom, "XInternAtom");
            load (l.queryTree, "XQueryTree");
            load (l.getWindowAttributes, "XGetWindowAttributes");
            load (l.getWindowProperty, "XGetWindowProperty");
            load (l.setErrorHandler, "XSetErrorHandler");
            load (l.sync, "XSync");
            load (l.free, "XFree");
            load (l.sendEvent, "XSendEvent");
            load (l.changeProperty, "XChangeProperty");
            load (l.mapWindow, "XMapWindow");
            load (l.unmapWindow, "XUnmapWindow");
            load (l.killClient, "XKillClient");
            if (l.openDisplay && l.internAtom && l.queryTree && l.getWindowAttributes && l.getWindowProperty
                && l.setErrorHandler && l.sync && l.free && l.sendEvent && l.changeProperty && l.mapWindow && l.unmapWindow
                && l.killClient)
                if ((l.display = l.openDisplay (nullptr)) != nullptr)
                {
                    l.pidAtom = l.internAtom (l.display, "_NET_WM_PID", False);
                    l.protocolsAtom = l.internAtom (l.display, "WM_PROTOCOLS", False);
                    l.deleteAtom = l.internAtom (l.display, "WM_DELETE_WINDOW", False);
                    l.stateAtom = l.internAtom (l.display, "WM_STATE", False);
                }
            return l;
        }();
        return x.display != nullptr ? &x : nullptr;
    }

    // The property's bytes, empty when the window has none (or is gone).
    std::string property (Window window, Atom atom) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string bytes;
        if (getWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
            bytes.assign (reinterpret_cast<const char*> (data), items * (format == 32 ? sizeof (long) : static_cast<unsigned long> (format / 8)));
        if (data != nullptr)
            free (data);
        return bytes;
    }

    bool matches (Window window, long pid, const char* title) const
    {
        XWindowAttributes attributes {};
        if (getWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;
        const auto owner = property (window, pidAtom);
        long ownerPid = 0;
        if (owner.size() < sizeof (long))
            return false;
        std::memcpy (&ownerPid, owner.data(), sizeof (long));
        return ownerPid == pid && property (window, XA_WM_NAME) == title;
    }

    // The window and, where a window manager framed it, its children.
    Window search (Window window, long pid, const char* title, int depth) const
    {
        if (matches (window, pid, title))
            return window;
        if (depth == 0)
            return 0;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (queryTree (display, window, &rootReturn, &parent, &children, &count) != 0)
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = search (children[i], pid, title, depth - 1);
        if (children != nullptr)
            free (children);
        return found;
    }
};

// Windows of other processes come and go while they are looked at: the
// errors that brings are expected.
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

enum class Act
{
    look,
    close,
    cutOff
};

// The window, or 0; asked to close, or its program's connection closed.
Window findWindow (long pid, const char* title, Act act)
{
    const auto* x = Xlib::get();
    if (x == nullptr)
        return 0;
    const auto previous = x->setErrorHandler (ignoreError);
    const auto found = x->search (DefaultRootWindow (x->display), pid, title, 2);
    if (found != 0 && act == Act::cutOff)
        x->killClient (x->display, found);
    if (found != 0 && act == Act::close)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = x->protocolsAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (x->deleteAtom);
        event.xclient.data.l[1] = CurrentTime;
        x->sendEvent (x->display, found, False, NoEventMask, &event);
    }
    x->sync (x->display, False);
    x->setErrorHandler (previous);
    return found;
}
}

bool showsWindow (long pid, const char* title)
{
    return findWindow (pid, title, Act::look) != 0;
}

bool closeWindow (long pid, const char* title)
{
    return findWindow (pid, title, Act::close) != 0;
}

bool cutOffFromDisplay (long pid, const char* title)
{
    return findWindow (pid, title, Act::cutOff) != 0;
}

bool setMinimised (juce::Component& component, bool minimised)
{
    const auto* x = Xlib::get();
    auto* peer = component.getPeer();
    if (x == nullptr || peer == nullptr)
        return false;

    // As a window manager keeps the ICCCM's state: an iconic window is
    // unmapped, a normal one mapped; the state's second item is the icon
    // window, none.
    const auto window = static_cast<Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    const long state[] { minimised ? IconicState : NormalState, None };
    if (minimised)
        x->unmapWindow (x->display, window);
    x->changeProperty (x->display, window, x->stateAtom, x->stateAtom, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*> (state), 2);
    if (! minimised)
        x->mapWindow (x->display, window);
    x->sync (x->display, False);
    return true;
}
}
