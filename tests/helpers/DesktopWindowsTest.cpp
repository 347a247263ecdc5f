#include "helpers/DesktopWindows.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace
{
// The tests share one X screen with other test processes. When JUCE asks
// for the parent of the window that has the keyboard focus, that window can
// be another process's alert that has just closed; X then reports an error
// about a window that no longer exists, which must not end this process.
TEST (DesktopWindows, AWindowAnotherProgramClosedDoesNotEndTheRun)
{
    SKIP_WITHOUT_DISPLAY();
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE (x11, nullptr);
    const auto load = [x11] (auto& fn, const char* name)
    { fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (dlsym (x11, name)); };
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XCreateSimpleWindow) createWindow = nullptr;
    decltype (&::XDestroyWindow) destroyWindow = nullptr;
    decltype (&::XQueryTree) queryTree = nullptr;
    decltype (&::XSync) sync = nullptr;
    load (openDisplay, "XOpenDisplay");
    load (closeDisplay, "XCloseDisplay");
    load (createWindow, "XCreateSimpleWindow");
    load (destroyWindow, "XDestroyWindow");
    load (queryTree, "XQueryTree");
    load (sync, "XSync");
    ASSERT_TRUE (openDisplay && closeDisplay && createWindow && destroyWindow && queryTree && sync);

    // Another program's window, gone by the time this one asks about it.
    auto* other = openDisplay (nullptr);
    auto* ours = openDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    ASSERT_NE (ours, nullptr);
    const auto window = createWindow (other, DefaultRootWindow (other), 0, 0, 10, 10, 0, 0, 0);
    sync (other, False);
    destroyWindow (other, window);
    sync (other, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    EXPECT_EQ (queryTree (ours, window, &root, &parent, &children, &count), 0) << "X knows no such window";
    sync (ours, False);

    closeDisplay (ours);
    closeDisplay (other);
}
}
