/*
 * Tests how the envelope shape builder turns one envelope's parameters into display stages. The
 * stages carry names, kinds, levels, times, time labels and the parameters their handles edit. The
 * fixture owns a processor holding four envelopes' parameters. `set` writes envelope 1's plain
 * values, and each test then calls `modulationEnvelope` (0-based envelope index, tempo) or
 * `timing` and compares the result. Separate tests cover free and synchronised time labels, the
 * playhead read from telemetry, and PNG pictures of every mode in each theme.
 */
#include "ui/EnvelopeShapes.h"

#include "brim/envelope/EnvelopeParameters.h"
#include "brim/params/Builder.h"
#include "brim/params/ExactFloat.h"
#include "helpers/TestProcessor.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <limits>

using ui::EnvelopeShape;
using Stage = ui::EnvelopeShape::Stage;
namespace shapes = ui::envelopeShapes;

namespace
{
// Four envelopes' parameters, as the instrument has them.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> envelopeParameters()
{
    // The lambda hands every one of the four envelopes the same default settings, so the envelopes
    // differ only by their "envN" prefix.
    brim::params::Builder builder;
    brim::envelope::addParameters (builder, 4, [] (int) { return brim::envelope::Defaults {}; });
    return std::move (builder.params);
}

class EnvelopeShapes : public ::testing::Test
{
protected:
    // Sets envelope 1's plain value of `key` exactly.
    void set (const juce::String& key, float value)
    {
        // An ASSERT inside a void helper ends only the helper, not the test. The key is streamed
        // so a failure names the parameter that could not be restored.
        ASSERT_TRUE (brim::params::restoreExactValue (processor.tree, "env1" + key, value)) << key;
    }

    // The "env1" prefix matches envelope index 0 as `modulationEnvelope` takes it.
    juce::RangedAudioParameter* parameter (const juce::String& key) { return processor.tree.getParameter ("env1" + key); }

    // Collecting the stage names lets one assertion check both the order and the count of stages.
    static juce::StringArray namesOf (const EnvelopeShape& shape)
    {
        juce::StringArray names;
        for (const auto& stage : shape.stages)
            names.add (stage.name);
        return names;
    }

    // Each test gets a fresh processor, so values set in one test never carry into another.
    testing_helpers::TestProcessor processor { envelopeParameters() };
};
}

TEST_F (EnvelopeShapes, AdsrFromFreeTimes)
{
    set ("mode", 2.0f);
    set ("attack", 0.01f);
    set ("decay", 0.3f);
    set ("sustain", 0.5f);
    set ("release", 1.2f);
    set ("curve", 0.25f);
    // `attackCurve` bends only the attack stage, while `curve` ends up in the shape's own `curve`.
    // The decay below therefore has no bend and no bend handle.
    set ("attackCurve", -0.5f);

    const auto shape = shapes::modulationEnvelope (processor.tree, 0, 120.0);
    ASSERT_EQ (namesOf (shape), juce::StringArray ({ "A", "D", "S", "R" }));
    // `releaseStart` is the index of the R stage, and a `loopStart` of -1 means the shape does not
    // loop.
    EXPECT_EQ (shape.releaseStart, 3);
    EXPECT_EQ (shape.loopStart, -1);
    EXPECT_EQ (shape.startLevel, 0.0f);
    EXPECT_EQ (shape.curve, 0.25f);
    EXPECT_FALSE (shape.releaseDashed);

    const auto& [a, d, s, r] = std::tie (shape.stages[0], shape.stages[1], shape.stages[2], shape.stages[3]);
    EXPECT_EQ (a.kind, Stage::ramp);
    EXPECT_EQ (a.time, 0.01f);
    // Below a second the label is whole milliseconds: 0.01 s reads "10 ms".
    EXPECT_EQ (a.timeText, "10 ms");
    EXPECT_EQ (a.level, 1.0f);
    EXPECT_EQ (a.timeParameter, parameter ("attack"));
    EXPECT_EQ (a.bend, std::optional<float> (-0.5f));
    EXPECT_EQ (a.bendParameter, parameter ("attackCurve"));

    EXPECT_EQ (d.kind, Stage::ramp);
    EXPECT_EQ (d.timeText, "300 ms");
    EXPECT_EQ (d.level, 0.5f);
    EXPECT_EQ (d.timeParameter, parameter ("decay"));
    EXPECT_FALSE (d.bend.has_value());
    EXPECT_EQ (d.bendParameter, nullptr);

    EXPECT_EQ (s.kind, Stage::sustain);
    EXPECT_EQ (s.level, 0.5f);
    EXPECT_EQ (s.levelParameter, parameter ("sustain"));
    EXPECT_EQ (s.levelParameter->getParameterID(), "env1sustain");
    EXPECT_EQ (s.timeParameter, nullptr);
    // The sustain stage has a level handle but no duration, so its time is 0 and its label empty.
    EXPECT_TRUE (s.timeText.isEmpty());
    EXPECT_EQ (s.time, 0.0f);

    EXPECT_EQ (r.kind, Stage::ramp);
    EXPECT_EQ (r.time, 1.2f);
    // From a second up the label is seconds with two decimals: 1.2 reads "1.20 s".
    EXPECT_EQ (r.timeText, "1.20 s");
    EXPECT_EQ (r.level, 0.0f);
    EXPECT_EQ (r.timeParameter, parameter ("release"));

    // Envelope 3 reads its own parameters.
    ASSERT_TRUE (brim::params::restoreExactValue (processor.tree, "env3attack", 2.5f));
    // Index 2 reads only "env3" parameters, so the 2.5 s attack set there shows up here and not in
    // envelope 1.
    const auto third = shapes::modulationEnvelope (processor.tree, 2, 120.0);
    EXPECT_EQ (third.stages[0].timeParameter->getParameterID(), "env3attack");
    EXPECT_EQ (third.stages[0].timeText, "2.50 s");
}

TEST_F (EnvelopeShapes, FreeTimesReadInMillisecondsBelowASecond)
{
    // These cases show the millisecond label rounding: 0.0004 s gives "0 ms" and 0.9994 s gives
    // "999 ms", which stays in milliseconds rather than reaching "1.00 s".
    const std::pair<float, const char*> cases[] {
        { 1.0f, "1.00 s" }, { 0.25f, "250 ms" }, { 2.5f, "2.50 s" }, { 0.0f, "0 ms" },
        { 0.0004f, "0 ms" }, { 0.9994f, "999 ms" }, { 5.0f, "5.00 s" },
    };
    for (const auto& [seconds, text] : cases)
    {
        set ("hold", seconds);
        // `false` selects the free time parameter, so the tempo plays no part and the handle edits
        // "env1hold".
        const auto t = shapes::timing (processor.tree, "env1hold", "env1holdDiv", false, 120.0);
        // The seconds are returned exactly as set; only the label is rounded.
        EXPECT_EQ (t.seconds, seconds);
        EXPECT_EQ (t.text, text) << seconds;
        EXPECT_EQ (t.parameter, parameter ("hold"));
    }
}

TEST_F (EnvelopeShapes, SynchronisedTimesComeFromTheDivisionAtTheTempo)
{
    struct Case { float division; double tempo; float seconds; const char* text; };
    // At 120 BPM a beat lasts 0.5 s, so division 10, a dotted quarter, lasts 0.75 s. Division 9 at
    // 1 BPM lasts 60 s. Division 19 at 60 BPM is 32 bars × 4 beats × 1 s = 128 s. A NaN tempo is
    // treated like 0.
    const Case cases[] {
        { 10.0f, 120.0, 0.75f, "1/4 D" },
        { 0.0f, 120.0, 0.0f, "0" },
        { 9.0f, 0.0, 60.0f, "1/4" },      // a tempo of 0 counts as 1 BPM
        { 9.0f, std::numeric_limits<double>::quiet_NaN(), 60.0f, "1/4" },
        { 19.0f, 60.0, 128.0f, "32 bars" },
    };
    for (const auto& c : cases)
    {
        set ("attackDiv", c.division);
        const auto t = shapes::timing (processor.tree, "env1attack", "env1attackDiv", true, c.tempo);
        EXPECT_FLOAT_EQ (t.seconds, c.seconds) << c.text;
        EXPECT_EQ (t.text, c.text);
        // With sync on, the stage's handle moves the division parameter, not the seconds one.
        EXPECT_EQ (t.parameter, parameter ("attackDiv")) << "the handle edits the division";
    }

    // Through the shape: every stage follows "sync".
    set ("mode", 2.0f);
    // Turning sync on switches every stage of the shape to its "Div" parameter at the given tempo.
    set ("sync", 1.0f);
    set ("attackDiv", 10.0f);
    set ("decayDiv", 9.0f);
    const auto shape = shapes::modulationEnvelope (processor.tree, 0, 120.0);
    EXPECT_FLOAT_EQ (shape.stages[0].time, 0.75f);
    EXPECT_EQ (shape.stages[0].timeText, "1/4 D");
    EXPECT_EQ (shape.stages[0].timeParameter, parameter ("attackDiv"));
    // Division 9 for the decay is a quarter note, 0.5 s at 120 BPM.
    EXPECT_FLOAT_EQ (shape.stages[1].time, 0.5f);
    // The release takes `releaseDiv` as its handle even though this test never set that parameter.
    EXPECT_EQ (shape.stages[3].timeParameter, parameter ("releaseDiv"));
}

TEST_F (EnvelopeShapes, StagesOfEveryMode)
{
    set ("sustain", 0.4f);
    set ("decay", 0.3f);

    struct Case
    {
        float mode;
        juce::StringArray names;
        std::vector<int> kinds;
        std::vector<float> levels;
        int releaseStart;
    };
    // Kinds are compared as ints: 0 is a ramp and 2 a sustain, as the ADSR test shows. ASR's
    // sustain sits at full level whatever "sustain" holds, and DL starts at level 0.
    const Case cases[] {
        { 0.0f, { "A", "D" }, { 0, 0 }, { 1.0f, 0.0f }, -1 },
        { 1.0f, { "A", "S", "R" }, { 0, 2, 0 }, { 1.0f, 1.0f, 0.0f }, 2 },
        { 2.0f, { "A", "D", "S", "R" }, { 0, 0, 2, 0 }, { 1.0f, 0.4f, 0.4f, 0.0f }, 3 },
        { 3.0f, { "A", "H", "D", "S", "R" }, { 0, 1, 0, 2, 0 }, { 1.0f, 1.0f, 0.4f, 0.4f, 0.0f }, 4 },
        { 4.0f, { "DL", "A", "D", "S", "R" }, { 1, 0, 0, 2, 0 }, { 0.0f, 1.0f, 0.4f, 0.4f, 0.0f }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        set ("mode", c.mode);
        const auto shape = shapes::modulationEnvelope (processor.tree, 0, 120.0);
        // The ASSERT guarantees the shape has as many stages as the case's kinds and levels, so
        // the loop below stays in range.
        ASSERT_EQ (namesOf (shape), c.names);
        for (std::size_t i = 0; i < shape.stages.size(); ++i)
        {
            EXPECT_EQ (shape.stages[i].kind, c.kinds[i]) << i;
            EXPECT_EQ (shape.stages[i].level, c.levels[i]) << i;
        }
        EXPECT_EQ (shape.releaseStart, c.releaseStart);
        // None of these modes loops; only mode 5 sets `loopStart`.
        EXPECT_EQ (shape.loopStart, -1);
    }

    // ASR's sustain holds full level and has no handle; the hold and delay
    // stages edit their own times.
    set ("mode", 1.0f);
    // Stage 1 in ASR is the sustain, held at full level, so it has no level handle.
    EXPECT_EQ (shapes::modulationEnvelope (processor.tree, 0, 120.0).stages[1].levelParameter, nullptr);
    set ("mode", 3.0f);
    EXPECT_EQ (shapes::modulationEnvelope (processor.tree, 0, 120.0).stages[1].timeParameter, parameter ("hold"));
    set ("mode", 4.0f);
    EXPECT_EQ (shapes::modulationEnvelope (processor.tree, 0, 120.0).stages[0].timeParameter, parameter ("delay"));
}

TEST_F (EnvelopeShapes, TrapezoidLoopsAndReleases)
{
    // Mode 5 is the trapezoid: attack, an "ON" plateau, then a decay to 0.
    set ("mode", 5.0f);
    set ("decay", 0.3f);
    set ("hold", 0.2f);
    set ("off", 0.1f);

    struct Case
    {
        float loop, trigger;
        juce::StringArray names;
        int loopStart, releaseStart;
        bool dashed;
    };
    // With neither loop nor trigger the shape ends after D. Loop alone adds OFF, loops from 0, and
    // draws a dashed R starting at index 4. Trigger, with or without loop, adds OFF and loops, but
    // has no release.
    const Case cases[] {
        { 0.0f, 0.0f, { "A", "ON", "D" }, -1, -1, false },
        { 1.0f, 0.0f, { "A", "ON", "D", "OFF", "R" }, 0, 4, true },
        { 0.0f, 1.0f, { "A", "ON", "D", "OFF" }, 0, -1, false },
        { 1.0f, 1.0f, { "A", "ON", "D", "OFF" }, 0, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "loop " << c.loop << ", trigger " << c.trigger);
        set ("loop", c.loop);
        set ("trigger", c.trigger);
        const auto shape = shapes::modulationEnvelope (processor.tree, 0, 120.0);
        ASSERT_EQ (namesOf (shape), c.names);
        EXPECT_EQ (shape.loopStart, c.loopStart);
        EXPECT_EQ (shape.releaseStart, c.releaseStart);
        EXPECT_EQ (shape.releaseDashed, c.dashed);

        EXPECT_EQ (shape.stages[1].kind, Stage::flat);
        EXPECT_EQ (shape.stages[1].level, 1.0f);
        EXPECT_EQ (shape.stages[2].level, 0.0f);
        if (shape.stages.size() > 3)
        {
            EXPECT_EQ (shape.stages[3].kind, Stage::flat);
            EXPECT_EQ (shape.stages[3].level, 0.0f);
            EXPECT_EQ (shape.stages[3].timeParameter, parameter ("off"));
        }
        if (shape.stages.size() > 4)
        {
            // The dashed release lasts the decay and has no handle of its own.
            const auto& r = shape.stages[4];
            EXPECT_EQ (r.kind, Stage::ramp);
            // The dashed release copies the decay's duration and has no handle of its own.
            EXPECT_EQ (r.time, shape.stages[2].time);
            EXPECT_EQ (r.timeText, "300 ms");
            EXPECT_EQ (r.level, 0.0f);
            EXPECT_EQ (r.timeParameter, nullptr);
        }
    }
}

TEST (EnvelopeShapesPlayhead, ComesFromTheTelemetryOnlyWhileANoteSounds)
{
    brim::envelope::Telemetry telemetry;
    // Telemetry that has never been published gives no playhead.
    EXPECT_FALSE (shapes::playheadOf (telemetry, 0).has_value());

    const float values[4] { 0.1f, 0.2f, 0.3f, 0.4f };
    // 48000 samples at 48 kHz give 1.0 s since the start. The -1 means the note is not yet
    // released, so `sinceRelease` stays -1. The level read is the one at the requested envelope
    // index, `values[2]`.
    telemetry.publish (48000, -1, 48000.0, values);
    const auto held = shapes::playheadOf (telemetry, 2);
    ASSERT_TRUE (held.has_value());
    EXPECT_EQ (held->sinceStart, 1.0);
    EXPECT_EQ (held->sinceRelease, -1.0);
    EXPECT_EQ (held->level, 0.3f);

    telemetry.publish (96000, 24000, 48000.0, values);
    // Released 24000 samples ago at 48 kHz gives 0.5 s.
    EXPECT_EQ (shapes::playheadOf (telemetry, 3)->sinceRelease, 0.5);
    // Only indices 0 to 3 exist; 4 and -1 give no playhead.
    EXPECT_FALSE (shapes::playheadOf (telemetry, 4).has_value());
    EXPECT_FALSE (shapes::playheadOf (telemetry, -1).has_value());

    // After `clear` there is no playhead, as before the first publish.
    telemetry.clear();
    EXPECT_FALSE (shapes::playheadOf (telemetry, 0).has_value());
}

// Pictures for checking by eye: every mode as the envelopes page shows it,
// in each theme.
TEST_F (EnvelopeShapes, PicturesOfEveryModeInEveryTheme)
{
    testing_helpers::ThemeGuard guard;
    set ("attack", 0.05f);
    set ("hold", 0.2f);
    set ("decay", 0.4f);
    set ("sustain", 0.6f);
    set ("release", 0.8f);
    set ("delay", 0.1f);
    set ("off", 0.3f);
    set ("curve", 0.4f);
    set ("attackCurve", 0.3f);
    // With loop on and trigger left at its default, mode 5 draws its five-stage form with the
    // dashed release.
    set ("loop", 1.0f);

    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        juce::Array<juce::Image> pictures;
        for (int mode = 0; mode < 6; ++mode)
        {
            set ("mode", static_cast<float> (mode));
            ui::EnvelopeDisplay display;
            // The source re-reads the tree on every `update`, so the display follows the mode set
            // just above.
            display.shapeSource = [this] { return shapes::modulationEnvelope (processor.tree, 0, 120.0); };
            display.setLineColour (ui::palette().colour (19));
            display.setShowStageNames (true);
            display.setEditable (true);
            display.setSize (230, 110);
            display.setVisible (true);
            display.update();
            // The expected stage counts for modes 0 to 5 match the names in the tables above.
            EXPECT_EQ (display.getShape().stages.size(), std::vector<std::size_t> ({ 2, 3, 4, 5, 5, 5 })[static_cast<std::size_t> (mode)]);
            testing_helpers::Mouse (display).enter ({ 1.0f, 1.0f });   // shows the handles
            pictures.add (testing_helpers::paintToImage (display, 2.0f));
        }
        // One PNG per theme, showing the six modes side by side.
        testing_helpers::writePng (testing_helpers::besideEachOther (pictures), "envelope-modes-" + ui::nameOf (theme));
    }
}
