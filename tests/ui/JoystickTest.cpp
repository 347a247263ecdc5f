/*
 * Tests the joystick pad against a tree of two parameters, joyX and joyY, each running from -1 to
 * 1, and against a recorder that the pad reads and commands. Tests drive the pad with the mouse or
 * by calling timerCallback directly. That call is the step through which recorder state, parameter
 * changes and new recordings reach the pad. The tests then read back the parameters, the geometry,
 * the buttons, the thinned path and the trail. Pixel expectations assume the 300 by 226 size that
 * the Rig sets.
 */
#include "ui/Joystick.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/TestProcessor.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
std::vector<std::unique_ptr<juce::RangedAudioParameter>> joystickParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "joyX", 1 }, "Joystick X", juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "joyY", 1 }, "Joystick Y", juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f));
    return parameters;
}

// Members are declared recorder, processor, pad, so the tree and the recorder exist before the pad
// that uses them, and the pad is destroyed first.
struct Rig
{
    explicit Rig (bool withRecorder = true) : processor (joystickParameters()), pad (processor.tree, "joyX", "joyY")
    {
        if (withRecorder)
            pad.setRecorder (&recorder);
        pad.setSize (300, 226);
    }

    // getValue is normalised, so a stored 0.75 reads back as 0.5 on the -1 to 1 range.
    float plain (const char* id) const
    {
        auto* p = processor.tree.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (const char* id, float v)
    {
        auto* p = processor.tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // The second field, i / 4096, lets each point of a thinned path name the recorded index it
    // came from. Bumping generation after the lock is what makes the next tick take the new path.
    void record (int points)
    {
        {
            const juce::SpinLock::ScopedLockType lock (recorder.lock);
            for (int i = 0; i < points; ++i)
                recorder.points[(size_t) i] = { (float) i * 0.005f, (float) i / 4096.0f, -(float) i / 4096.0f };
            recorder.count = points;
        }
        ++recorder.generation;
    }

    brim::JoystickRecorder recorder;
    TestProcessor processor;
    ui::Joystick pad;
};
} // namespace

// With a recorder, a 26-pixel button strip comes off the height, so 226 becomes 200. The screen is
// the pad's smaller side less 4, and the travel square is the screen less 28, each clamped at
// zero. For example, 20 by 300 without a recorder gives 300, 16 and 0.
TEST (Joystick, PadScreenAndTravelSquares)
{
    const struct
    {
        bool recorder;
        int width, height;
        float pad, screen, travel;
    } cases[] = {
        { true, 300, 226, 200, 196, 168 },
        { false, 300, 226, 226, 222, 194 },
        { true, 100, 20, 0, 0, 0 },
        { false, 20, 300, 300, 16, 0 },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.recorder);
        rig.pad.setSize (c.width, c.height);
        const auto g = rig.pad.geometry();
        EXPECT_EQ (g.padHeight, c.pad);
        EXPECT_EQ (g.screen.getWidth(), c.screen);
        EXPECT_EQ (g.travel.getWidth(), c.travel);
    }

    // The centre is the middle of the 300 by 200 pad. Plain (1, 1) lies half the 168-pixel travel,
    // 84 pixels, to the right and up, at (234, 16).
    Rig rig;
    const auto g = rig.pad.geometry();
    EXPECT_EQ (g.centre, juce::Point<float> (150.0f, 100.0f));
    EXPECT_EQ (g.toPixels ({ 1.0f, 1.0f }), juce::Point<float> (234.0f, 16.0f));
}

// Pixels convert by (x - 150) / 84 and (100 - y) / 84, so (192, 142) gives 0.5 and -0.5. Points
// such as (299, 1) and (0, 190) clamp each axis to plus or minus 1.
TEST (Joystick, ClicksJumpAndClampToTheTravelSquare)
{
    const struct
    {
        juce::Point<float> at;
        float x, y;
    } cases[] = {
        { { 150.0f, 100.0f }, 0.0f, 0.0f },
        { { 234.0f, 16.0f }, 1.0f, 1.0f },
        { { 192.0f, 142.0f }, 0.5f, -0.5f },
        { { 299.0f, 1.0f }, 1.0f, 1.0f },
        { { 0.0f, 190.0f }, -1.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        Mouse (rig.pad).click (c.at);
        EXPECT_NEAR (rig.plain ("joyX"), c.x, 1e-6) << c.at.toString();
        EXPECT_NEAR (rig.plain ("joyY"), c.y, 1e-6) << c.at.toString();
    }
}

TEST (Joystick, FineDragAltClickAndDoubleClick)
{
    Rig rig;
    Mouse mouse (rig.pad);

    // Shift: a tenth of the absolute rate from where the knob was.
    rig.setPlain ("joyX", -0.5f);
    rig.pad.timerCallback();
    mouse.down ({ 10.0f, 100.0f }, shiftKey());
    EXPECT_EQ (rig.plain ("joyX"), -0.5f);
    // 840 pixels at a tenth of the rate count as 84 pixels, half the travel, so x rises by 1.0
    // from -0.5.
    mouse.drag ({ 10.0f + 10.0f * 168.0f / 2.0f, 100.0f }, shiftKey());
    mouse.up ({ 10.0f + 840.0f, 100.0f }, shiftKey());
    EXPECT_EQ (rig.plain ("joyX"), 0.5f);

    mouse.click ({ 200.0f, 50.0f }, altKey());
    EXPECT_EQ (rig.plain ("joyX"), 0.0f);
    EXPECT_EQ (rig.plain ("joyY"), 0.0f);

    // The single click jumps to about (0.6, 0.6), so the double click's return to 0 can be seen.
    mouse.click ({ 200.0f, 50.0f });
    mouse.click ({ 200.0f, 50.0f }, {}, 2);
    EXPECT_EQ (rig.plain ("joyX"), 0.0f);
    EXPECT_EQ (rig.plain ("joyY"), 0.0f);

    // Pressing Shift mid-drag continues from where the plain drag got to.
    mouse.down ({ 150.0f, 100.0f });
    // The plain drag reaches 0.5; the Shift drag of 84 more pixels adds only a tenth of that, 0.1.
    mouse.drag ({ 192.0f, 100.0f });
    mouse.drag ({ 192.0f + 84.0f, 100.0f }, shiftKey());
    mouse.up ({ 192.0f + 84.0f, 100.0f });
    EXPECT_NEAR (rig.plain ("joyX"), 0.6f, 1e-6);
}

// Thinning keeps the first and last points. For 3000 points, path index 1 is recorded point 11
// (2999 / 255 rounded down) and index 255 is point 2999. Up to 256 points are kept whole, and play
// needs at least two.
TEST (Joystick, RecordingIsThinnedToAtMost256Points)
{
    const struct
    {
        int recorded, path;
        bool playable;
    } cases[] = { { 3000, 256, true }, { 256, 256, true }, { 2, 2, true }, { 1, 1, false }, { 0, 0, false } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.record (c.recorded);
        rig.pad.timerCallback();

        const auto& path = rig.pad.pathPoints();
        ASSERT_EQ ((int) path.size(), c.path) << c.recorded;
        EXPECT_EQ (rig.pad.playButton.isEnabled(), c.playable);

        for (int j = 0; j < c.path; ++j)
        {
            // A single point maps to index 0, which avoids dividing by path - 1 = 0.
            const int index = c.path == 1 ? 0 : (int) ((juce::int64) j * (c.recorded - 1) / (c.path - 1));
            EXPECT_EQ (path[(size_t) j].x, (float) index / 4096.0f) << j;
        }
    }

    // The path is taken again only when the generation moves.
    Rig rig;
    rig.record (3000);
    rig.pad.timerCallback();
    // The count changes without a generation bump, so the path stays at 256 points. The play
    // button still follows the count of 0 and is disabled.
    rig.recorder.count = 0;
    rig.pad.timerCallback();
    EXPECT_EQ (rig.pad.pathPoints().size(), 256u);
    EXPECT_FALSE (rig.pad.playButton.isEnabled());
}

TEST (Joystick, KeysCommandTheRecorderAndMirrorIt)
{
    Rig rig;

    rig.pad.recButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (rig.recorder.armed.load());
    rig.pad.recButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (rig.recorder.armed.load());

    rig.pad.playButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rig.recorder.playCommand.load(), 1);
    rig.pad.playButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rig.recorder.playCommand.load(), 0);

    rig.pad.syncButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (rig.recorder.synced.load());

    // The recorder's own state shows within one tick.
    rig.recorder.armed = false;
    // Recording lights the record button even though armed is false.
    rig.recorder.recording = true;
    rig.recorder.playing = true;
    rig.recorder.synced = false;
    rig.pad.timerCallback();
    EXPECT_TRUE (rig.pad.recButton.getToggleState());
    EXPECT_TRUE (rig.pad.playButton.getToggleState());
    EXPECT_FALSE (rig.pad.syncButton.getToggleState());

    rig.recorder.recording = false;
    rig.recorder.playing = false;
    rig.pad.timerCallback();
    EXPECT_FALSE (rig.pad.recButton.getToggleState());
    EXPECT_FALSE (rig.pad.playButton.getToggleState());
}

TEST (Joystick, KnobFollowsPlaybackAndLeavesAShortTrail)
{
    Rig rig;

    rig.recorder.playing = true;
    rig.recorder.shownX = 0.25f;
    rig.recorder.shownY = -0.75f;
    rig.pad.timerCallback();
    EXPECT_EQ (rig.pad.shownPosition(), juce::Point<float> (0.25f, -0.75f));
    rig.recorder.playing = false;

    // Moving: the trail grows by a point per tick, to at most 14.
    for (int i = 1; i <= 20; ++i)
    {
        rig.setPlain ("joyX", (float) i / 40.0f);
        rig.pad.timerCallback();
    }
    // The front of the trail holds 19/40, one step behind 20/40, the last value set.
    EXPECT_EQ (rig.pad.trailPoints().size(), 14u);
    EXPECT_NEAR (rig.pad.trailPoints().front().x, 19.0f / 40.0f, 1e-6);

    // Resting: it shrinks by one per tick.
    for (int i = 0; i < 5; ++i)
        rig.pad.timerCallback();
    EXPECT_EQ (rig.pad.trailPoints().size(), 9u);
}

// 2 + 96 + 4 + 96 + 4 + 96 + 2 fills the 300-pixel width, in the 22-pixel strip at y = 226 - 22 =
// 204. Without a recorder the pad has no child components.
TEST (Joystick, ButtonsShareTheBottomStrip)
{
    Rig rig;
    EXPECT_EQ (rig.pad.recButton.getBounds(), juce::Rectangle<int> (2, 204, 96, 22));
    EXPECT_EQ (rig.pad.playButton.getBounds(), juce::Rectangle<int> (102, 204, 96, 22));
    EXPECT_EQ (rig.pad.syncButton.getBounds(), juce::Rectangle<int> (202, 204, 96, 22));
    EXPECT_EQ (rig.pad.recButton.findColour (juce::TextButton::buttonOnColourId), ui::palette().red);

    Rig plain (false);
    EXPECT_FALSE (plain.pad.recButton.isVisible());
    EXPECT_EQ (plain.pad.getNumChildComponents(), 0);
}

// gtest skips DISABLED_ tests unless asked to run them; this one writes a picture per theme to be
// checked by eye.
TEST (Joystick, DISABLED_LooksByEye)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        Rig rig;
        rig.record (400);
        for (int i = 0; i < 400; ++i)
            rig.recorder.points[(size_t) i] = { 0.0f, 0.8f * std::sin ((float) i / 40.0f), 0.6f * std::sin ((float) i / 23.0f) };
        for (int i = 0; i < 10; ++i)
        {
            rig.setPlain ("joyX", 0.05f * (float) i);
            rig.setPlain ("joyY", 0.4f - 0.06f * (float) i);
            rig.pad.timerCallback();
        }
        juce::Image image (juce::Image::ARGB, 300, 226, true);
        {
            juce::Graphics g (image);
            g.fillAll (ui::palette().background);
            g.drawImageAt (paintToImage (rig.pad), 0, 0);
        }
        writePng (image, "joystick-" + ui::nameOf (theme));
    }
}
