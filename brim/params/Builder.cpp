/*
 * Creates the layout's parameters in host order. Each float becomes an ExactFloat, its range
 * switched to decimal snapping when the interval allows it. Its typed text goes to a ReadoutReader
 * built from the parameter's own text function and range. The parse function reaches the finished
 * parameter through a shared holder that is filled once the parameter exists.
 */
#include "brim/params/Builder.h"

#include <cmath>

#include "brim/params/DecimalSteps.h"
#include "brim/params/ReadoutReader.h"
#include "brim/params/ValueTexts.h"

namespace brim::params
{
namespace
{
// Where the parse function finds its parameter's current value. Empty while
// the parameter is being made.
struct ParameterHolder
{
    // Null until Builder::add has made the parameter; until then parsing uses the default value as
    // the current one.
    const ExactFloat* parameter = nullptr;
};

// The parse function every float parameter gets. Copies share the reader (and
// so what it learnt) and the holder.
struct Readout
{
    std::shared_ptr<const ReadoutReader> reader;
    std::shared_ptr<ParameterHolder> holder;
    float defaultValue;

    float operator() (const juce::String& typed) const
    {
        // The reader gets the typed text together with the parameter's current plain value.
        const auto current = holder->parameter != nullptr ? holder->parameter->plain.load() : defaultValue;
        return reader->parse (typed, current);
    }
};
}

void Builder::add (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                   float defaultValue, TextFunction text, ParseFunction)
{
    // An interval of 0.01 becomes one step of hundredths, so values snap by integer arithmetic
    // instead of repeated float addition.
    if (const auto step = decimalStepOf (range.interval))
        range = withDecimalSteps (range, *step);

    auto reader = std::make_shared<const ReadoutReader> (text, range);
    auto holder = std::make_shared<ParameterHolder>();

    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction (text)
                                .withValueFromStringFunction (Readout { reader, holder, defaultValue });

    auto parameter = std::make_unique<ExactFloat> (juce::ParameterID { id, versionHint }, name, range, defaultValue, attributes);
    // The Readout copied into the attributes shares this holder, so filling it here reaches that
    // parse function.
    holder->parameter = parameter.get();
    params.push_back (std::move (parameter));
}

void Builder::addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
{
    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
}

void Builder::addBool (const juce::String& id, const juce::String& name, bool defaultValue)
{
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

void Builder::addSeconds (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue)
{
    // Seconds parameters display through secondsText and pass no parser of their own.
    add (id, name, std::move (range), defaultValue, secondsText);
}

float centredSkew (float start, float end, float centre)
{
    // Solves fraction^skew = 0.5 for the centre's fraction of the range: 20 to 20000 with centre
    // 1000 gives fraction 0.049 and skew about 0.23.
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}
}
