/*
 * Tests ReadoutReader, which turns text a user types into a parameter value. It does this by
 * learning, from the parameter's own value-text function, which prefixes, suffixes, scales and
 * words that text shows. split breaks typed text into a prefix, a number and a suffix, and learnt
 * exposes the learnt table. parse takes the typed text and the current value: the current value
 * chooses the unit for a bare number and is returned when the text cannot be read. Learning runs
 * once, on the first parse, and copies of the reader share it. Units that are not linear are read
 * back by bisection.
 */
#include "brim/params/ReadoutReader.h"
#include "brim/params/ValueTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace brim::params;

namespace
{
using Range = juce::NormalisableRange<float>;

// The Unicode minus sign, which split accepts like a hyphen.
const juce::String minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));

// A level control shown in decibels of its gain, with a word at the bottom:
// its unit is not linear, so reading it back needs the bisection.
juce::String levelText (float gain, int)
{
    if (gain <= 0.0f)
        return "Off";
    return fixedText (20.0 * std::log10 (static_cast<double> (gain)), 1) + " dB";
}

juce::String bandText (float x, int)
{
    const char* names[] = { "Low", "Mid", "High" };
    // jlimit clamps the index, so values below 0 show "Low" and above 2 show "High".
    return names[juce::jlimit (0, 2, static_cast<int> (x))];
}

struct ParseCase
{
    const char* typed;
    float current;
    float expected;
};

void expectParses (const ReadoutReader& reader, std::initializer_list<ParseCase> cases, const char* what)
{
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (reader.parse (juce::String::fromUTF8 (c.typed), c.current), c.expected)
            << what << ": typed \"" << c.typed << "\" while at " << c.current;
}

// Counts the calls of a text function.
struct CountingText
{
    // The counter sits behind a shared_ptr, so every copy of this functor counts into the one
    // counter the test reads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>> (0);
    ReadoutReader::TextFunction inner;

    juce::String operator() (float x, int length) const
    {
        ++*calls;
        return inner (x, length);
    }
};
}

// Prefixes and suffixes come back lowercased, a comma reads as a decimal point and decimals counts
// the digits after it; text with a second number part (",000.5", "/4", ".2") splits but is not ok.
TEST (ReadoutReader, SplitsTypedText)
{
    struct Case
    {
        juce::String text;
        bool ok, hasNumber;
        const char* prefix;
        double number;
        const char* suffix;
        int decimals;
    };

    const Case cases[] = {
        { "  " + minus + "2,5 dB ", true, true, "", -2.5, "db", 1 },
        { "L50", true, true, "l", 50.0, "", 0 },
        { "r 25", true, true, "r", 25.0, "", 0 },
        { "+.5 s", true, true, "", 0.5, "s", 1 },
        { "-.25", true, true, "", -0.25, "", 2 },
        { "5.", true, true, "", 5.0, "", 0 },
        { "1500ms", true, true, "", 1500.0, "ms", 0 },
        { " Off\t", true, false, "off", 0.0, "", 0 },
        { "1,000.5", false, true, "", 1.0, ",000.5", 0 },
        { "1/4", false, true, "", 1.0, "/4", 0 },
        { "1.5.2", false, true, "", 1.5, ".2", 1 },
        { "", false, false, "", 0.0, "", 0 },
        { "   ", false, false, "", 0.0, "", 0 },
    };

    for (auto& c : cases)
    {
        const auto r = ReadoutReader::split (c.text);
        EXPECT_EQ (r.ok, c.ok) << c.text;
        EXPECT_EQ (r.hasNumber, c.hasNumber) << c.text;
        EXPECT_EQ (r.prefix, juce::String (c.prefix)) << c.text;
        EXPECT_EQ (r.suffix, juce::String (c.suffix)) << c.text;
        EXPECT_DOUBLE_EQ (r.number, c.number) << c.text;
        EXPECT_EQ (r.decimals, c.decimals) << c.text;
    }
}

TEST (ReadoutReader, LearnsScalesAndWordsFromTheValueText)
{
    const ReadoutReader pan (panText, Range (-1.0f, 1.0f, 0.01f));
    const auto& table = pan.learnt();

    ASSERT_EQ (table.units.size(), 2u);
    EXPECT_EQ (table.units[0].prefix, "l");
    // A negative scale maps the shown magnitude back leftwards: L50 is 50 * -0.01 = -0.5.
    EXPECT_EQ (table.units[0].scale, -0.01);
    EXPECT_TRUE (table.units[0].linear);
    EXPECT_FLOAT_EQ (table.units[0].minValue, -1.0f);
    EXPECT_EQ (table.units[1].prefix, "r");
    EXPECT_EQ (table.units[1].scale, 0.01);
    ASSERT_EQ (table.words.size(), 1u);
    EXPECT_EQ (table.words[0].first, "c");

    const ReadoutReader seconds (secondsText, Range (0.0f, 2.0f));
    const auto& timeUnits = seconds.learnt().units;
    ASSERT_EQ (timeUnits.size(), 2u);
    EXPECT_EQ (timeUnits[0].suffix, "ms");
    EXPECT_EQ (timeUnits[0].scale, 0.001);
    EXPECT_EQ (timeUnits[1].suffix, "s");
    EXPECT_EQ (timeUnits[1].scale, 1.0);

    const ReadoutReader level (levelText, Range (0.0f, 1.0f));
    ASSERT_EQ (level.learnt().units.size(), 1u);
    EXPECT_FALSE (level.learnt().units[0].linear);
}

TEST (ReadoutReader, ReadsPan)
{
    const ReadoutReader pan (panText, Range (-1.0f, 1.0f, 0.01f));
    // At C both units are equally near, so the unit with the positive scale wins and a bare 50
    // reads as 0.5; L150 gives -1.5, clamped to the start.
    expectParses (pan,
                  {
                      { "L50", 0.0f, -0.5f },
                      { "r 25", 0.0f, 0.25f },
                      { "c", 0.3f, 0.0f },
                      { "  C  ", 0.3f, 0.0f },
                      { "50", 0.2f, 0.5f },     // shows R20: a bare number stays right
                      { "50", -0.2f, -0.5f },   // shows L20
                      { "50", 0.0f, 0.5f },     // shows C: both sides equally near, right wins
                      { "L150", 0.0f, -1.0f },  // clamped
                  },
                  "pan");
}

// Only a suffix typed, and two units carry it: the side shown now wins, else
// the first unit that rises with the value.
TEST (ReadoutReader, ReadsATypedSuffixInTheUnitShownNow)
{
    // Both sides carry the suffix "%" and differ only by prefix, so a typed "30%" alone cannot
    // name its side.
    const auto balanceText = [] (float x, int length)
    {
        const auto magnitude = percentText (std::abs (x), length);
        return magnitude == "0%" ? juce::String ("C") : (x < 0.0f ? "L" : "R") + magnitude;
    };
    const ReadoutReader balance (balanceText, Range (-1.0f, 1.0f, 0.01f));
    expectParses (balance,
                  {
                      { "30%", -0.2f, -0.3f },   // shows L20%
                      { "30%", 0.2f, 0.3f },     // shows R20%
                      { "30%", 0.0f, 0.3f },     // shows C: the unit with a positive scale
                      { "L30", 0.2f, -0.3f },    // a prefix alone picks its side
                  },
                  "balance");
}

TEST (ReadoutReader, ReadsSecondsInTheUnitShownOrTyped)
{
    // A bare number takes the unit shown now: at 0.5 that is milliseconds, so 250 reads 0.25; a
    // typed unit, in any case, overrides that.
    const ReadoutReader time (secondsText, Range (0.0f, 2.0f));
    expectParses (time,
                  {
                      { "250", 0.5f, 0.25f },   // shows 500 ms
                      { "1.5", 1.2f, 1.5f },    // shows 1.20 s
                      { "1.5s", 0.5f, 1.5f },
                      { "1500ms", 0.5f, 1.5f },
                      { "1500 MS", 0.5f, 1.5f },
                      { "5 s", 0.5f, 2.0f },    // clamped
                  },
                  "seconds on 0..2");

    // No value of this range reaches one second, so "s" was never learnt; it
    // converts through the milliseconds unit.
    const ReadoutReader shortTime (secondsText, Range (0.0f, 0.5f));
    // Here "s" converts as 1000 ms, so 0.3 s is 300 ms, which reads as 0.3.
    expectParses (shortTime, { { "0.3 s", 0.1f, 0.3f } }, "seconds on 0..0.5");

    // Hz and kHz convert the same way.
    const ReadoutReader frequency ([] (float x, int) { return fixedText (x, 0) + " Hz"; }, Range (20.0f, 900.0f));
    // Only "Hz" is learnt, so "kHz" converts by the factor of 1000 for "k": 0.5 kHz reads as 500.
    expectParses (frequency, { { "0.5 kHz", 100.0f, 500.0f } }, "frequency");
}

TEST (ReadoutReader, ReadsPercentAndDecibels)
{
    const ReadoutReader percent (percentText, Range (0.0f, 1.0f));
    expectParses (percent,
                  {
                      { "50", 0.2f, 0.5f },
                      { "50%", 0.2f, 0.5f },
                      { "150 %", 0.2f, 1.0f },
                      { "-5%", 0.2f, 0.0f },
                  },
                  "percent");

    // Too many digits for a double: still a number far beyond the end.
    EXPECT_EQ (percent.parse (juce::String::repeatedString ("9", 400) + "%", 0.2f), 1.0f);
    // A number too long for a double still counts as past the end, so each side clamps to its end
    // of the range.
    EXPECT_EQ (percent.parse ("-" + juce::String::repeatedString ("9", 400), 0.2f), 0.0f);

    const ReadoutReader bipolar (bipolarPercentText, Range (-1.0f, 1.0f));
    expectParses (bipolar,
                  {
                      { "+50%", 0.0f, 0.5f },
                      { "\xe2\x88\x92" "20", 0.0f, -0.2f },   // U+2212 minus
                  },
                  "bipolar percent");

    const ReadoutReader decibels (decibelsText, Range (-24.0f, 24.0f));
    expectParses (decibels,
                  {
                      { "2,5 dB", 0.0f, 2.5f },
                      { "-3.5db", 0.0f, -3.5f },
                      { "6", -1.0f, 6.0f },
                  },
                  "decibels");
}

TEST (ReadoutReader, ReadsANonLinearTextByBisection)
{
    // The counting wrapper lets the test check how many times the reader called the text function
    // for each parse.
    CountingText text { .inner = levelText };
    const ReadoutReader level (text, Range (0.0f, 1.0f));

    EXPECT_FLOAT_EQ (level.parse ("OFF", 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (level.parse ("off", 0.5f), 0.0f);

    const auto before = text.calls->load();
    // The -6 dB reading is found by searching the unit's value range until the shown text matches,
    // so the result is only near 10^(-6/20).
    const auto gain = level.parse ("-6 dB", 0.5f);
    EXPECT_NEAR (gain, std::pow (10.0f, -6.0f / 20.0f), 0.001f);
    EXPECT_EQ (levelText (gain, 0), "-6.0 dB");
    // The current value's text, the unit's two ends, two bisections of 60.
    EXPECT_EQ (text.calls->load() - before, 1 + 2 + 2 * ReadoutReader::bisectionSteps);
}

TEST (ReadoutReader, ReadsWords)
{
    // Words read as the value that shows them, whatever the current value; an unknown word leaves
    // the value as it is.
    const ReadoutReader bands (bandText, Range (0.0f, 2.0f, 1.0f));
    expectParses (bands,
                  {
                      { "mid", 0.0f, 1.0f },
                      { " HIGH ", 0.0f, 2.0f },
                      { "loud", 2.0f, 2.0f },
                  },
                  "words");

    // A word shown over a stretch of values reads as the lowest of them.
    const ReadoutReader gate ([] (float x, int length) { return x < 0.25f ? juce::String ("Off") : percentText (x, length); },
                              Range (0.0f, 1.0f));
    // "Off" is shown for every value below 0.25, and it reads as 0, the lowest of them.
    expectParses (gate,
                  {
                      { "OFF", 0.8f, 0.0f },
                      { "off", 0.1f, 0.0f },
                  },
                  "a word over a stretch");
}

TEST (ReadoutReader, UnreadableTextLeavesTheValue)
{
    const ReadoutReader decibels (decibelsText, Range (-24.0f, 24.0f));
    const ReadoutReader pan (panText, Range (-1.0f, 1.0f, 0.01f));

    // None of these texts reads cleanly, so each returns the current value unchanged.
    for (auto* typed : { "1,000.5", "1/4", "1.5.2", "loud", "", "   ", "x5y", "5 furlongs" })
    {
        EXPECT_EQ (decibels.parse (typed, 3.0f), 3.0f) << typed;
        EXPECT_EQ (pan.parse (typed, -0.3f), -0.3f) << typed;
    }

    // A text that shows no number at all has nothing to read a number with.
    const ReadoutReader wordsOnly ([] (float, int) { return juce::String ("On"); }, Range (0.0f, 1.0f));
    // A text function that never shows a number teaches no unit, and a null one teaches nothing,
    // so numbers cannot be read with either.
    EXPECT_EQ (wordsOnly.parse ("0.5", 0.25f), 0.25f);

    const ReadoutReader noText (nullptr, Range (0.0f, 1.0f));
    EXPECT_EQ (noText.parse ("0.5", 0.25f), 0.25f);
}

TEST (ReadoutReader, LearnsOnceFromExactly401Samples)
{
    CountingText text { .inner = panText };
    const ReadoutReader pan (text, Range (-1.0f, 1.0f, 0.01f));
    EXPECT_EQ (text.calls->load(), 0) << "nothing is learnt before the first entry";

    std::vector<std::thread> threads;
    // Four threads race to the first parse; a total of exactly learningSamples calls shows that
    // learning ran only once.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] { EXPECT_EQ (pan.parse ("c", 0.5f), 0.0f); });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (text.calls->load(), ReadoutReader::learningSamples);

    // A learnt word is answered from the table alone, while a linear unit still asks for the
    // current value's text.
    EXPECT_EQ (pan.parse ("C", 0.5f), 0.0f);
    EXPECT_EQ (text.calls->load(), ReadoutReader::learningSamples) << "a word costs no call";

    pan.parse ("L10", 0.5f);
    EXPECT_EQ (text.calls->load(), ReadoutReader::learningSamples + 1) << "a linear unit costs the current value's text";

    // Copies of the reader share what was learnt.
    const ReadoutReader copy = pan;
    EXPECT_NEAR (copy.parse ("r5", 0.0f), 0.05f, 1.0e-6f);
    EXPECT_EQ (text.calls->load(), ReadoutReader::learningSamples + 2);
}
