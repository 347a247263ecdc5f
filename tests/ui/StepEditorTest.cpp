/*
 * Tests ui::StepEditor, a row of sixteen level bars bound to parameters in a processor's tree.
 * Most tests use a Rig whose 168 by 58 editor leaves 4 pixels of margin on each side, giving steps
 * 10 pixels wide (centres at 4 + 10 * step + 5) and a bar height H of 50 from y 4 to y 54. Clicks
 * and drags are sent through the Mouse helper, gestures are recorded by GestureLog, and painting
 * is checked by sampling pixels of paintToImage.
 */
#include "ui/StepEditor.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

#include "helpers/TestProcessor.h"
#include "helpers/UiTesting.h"
#include "ui/ThemeScope.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
// Builds the identifiers in step order, so that entry i names the parameter of step i; tests
// replace single entries to feed the editor an unknown identifier.
juce::StringArray stepIds()
{
    juce::StringArray ids;
    for (int i = 1; i <= 16; ++i)
        ids.add ("trStep" + juce::String (i));
    return ids;
}

// Sixteen step parameters; odd steps default to 1, even ones to 0.35.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> stepParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    for (int i = 1; i <= 16; ++i)
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trStep" + juce::String (i), 1 },
                                                                           "Step " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                           i % 2 == 1 ? 1.0f : 0.35f));
    return parameters;
}

// Notes every gesture begin and end as (step, true/false).
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Listens only to the parameters that exist, so a null step from an unknown identifier is
    // skipped rather than dereferenced.
    explicit GestureLog (const std::vector<juce::RangedAudioParameter*>& steps)
    {
        for (auto* p : steps)
            if (p != nullptr)
            {
                p->addListener (this);
                watched.push_back (p);
            }
    }

    // Removes itself from every parameter it was added to, since the parameters outlive the log
    // within a test.
    ~GestureLog() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { events.emplace_back (index, starting); }

    std::vector<juce::AudioProcessorParameter*> watched;
    std::vector<std::pair<int, bool>> events;
};

// The processor is declared before the editor, so the tree exists when the editor looks up its
// steps and outlives the editor on destruction.
struct Rig
{
    explicit Rig (juce::StringArray ids = stepIds(), int width = 168, int height = 58)
        : processor (stepParameters()), editor (processor.tree, ids, juce::Colour (0xffe07a8f))
    {
        editor.setSize (width, height);
    }

    // Takes a zero-based step, so value (4) reads trStep5.
    float value (int step) const { return processor.tree.getParameter ("trStep" + juce::String (step + 1))->getValue(); }

    TestProcessor processor;
    ui::StepEditor editor;
};
} // namespace

// A step is (x - 4) / 10, clamped to 0..15. For example, 14.0 gives 1 and 13.9 gives 0, while -50
// and 300 clamp to the ends.
TEST (StepEditor, StepUnderThePointer)
{
    Rig rig;
    const struct
    {
        float x;
        int step;
    } cases[] = { { 4.0f, 0 }, { 13.9f, 0 }, { 14.0f, 1 }, { 163.0f, 15 }, { 0.0f, 0 }, { -50.0f, 0 }, { 300.0f, 15 } };

    for (const auto& c : cases)
        EXPECT_EQ (rig.editor.stepAt (c.x), c.step) << c.x;
}

// The level is (54 - y) / 50, clamped to 0..1. For example, y 29 gives 25 / 50 = 0.5, and y 90
// clamps to 0.
TEST (StepEditor, ClickHeightSetsTheLevel)
{
    Rig rig; // H = 50
    const struct
    {
        float y, value;
    } cases[] = { { 4.0f, 1.0f }, { 54.0f, 0.0f }, { 29.0f, 0.5f }, { -20.0f, 1.0f }, { 90.0f, 0.0f } };

    Mouse mouse (rig.editor);
    for (const auto& c : cases)
    {
        mouse.click ({ 50.0f, c.y });
        EXPECT_NEAR (rig.value (4), c.value, 1e-6) << c.y;
    }
    // After a click's release, no step is left marked as being dragged.
    EXPECT_EQ (rig.editor.dragStep, -1);
}

// Each step the pointer enters closes the previous step's gesture before opening its own, so the
// log shows strictly alternating begin and end pairs.
TEST (StepEditor, DragAcrossStepsOpensOneGesturePerStep)
{
    Rig rig;
    GestureLog log (rig.editor.steps);
    Mouse mouse (rig.editor);

    // Steps 2 to 5 have their centres at x 29, 39, 49, 59.
    mouse.down ({ 29.0f, 20.0f });
    mouse.drag ({ 31.0f, 22.0f });
    mouse.drag ({ 39.0f, 24.0f });
    mouse.drag ({ 49.0f, 26.0f });
    mouse.drag ({ 59.0f, 28.0f });
    EXPECT_EQ (rig.editor.dragStep, 5);
    mouse.up ({ 59.0f, 28.0f });

    const std::vector<std::pair<int, bool>> expected = { { 2, true }, { 2, false }, { 3, true }, { 3, false },
                                                         { 4, true }, { 4, false }, { 5, true }, { 5, false } };
    EXPECT_EQ (log.events, expected);
    // The last drag point at y 28 gives (54 - 28) / 50 = 0.52.
    EXPECT_NEAR (rig.value (5), (54.0f - 28.0f) / 50.0f, 1e-6);
}

TEST (StepEditor, DoubleClickRestoresTheDefault)
{
    Rig rig;
    Mouse mouse (rig.editor);

    for (int step : { 0, 1, 6, 15 })
    {
        // Targets the centre of the step. The first click at y 40 sets 0.28, so the double-click
        // has to change the value back to its default.
        const float x = 4.0f + 10.0f * (float) step + 5.0f;
        mouse.click ({ x, 40.0f });
        mouse.click ({ x, 40.0f }, {}, 2);
        // Zero-based even steps are the odd-numbered parameters, whose default is 1.
        EXPECT_NEAR (rig.value (step), step % 2 == 0 ? 1.0f : 0.35f, 1e-6) << step;
    }
}

// With a height of 28, H is 20 and the bars run from y 4 to y 24, split into four lamps of 5
// pixels. The expected counts light a lamp when the value times four is greater than the lamp's
// index plus 0.5. For example, 0.625 gives 2.5, so two lamps are lit, while 0.63 gives 2.52, so
// three are lit.
TEST (StepEditor, ScreenLampsLightBelowTheValue)
{
    ThemeScope scope;
    ui::palette().screenMeters = true;
    Rig rig (stepIds(), 168, 28); // H = 20: 4 lamps of 5 pixels

    const struct
    {
        float value;
        int lit;
    } cases[] = { { 0.5f, 2 }, { 0.625f, 2 }, { 0.63f, 3 }, { 0.0f, 0 }, { 1.0f, 4 } };

    const auto opaque = juce::Colour (0xffe07a8f);
    for (const auto& c : cases)
    {
        for (auto* p : rig.editor.steps)
            p->setValueNotifyingHost (c.value);

        const auto image = paintToImage (rig.editor);
        for (int step : { 0, 1 })
        {
            // Step 0 is sampled at full brightness and step 1 at 0.8.
            const auto on = opaque.withMultipliedBrightness (step == 0 ? 1.0f : 0.8f);
            const auto off = opaque.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.2f);
            const int x = 4 + 10 * step + 5;
            for (int lamp = 0; lamp < 4; ++lamp)
            {
                // Samples the vertical centre of each lamp, counting upward from the bottom at y
                // 24.
                const int y = juce::roundToInt (24.0f - (float) lamp * 5.0f - 2.5f);
                EXPECT_TRUE (coloursNear (pixelAt (image, x, y), lamp < c.lit ? on : off, 3))
                    << "value " << c.value << " step " << step << " lamp " << lamp;
            }
        }
    }
}

TEST (StepEditor, PlainBarsAreBrighterEveryFourthStep)
{
    ThemeScope scope;
    const auto& p = ui::palette();
    Rig rig;
    for (auto* step : rig.editor.steps)
        step->setValueNotifyingHost (0.5f);

    const auto image = paintToImage (rig.editor);
    const auto colour = juce::Colour (0xffe07a8f);
    for (int step = 0; step < 16; ++step)
    {
        const int x = 4 + 10 * step + 5;
        // A value of 0.5 fills from y 29 down to y 54, so y 45 lies inside the bar and y 10 lies
        // above it, on the bare surface.
        const auto bar = step % 4 == 0 ? colour : p.surface.overlaidWith (colour.withAlpha ((juce::uint8) 191));
        EXPECT_TRUE (coloursNear (pixelAt (image, x, 45), bar, 2)) << step;
        EXPECT_TRUE (coloursNear (pixelAt (image, x, 10), p.surface, 2)) << step;
    }
}

TEST (StepEditor, RepaintsOnlyWhenAValueDiffersFromThePainted)
{
    Rig rig;
    // needsRepaint compares each current value with the value last painted.
    EXPECT_TRUE (rig.editor.needsRepaint()); // nothing painted yet
    paintToImage (rig.editor);
    EXPECT_FALSE (rig.editor.needsRepaint());

    rig.processor.tree.getParameter ("trStep9")->setValueNotifyingHost (0.123f);
    EXPECT_TRUE (rig.editor.needsRepaint());
    paintToImage (rig.editor);
    EXPECT_FALSE (rig.editor.needsRepaint());
}

// An identifier the tree lacks leaves its step empty; a row too short for
// bars takes clicks without dividing by zero.
TEST (StepEditor, UnknownStepsAndTinyRowsAreHarmless)
{
    auto ids = stepIds();
    ids.set (3, "noSuchStep");
    Rig rig (ids);
    ASSERT_EQ (rig.editor.steps.size(), 16u);
    EXPECT_EQ (rig.editor.steps[3], nullptr);

    Mouse mouse (rig.editor);
    mouse.dragFromTo ({ 5.0f, 30.0f }, { 160.0f, 30.0f });
    mouse.click ({ 39.0f, 10.0f }, {}, 2);
    paintToImage (rig.editor);
    // The timer runs with a null step present.
    rig.editor.timerCallback();
    // The drag at y 30 set step 0 to (54 - 30) / 50 = 0.48. The double-click landed on the null
    // step 3 and changed nothing.
    EXPECT_NEAR (rig.value (0), 0.48f, 1e-6);

    // A height of 8 leaves no bar height, so the clicks must not change the value.
    Rig tiny (stepIds(), 168, 8);
    const float before = tiny.value (0);
    Mouse tinyMouse (tiny.editor);
    tinyMouse.click ({ 8.0f, 4.0f });
    tinyMouse.click ({ 8.0f, 4.0f }, {}, 2);
    EXPECT_EQ (tiny.value (0), before);
    paintToImage (tiny.editor);
    // Paints once in each meter style, then flips the flag back, because this test sets no
    // ThemeScope to restore the palette.
    ui::palette().screenMeters = ! ui::palette().screenMeters;
    paintToImage (tiny.editor);
    ui::palette().screenMeters = ! ui::palette().screenMeters;
}

// Disabled by default. It writes one PNG per theme for inspection by eye.
TEST (StepEditor, DISABLED_LooksByEye)
{
    for (auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ThemeScope scope (theme);
        if (theme == ui::ThemeName::vintage)
            applyVintageCharacter (ui::palette());

        Rig rig (stepIds(), 332, 90);
        for (int i = 0; i < 16; ++i)
            rig.editor.steps[(size_t) i]->setValueNotifyingHost (0.5f + 0.45f * std::sin ((float) i * 0.7f));

        juce::Image image (juce::Image::ARGB, 332, 90, true);
        {
            juce::Graphics g (image);
            // Composites the editor's image over the theme background, so that areas the editor
            // leaves transparent show as they would on a panel.
            g.fillAll (ui::palette().background);
            g.drawImageAt (paintToImage (rig.editor), 0, 0);
        }
        writePng (image, "step-editor-" + ui::nameOf (theme));
    }
}
