/*
 * Tests ModEnvelope, a per-sample modulation envelope driven through start, next, noteOff and
 * skip, together with the Settings that envelope parameters produce from knob values. Helpers
 * start an envelope at 48 kHz from a chosen level and record its stages sample by sample.
 * straightSettings picks stage times that come out as whole sample counts at that rate. The tests
 * cover per-mode stage lengths and levels, curve shapes, exact release lengths, settings changed
 * mid-stage, tempo-synced times, matrix offsets, cleaning of bad input, that skip (n) matches n
 * calls of next, and that the audio-thread calls do not allocate.
 */
#include "brim/envelope/EnvelopeKnobs.h"
#include "brim/envelope/ModEnvelope.h"
#include "helpers/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using brim::ModEnvelope;
using brim::envelope::Settings;
using testing_helpers::EnvelopeKnobs;
using Stage = ModEnvelope::Stage;

namespace
{
// Every sample count in this file's cases and comments is taken at this rate.
constexpr double rate = 48000.0;

// Stage by stage, how many samples each produced (the stage a sample was
// computed in), over a run with an optional note-off after a given sample.
std::vector<std::pair<Stage, std::int64_t>> timeline (ModEnvelope e, int samples, int noteOffAfter = -1)
{
    // The envelope is taken by value, so the caller's copy is left where it was.
    std::vector<std::pair<Stage, std::int64_t>> runs;
    for (int i = 1; i <= samples; ++i)
    {
        // The stage is read before next(), so a sample that moves the envelope into a new stage is
        // still counted in the old one.
        const auto stage = e.stage;
        e.next();
        if (runs.empty() || runs.back().first != stage)
            runs.emplace_back (stage, 0);
        ++runs.back().second;
        // The note-off lands after sample noteOffAfter, so the next sample is the first one
        // computed as released. The default of -1 never matches, because i starts at 1.
        if (i == noteOffAfter)
            e.noteOff();
    }
    return runs;
}

// Samples until the envelope reaches a stage (counting the sample that got it there).
std::int64_t samplesUntil (ModEnvelope& e, Stage stage, std::int64_t limit = 10'000'000)
{
    // Returns -1 if the stage is not reached within limit; the default of ten million samples is
    // about 208 s at 48 kHz.
    for (std::int64_t i = 1; i <= limit; ++i)
    {
        e.next();
        if (e.stage == stage)
            return i;
    }
    return -1;
}

Settings straightSettings (int mode)
{
    Settings s;
    s.mode = mode;
    s.delay = 0.002f;      //  96 samples
    s.attack = 0.01f;      // 480
    s.hold = 0.005f;       // 240
    s.decay = 0.02f;       // 960
    s.sustain = 0.5f;
    s.release = 0.008f;    // 384
    s.off = 0.004f;        // 192
    s.precise = true;
    return s;
}

ModEnvelope startedWith (const Settings& s, float from = 0.0f)
{
    ModEnvelope e;
    e.sampleRate = rate;
    e.settings = s;
    e.value = from;
    // start() runs after sampleRate, settings and value are set, because the starting level and
    // times must already be in place.
    e.start();
    return e;
}
}

//==============================================================================
TEST (ModEnvelope, StraightAttackTakesItsTimeFromZeroAndLessFromAbove)
{
    struct Case { float from; float attack; bool precise; std::int64_t samples; };
    const Case cases[] {
        { 0.0f, 0.005f, true, 240 },  { 0.5f, 0.005f, true, 120 },
        { 0.0f, 0.005f, false, 240 }, { 0.5f, 0.005f, false, 120 },
        { 0.0f, 1.0f, true, 48000 },  { 0.0f, 0.0f, true, 1 },    // no attack: one sample
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "from " << c.from << ", attack " << c.attack << ", precise " << c.precise);
        auto s = straightSettings (Settings::asr);
        s.attack = c.attack;
        s.precise = c.precise;
        auto e = startedWith (s, c.from);

        // Only checked for attacks longer than one sample, since a one-sample attack reaches 1 at
        // once.
        if (c.samples > 1)
        {
            auto first = e;
            // A straight attack from level f covers the remaining 1 - f in proportionally fewer
            // samples. For example, from 0.5 with a 240-sample attack it takes 120 samples, so the
            // first step is 0.5 + 0.5 / 120.
            EXPECT_NEAR (first.next(), c.from + 1.0 / static_cast<double> (c.samples) * (1.0 - c.from), 1.0e-7);
        }

        // The count includes the sample that reaches sustain, so a zero attack gives 1, not 0.
        EXPECT_EQ (samplesUntil (e, Stage::sustain), c.samples);
        EXPECT_EQ (e.value, 1.0f);
    }
}

TEST (ModEnvelope, SamplesForRoundsHalvesAwayFromZeroAndCleansBadTimes)
{
    ModEnvelope e;
    e.sampleRate = 1000.0;
    // 2.5 samples rounds up to 3, while 2.4 rounds down to 2.
    EXPECT_EQ (e.samplesFor (0.0025), 3);
    EXPECT_EQ (e.samplesFor (0.0024), 2);
    // Zero, negative and NaN times all give 0 samples; infinity gives a very large but finite
    // count.
    EXPECT_EQ (e.samplesFor (0.0), 0);
    EXPECT_EQ (e.samplesFor (-1.0), 0);
    EXPECT_EQ (e.samplesFor (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT (e.samplesFor (std::numeric_limits<double>::infinity()), std::int64_t (1) << 40);

    e.sampleRate = 192000.0;   // 32 bars at 1 BPM: past 32 bits
    EXPECT_EQ (e.samplesFor (7680.0), std::int64_t (1'474'560'000));
    e.sampleRate = 768000.0;
    // 122880 s at 768 kHz is about 9.4e10 samples, past 2^32, so the count has to be 64-bit.
    EXPECT_EQ (e.samplesFor (7680.0 * 16.0), std::int64_t (94'371'840'000));
}

// Every mode's stages at 48 kHz with straight segments.
TEST (ModEnvelope, ModeTable)
{
    using R = std::vector<std::pair<Stage, std::int64_t>>;
    // expected lists the runs of (stage, samples) over 5000 samples; the runs must sum to 5000.
    struct Case { const char* name; int mode; float delay; bool loop; int noteOffAfter; R expected; };
    const Case cases[] {
        { "AD ignores note-off", Settings::ad, 0.002f, false, 300,
          { { Stage::attack, 480 }, { Stage::decay, 960 }, { Stage::idle, 3560 } } },
        { "ASR holds 1", Settings::asr, 0.002f, false, 3000,
          { { Stage::attack, 480 }, { Stage::sustain, 2520 }, { Stage::release, 384 }, { Stage::idle, 1616 } } },
        { "ADSR", Settings::adsr, 0.002f, false, 3000,
          { { Stage::attack, 480 }, { Stage::decay, 960 }, { Stage::sustain, 1560 }, { Stage::release, 384 }, { Stage::idle, 1616 } } },
        { "AHDSR", Settings::ahdsr, 0.002f, false, 3000,
          { { Stage::attack, 480 }, { Stage::hold, 240 }, { Stage::decay, 960 }, { Stage::sustain, 1320 },
            { Stage::release, 384 }, { Stage::idle, 1616 } } },
        { "DADSR", Settings::dadsr, 0.002f, false, 3000,
          { { Stage::delay, 96 }, { Stage::attack, 480 }, { Stage::decay, 960 }, { Stage::sustain, 1464 },
            { Stage::release, 384 }, { Stage::idle, 1616 } } },
        { "DADSR, delay 0 lasts one sample", Settings::dadsr, 0.0f, false, 3000,
          { { Stage::delay, 1 }, { Stage::attack, 480 }, { Stage::decay, 960 }, { Stage::sustain, 1559 },
            { Stage::release, 384 }, { Stage::idle, 1616 } } },
        { "DADSR, delay of one sample", Settings::dadsr, 1.0f / 48000.0f, false, 3000,
          { { Stage::delay, 1 }, { Stage::attack, 480 }, { Stage::decay, 960 }, { Stage::sustain, 1559 },
            { Stage::release, 384 }, { Stage::idle, 1616 } } },
        // The second attack is 228 samples in (0.475) at note-off: it falls at
        // 1/960 per sample from there.
        { "Trapezoid, key loop", Settings::trapezoid, 0.002f, true, 2100,
          { { Stage::attack, 480 }, { Stage::hold, 240 }, { Stage::decay, 960 }, { Stage::off, 192 },
            { Stage::attack, 228 }, { Stage::decay, 456 }, { Stage::idle, 2444 } } },
        { "Trapezoid, no loop", Settings::trapezoid, 0.002f, false, 4000,
          { { Stage::attack, 480 }, { Stage::hold, 240 }, { Stage::decay, 960 }, { Stage::idle, 3320 } } },
        { "Trapezoid, released in its pause", Settings::trapezoid, 0.002f, true, 1700,
          { { Stage::attack, 480 }, { Stage::hold, 240 }, { Stage::decay, 960 }, { Stage::off, 20 }, { Stage::idle, 3300 } } },
    };

    // The delay time only matters in DADSR; the other modes skip the delay stage.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = straightSettings (c.mode);
        s.delay = c.delay;
        s.loop = c.loop;
        EXPECT_EQ (timeline (startedWith (s), 5000, c.noteOffAfter), c.expected);
    }
}

TEST (ModEnvelope, LevelsOfTheModes)
{
    // ASR sustains at 1 whatever the sustain setting is (0.5 here).
    auto asr = startedWith (straightSettings (Settings::asr));
    for (int i = 0; i < 2000; ++i)
        asr.next();
    EXPECT_EQ (asr.stage, Stage::sustain);
    EXPECT_EQ (asr.value, 1.0f);

    // The sustain level is read every sample.
    auto adsr = startedWith (straightSettings (Settings::adsr));
    for (int i = 0; i < 2000; ++i)
        adsr.next();
    EXPECT_EQ (adsr.value, 0.5f);
    adsr.settings.sustain = 0.25f;
    // A new sustain level is returned on the very next sample, with no glide.
    EXPECT_EQ (adsr.next(), 0.25f);

    // AD ends at 0 even when released mid-attack.
    auto ad = startedWith (straightSettings (Settings::ad));
    for (int i = 0; i < 100; ++i)
        ad.next();
    ad.noteOff();
    // AD ignores the note-off and keeps going through attack and decay to 0.
    EXPECT_EQ (ad.stage, Stage::attack);
    for (int i = 0; i < 3000; ++i)
        ad.next();
    EXPECT_EQ (ad.stage, Stage::idle);
    EXPECT_EQ (ad.value, 0.0f);
}

TEST (ModEnvelope, CurvedSegmentsFollowTheirShape)
{
    // Half way down a decay with curve 1 from 1 to 0.
    auto s = straightSettings (Settings::ad);
    s.attack = 0.0f;
    s.decay = 1.0f;
    s.curve = 1.0f;
    auto e = startedWith (s);
    // A zero attack takes its one sample, then decay begins.
    e.next();   // the attack
    ASSERT_EQ (e.stage, Stage::decay);
    for (int i = 0; i < 24000; ++i)
        e.next();
    // 0.017986 matches (e^(-k/2) - e^(-k)) / (1 - e^(-k)) with k = 8 × curve = 8, the same shape
    // checked in SkipsLongCurvesWithoutLosingThem.
    EXPECT_NEAR (e.value, 0.017986, 1.0e-6);

    // Half way up an attack: a positive bend starts fast, a negative one slowly.
    struct Case { float bend; double half; };
    // Bends of +1 and -1 give mirrored halves: 0.952574 + 0.047426 = 1.
    for (const auto c : { Case { 1.0f, 0.952574 }, Case { -1.0f, 0.047426 }, Case { 0.5f, 0.817574 } })
    {
        auto a = straightSettings (Settings::asr);
        a.attack = 1.0f;
        a.attackCurve = c.bend;
        auto up = startedWith (a);
        for (int i = 0; i < 24000; ++i)
            up.next();
        EXPECT_NEAR (up.value, c.half, 1.0e-5) << "bend " << c.bend;
        const auto rest = samplesUntil (up, Stage::sustain);   // a curve arrives within its time
        // The curve must reach sustain no later than its 24000 samples, and at most about a
        // hundred samples early.
        EXPECT_TRUE (rest > 23900 && rest <= 24000) << "bend " << c.bend << ": " << rest;
    }
}

// A release always lasts N(release) samples from any level, straight or
// curved, in double or single precision. Summing a float step, the straight
// one used to end at 48008 samples for 1 s from 0.3.
TEST (ModEnvelope, ReleaseEndsAfterExactlyItsSamples)
{
    struct Case { float level; float release; bool precise; float curve; std::int64_t samples; };
    // Expected counts are release × 48000, for example 2.5 s gives 120000 and 0.37 s gives 17760.
    // A zero release takes one sample.
    const Case cases[] {
        { 0.3f, 1.0f, true, 0.0f, 48000 },   { 0.3f, 1.0f, false, 0.0f, 48000 },
        { 0.7f, 2.5f, false, 0.0f, 120000 }, { 1.0f, 0.37f, true, 0.0f, 17760 },
        { 0.3f, 1.0f, true, 0.5f, 48000 },   { 0.9f, 0.0f, true, 0.0f, 1 },
        { 0.123f, 7.77f, false, 0.0f, 372960 },
        { 0.123f, 1.0f, false, 0.0f, 48000 }, { 0.123f, 1.0f, true, 0.0f, 48000 },
        { 0.8f, 0.37f, false, 0.0f, 17760 },  { 0.8f, 0.37f, true, 0.0f, 17760 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level << ", release " << c.release << ", precise " << c.precise
                                         << ", curve " << c.curve);
        auto s = straightSettings (Settings::adsr);
        s.sustain = c.level;
        s.release = c.release;
        s.precise = c.precise;
        s.curve = c.curve;
        auto e = startedWith (s);
        // 3000 samples is past attack (480) plus decay (960), so the envelope is sitting at the
        // sustain level.
        for (int i = 0; i < 3000; ++i)
            e.next();
        ASSERT_EQ (e.stage, Stage::sustain);
        ASSERT_EQ (e.value, c.level);

        e.noteOff();
        // Samples 1 to N-1 must stay in release and above 0; sample N must then return exactly 0
        // and go idle.
        for (std::int64_t i = 1; i < c.samples; ++i)
        {
            e.next();
            if (e.stage != Stage::release || ! (e.value > 0.0f))
                FAIL() << "ended early, after " << i << " samples";
        }
        EXPECT_EQ (e.next(), 0.0f);
        EXPECT_EQ (e.stage, Stage::idle);
    }
}

TEST (ModEnvelope, ReleaseFromAnyStage)
{
    // A fresh DADSR note released during its delay (value 0) ends at the next sample.
    auto d = startedWith (straightSettings (Settings::dadsr));
    // After one sample the envelope is still inside its 96-sample delay, where the value is 0.
    d.next();
    d.noteOff();
    EXPECT_EQ (d.stage, Stage::release);
    EXPECT_EQ (d.next(), 0.0f);
    EXPECT_EQ (d.stage, Stage::idle);

    // Released mid-attack: falls from where it is, over the whole release time.
    auto a = startedWith (straightSettings (Settings::adsr));
    // 240 of the 480 attack samples puts the level at 0.5.
    for (int i = 0; i < 240; ++i)
        a.next();
    EXPECT_NEAR (a.value, 0.5f, 1.0e-6);
    a.noteOff();
    EXPECT_NEAR (a.next(), 0.5f - 0.5f / 384.0f, 1.0e-6);
    // The release falls 0.5 / 384 per sample, taking 384 samples in all; one was already taken
    // above, which leaves 383.
    EXPECT_EQ (samplesUntil (a, Stage::idle), 383);

    // An idle envelope stays idle.
    ModEnvelope idle;
    idle.noteOff();
    EXPECT_EQ (idle.stage, Stage::idle);
    EXPECT_EQ (idle.next(), 0.0f);
}

TEST (ModEnvelope, NewSettingsCarryTheStageOn)
{
    // The attack time is taken every sample: halving it half way up leaves
    // half of the new time to go, without a jump.
    auto s = straightSettings (Settings::asr);
    auto e = startedWith (s);
    for (int i = 0; i < 240; ++i)
        e.next();
    const auto before = e.value;
    // The new 240-sample attack steps 1/240 per sample, so the remaining 0.5 takes 120 samples:
    // one on the next line, then 119 more.
    e.settings.attack = 0.005f;
    EXPECT_NEAR (e.next() - before, 1.0f / 240.0f, 1.0e-6);
    EXPECT_EQ (samplesUntil (e, Stage::sustain), 119);
}

//==============================================================================
TEST (EnvelopeSettings, TimesLevelsAndFlagsFromTheParameters)
{
    EnvelopeKnobs k;
    k.mode = 5.7f;
    k.delay = 0.1f;
    k.attack = 0.2f;
    k.hold = 0.3f;
    k.decay = 0.4f;
    k.sustain = 0.6f;
    k.release = 0.5f;
    k.off = 0.7f;
    k.curve = 0.25f;
    k.attackCurve = -0.5f;
    k.trigger = 1.0f;
    k.parameters.precise = false;

    // The offsets pointer is nullptr, so no matrix offsets apply; the tempo only matters for
    // synced times.
    const auto s = k.parameters.settings (120.0, nullptr);
    // Mode 5.7 becomes Trapezoid (5), not a sixth mode.
    EXPECT_EQ (s.mode, Settings::trapezoid);
    EXPECT_EQ (std::vector<float> ({ s.delay, s.attack, s.hold, s.decay, s.sustain, s.release, s.off, s.curve, s.attackCurve }),
               std::vector<float> ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.5f, 0.7f, 0.25f, -0.5f }));
    EXPECT_TRUE (s.loop);          // a Free Trapezoid always loops
    EXPECT_TRUE (s.freeTrigger);
    EXPECT_FALSE (s.precise);

    // Mode 2 is ADSR, where neither loop nor free trigger is set unless loop is switched on below.
    k.mode = 2.0f;                 // Free means nothing outside the Trapezoid
    const auto adsr = k.parameters.settings (120.0, nullptr);
    EXPECT_FALSE (adsr.loop);
    EXPECT_FALSE (adsr.freeTrigger);
    k.loop = 1.0f;
    EXPECT_TRUE (k.parameters.settings (120.0, nullptr).loop);
}

TEST (EnvelopeSettings, SyncedDivisionsAtTheTempo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { float division; double tempo; double seconds; };
    // At 120 BPM, division 9 gives 0.5 s. Tempos of 0, below 0 or NaN give 60 s for division 9,
    // the same as one second per beat. Divisions above 19 give the same time as 19, divisions
    // below 0 give 0, and 9.9 gives the same as 9.
    const Case cases[] {
        { 9.0f, 120.0, 0.5 },       { 0.0f, 120.0, 0.0 },        { 14.0f, 120.0, 2.0 },
        { 5.0f, 120.0, 1.0 / 6.0 }, { 11.0f, 120.0, 2.0 / 3.0 }, { 10.0f, 90.0, 1.0 },
        { 19.0f, 120.0, 64.0 },     { 9.0f, 0.0, 60.0 },         { 9.0f, -20.0, 60.0 },
        { 9.0f, nan, 60.0 },        { 25.0f, 120.0, 64.0 },      { -3.0f, 120.0, 0.0 },
        { 9.9f, 120.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        EnvelopeKnobs k;
        k.sync = 1.0f;
        k.attack = 3.0f;           // the seconds are not used while synced
        k.sustain = 0.4f;
        k.curve = 0.3f;
        k.attackDiv = c.division;
        const auto s = k.parameters.settings (c.tempo, nullptr);
        EXPECT_NEAR (s.attack, c.seconds, 1.0e-6) << "division " << c.division << " at " << c.tempo << " BPM";
        EXPECT_EQ (s.sustain, 0.4f);
        EXPECT_EQ (s.curve, 0.3f);
    }

    // Each stage reads its own division.
    EnvelopeKnobs k;
    k.sync = 1.0f;
    k.delayDiv = 1.0f;
    k.attackDiv = 3.0f;
    k.holdDiv = 6.0f;
    k.decayDiv = 9.0f;
    k.releaseDiv = 12.0f;
    k.offDiv = 14.0f;
    // At 60 BPM the six divisions give 0.125 s to 4 s, doubling from stage to stage.
    const auto s = k.parameters.settings (60.0, nullptr);
    EXPECT_EQ (std::vector<float> ({ s.delay, s.attack, s.hold, s.decay, s.release, s.off }),
               std::vector<float> ({ 0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f }));

    // Division 0: a zero attack, which takes one sample.
    EnvelopeKnobs zero;
    zero.sync = 1.0f;
    // Mode 1 is ASR, so reaching sustain at 1 after one sample shows that the attack was zero.
    zero.mode = 1.0f;
    auto e = zero.started();
    e.next();
    EXPECT_EQ (e.stage, Stage::sustain);
    EXPECT_EQ (e.value, 1.0f);
}

TEST (EnvelopeSettings, MatrixOffsetsScaleTimesInOctavesAndMoveTheSustain)
{
    EnvelopeKnobs k;
    k.delay = 0.1f;
    k.attack = 0.2f;
    k.hold = 0.3f;
    k.decay = 0.4f;
    k.sustain = 0.5f;
    k.release = 0.6f;
    k.off = 0.7f;

    struct Case { float offset; float factor; };
    for (const auto c : { Case { 0.25f, 2.0f }, Case { -0.25f, 0.5f }, Case { 1.0f, 16.0f }, Case { 0.0f, 1.0f } })
    {
        // Offsets are indexed delay, attack, hold, decay, sustain, release, off; index 3 is the
        // decay.
        const float onDecay[7] { 0, 0, 0, c.offset, 0, 0, 0 };
        // Times scale by 2^(4 × offset): 0.25 doubles the time, -0.25 halves it, and 1 multiplies
        // it by 16.
        EXPECT_FLOAT_EQ (k.parameters.settings (120.0, onDecay).decay, 0.4f * c.factor) << c.offset;
    }

    // Each offset reaches its own stage only.
    const float all[7] { 0.25f, 0.5f, 0.75f, 1.0f, 0.0f, -0.25f, -0.5f };
    const auto s = k.parameters.settings (120.0, all);
    // For example, hold 0.3 × 2^(4 × 0.75) = 2.4 and off 0.7 × 2^(-2) = 0.175. The sustain offset
    // of 0 leaves the times alone.
    EXPECT_EQ (std::vector<float> ({ s.delay, s.attack, s.hold, s.decay, s.release, s.off }),
               std::vector<float> ({ 0.2f, 0.8f, 2.4f, 6.4f, 0.3f, 0.175f }));

    struct Level { float sustain, offset, expected; };
    // The sustain offset is added to the level, and the sum is kept within 0 to 1: 0.8 + 0.5 gives
    // 1, 0.2 - 0.5 gives 0.
    for (const auto c : { Level { 0.8f, 0.5f, 1.0f }, Level { 0.2f, -0.5f, 0.0f }, Level { 0.5f, 0.25f, 0.75f } })
    {
        k.sustain = c.sustain;
        const float onSustain[7] { 0, 0, 0, 0, c.offset, 0, 0 };
        EXPECT_EQ (k.parameters.settings (120.0, onSustain).sustain, c.expected) << c.sustain << " + " << c.offset;
    }
}

TEST (EnvelopeSettings, BadValuesAreCleanedNotPassedOn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EnvelopeKnobs k;
    k.mode = nan;
    k.attack = nan;
    k.decay = -4.0f;
    k.release = inf;
    k.sustain = nan;
    k.curve = 7.0f;
    k.attackCurve = -nan;
    const float offsets[7] { nan, inf, -inf, 40.0f, nan, nan, 1.0e30f };
    // The tempo is also infinite, so every path in settings meets a non-finite input at once.
    const auto s = k.parameters.settings (std::numeric_limits<double>::infinity(), offsets);

    EXPECT_EQ (s.mode, Settings::ad);
    for (const float t : { s.delay, s.attack, s.hold, s.decay, s.release, s.off })
        EXPECT_TRUE (std::isfinite (t) && t >= 0.0f) << t;
    EXPECT_TRUE (s.sustain >= 0.0f && s.sustain <= 1.0f);
    // A curve of 7 comes back as 1; the -NaN attack curve comes back as -1.
    EXPECT_EQ (s.curve, 1.0f);
    EXPECT_EQ (s.attackCurve, -1.0f);

    // Missing pointers read as 0.
    brim::envelope::Parameters none;
    EXPECT_EQ (none.settings (120.0, nullptr).attack, 0.0f);

    // And the envelope runs on them without leaving 0 to 1.
    ModEnvelope e;
    e.settings = s;
    e.start();
    for (int i = 0; i < 5000; ++i)
    {
        const auto v = e.next();
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v << " at " << i;
        if (i == 2000)
            e.noteOff();
    }
}

//==============================================================================
// skip (n) lands where n calls of next() do, in every stage, with and without
// curves, precise or not, and the two go on alike afterwards.
TEST (ModEnvelope, SkipEqualsStepping)
{
    struct Case { const char* name; int mode; float curve; float attackCurve; bool precise; bool loop; int noteOffAfter; };
    const Case cases[] {
        { "Trapezoid loop", Settings::trapezoid, 0.0f, 0.0f, true, true, -1 },
        { "Trapezoid loop, curves", Settings::trapezoid, 0.7f, 0.6f, true, true, -1 },
        { "Trapezoid loop, concave", Settings::trapezoid, 1.0f, -0.8f, true, true, -1 },
        { "Trapezoid loop, single precision", Settings::trapezoid, 0.0f, 0.0f, false, true, -1 },
        { "Trapezoid released", Settings::trapezoid, 0.4f, 0.0f, true, true, 2100 },
        { "Trapezoid released, straight", Settings::trapezoid, 0.0f, 0.0f, true, true, 2100 },
        { "ADSR curved", Settings::adsr, 0.5f, 0.3f, true, false, 2000 },
        { "ADSR straight", Settings::adsr, 0.0f, 0.0f, false, false, 2000 },
        { "AHDSR", Settings::ahdsr, 0.2f, -0.2f, true, false, 700 },
        { "DADSR", Settings::dadsr, 0.0f, 0.9f, true, false, 50 },
        { "AD curved", Settings::ad, 0.9f, 0.0f, true, false, -1 },
        { "ASR released", Settings::asr, 0.0f, 0.0f, true, false, 1000 },
        { "ASR released, curved", Settings::asr, 0.6f, 0.0f, true, false, 1000 },
    };
    // The counts straddle stage boundaries: 96 is the delay's end, 480 the attack's, and 1872 one
    // full Trapezoid cycle (480 + 240 + 960 + 192).
    const std::int64_t counts[] { 0, 1, 2, 17, 95, 96, 97, 479, 480, 481, 1000, 1871, 1872, 1873, 2500, 4096, 12345 };

    for (const auto& c : cases)
    {
        auto s = straightSettings (c.mode);
        s.curve = c.curve;
        s.attackCurve = c.attackCurve;
        s.precise = c.precise;
        s.loop = c.loop;

        for (const auto n : counts)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << n << " samples");
            auto stepped = startedWith (s);
            if (c.noteOffAfter >= 0)
            {
                for (int i = 0; i < c.noteOffAfter; ++i)
                    stepped.next();
                stepped.noteOff();
            }
            // The copy is made after any note-off, so both envelopes start from the same state and
            // differ only in how they advance.
            auto skipped = stepped;

            for (std::int64_t i = 0; i < n; ++i)
                stepped.next();
            skipped.skip (n);

            ASSERT_EQ (skipped.stage, stepped.stage);
            ASSERT_NEAR (skipped.value, stepped.value, 1.0e-6);
            // The two must also go on alike for 3000 samples afterwards, which shows skip left no
            // hidden state behind.
            for (int i = 0; i < 3000; ++i)
            {
                const auto a = stepped.next(), b = skipped.next();
                ASSERT_EQ (skipped.stage, stepped.stage) << "then " << i;
                ASSERT_NEAR (b, a, 1.0e-6) << "then " << i;
            }
        }
    }
}

TEST (ModEnvelope, SkipsLongCurvesWithoutLosingThem)
{
    // A long, gently curved decay: the curve still moves (it does not stick at
    // its start and jump at the end), and skipping lands on the stepped value.
    auto s = straightSettings (Settings::adsr);
    s.attack = 0.0f;
    s.decay = 60.0f;
    s.curve = 0.005f;
    s.sustain = 0.0f;
    auto stepped = startedWith (s);
    auto skipped = stepped;
    // The 60 s decay is 2,880,000 samples, so 1,440,000 is its midpoint.
    const std::int64_t n = 1'440'000;   // half way
    for (std::int64_t i = 0; i < n; ++i)
        stepped.next();
    skipped.skip (n);
    // With k = 8 × 0.005 = 0.04, this is the curve's value half way down.
    const double k = 8.0 * 0.005, half = (std::exp (-k / 2.0) - std::exp (-k)) / (1.0 - std::exp (-k));
    EXPECT_NEAR (stepped.value, half, 1.0e-4);
    EXPECT_NEAR (skipped.value, stepped.value, 1.0e-6);
}

TEST (ModEnvelope, AudioThreadCallsAllocateNothing)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    auto s = straightSettings (Settings::trapezoid);
    s.curve = 0.5f;
    s.attackCurve = 0.5f;
    s.loop = true;
    auto e = startedWith (s);
    auto r = startedWith (straightSettings (Settings::adsr));

    // The counter is created after both envelopes are set up, so only the calls below are counted,
    // including a skip of over a hundred million samples and a restart.
    testing_helpers::AllocationCounter counter;
    for (int i = 0; i < 5000; ++i)
        e.next();
    e.skip (123'456'789);
    e.noteOff();
    r.next();
    r.noteOff();
    r.skip (100);
    e.start();
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
