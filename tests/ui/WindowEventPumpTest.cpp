#include "ui/WindowEventPump.h"

#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <unistd.h>

#if defined(__linux__)
// A window's close that a round trip of the application's own (here the
// mouse position, as JUCE's tooltips ask for it at every tick) has read into
// Xlib's queue: the connection has nothing more to read, so JUCE's loop,
// which waits for it to turn readable, would not hand the close on.
TEST (WindowEventPump, HandsOnACloseThatXlibHasAlreadyRead)
{
    SKIP_WITHOUT_DISPLAY();

    struct Window final : juce::DocumentWindow
    {
        Window() : DocumentWindow ("Window event pump", juce::Colours::black, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setSize (240, 120);
            setVisible (true);
        }
        void closeButtonPressed() override { ++closes; }
        int closes = 0;
    } window;

    const auto pid = static_cast<long> (::getpid());
    ASSERT_TRUE (testing_helpers::runMessageLoopUntil ([&] { return testing_helpers::showsWindow (pid, "Window event pump"); }));
    testing_helpers::runMessageLoopFor (100);
    ASSERT_EQ (window.closes, 0);

    ASSERT_TRUE (testing_helpers::closeWindow (pid, "Window event pump"));
    juce::Desktop::getMousePosition();

    EXPECT_GT (ui::WindowEventPump::dispatchWaitingEvents(), 0);
    EXPECT_EQ (window.closes, 1);
    EXPECT_EQ (ui::WindowEventPump::dispatchWaitingEvents(), 0) << "nothing is left waiting";

    // The pump's timer does the same on its own.
    ui::WindowEventPump pump (10);
    ASSERT_TRUE (testing_helpers::closeWindow (pid, "Window event pump"));
    juce::Desktop::getMousePosition();
    EXPECT_TRUE (testing_helpers::runMessageLoopUntil ([&] { return window.closes == 2; }));
}

#endif
