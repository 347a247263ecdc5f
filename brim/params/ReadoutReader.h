#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brim::params
{
// Turns typed text back into a plain value for one float parameter. Rather
// than a parser written per parameter, it learns, once and on first use, how
// the parameter's own text function writes values: which words it shows, which
// units (a prefix and a suffix around a number) and how a shown number relates
// to the value. It inverts that exactly where the relation is linear and by
// bisection where it is not. A bare number is read in the unit the parameter
// currently shows; "ms" and "s", and "Hz" and "kHz", convert into each other.
//
// Text that cannot be read gives back the current value, so typing nonsense
// never changes a parameter.
class ReadoutReader
{
public:
    using TextFunction = std::function<juce::String (float, int)>;

    // What one text says: a word (no number), or a number with what stood
    // before and after it. Lower case, without blanks.
    struct Reading
    {
        bool ok = false;
        bool hasNumber = false;
        juce::String prefix;
        juce::String suffix;
        double number = 0.0;
        int decimals = 0;       // digits typed after the decimal point
    };

    struct Unit
    {
        juce::String prefix;
        juce::String suffix;
        double scale = 0.0;     // value per shown unit
        bool linear = true;     // value = number x scale within the shown precision
        float minValue = 0.0f;
        float maxValue = 0.0f;
        double sumValueNumber = 0.0;
        double sumNumberSquared = 0.0;
    };

    struct Table
    {
        std::once_flag once;
        std::vector<Unit> units;                            // in order of first appearance
        std::vector<std::pair<juce::String, float>> words;  // with the first value that showed each
    };

    static constexpr int learningSamples = 401;
    static constexpr int bisectionSteps = 60;

    ReadoutReader (TextFunction textFunction, juce::NormalisableRange<float> parameterRange);

    // Splits a text into prefix, number and suffix.
    static Reading split (const juce::String& text);

    // The learnt table; learnt on the first call, which concurrent first
    // callers wait for and share.
    const Table& learnt() const;

    // The value whose shown number is target, for a unit that is not linear.
    double search (const Unit& unit, double target) const;

    // The plain value that typed text asks for, given the current plain value.
    float parse (const juce::String& typed, float current) const;

    TextFunction text;
    juce::NormalisableRange<float> range;
    std::shared_ptr<Table> table;

private:
    void learn (Table& into) const;
    double shownNumber (double x) const;
};
}
