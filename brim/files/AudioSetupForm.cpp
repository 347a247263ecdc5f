#include "brim/files/AudioSetupForm.h"

#include "brim/presets/XmlChecks.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace brim::files
{
namespace
{
const juce::Identifier setupTag { "DEVICESETUP" };
const juce::Identifier inputTag { "MIDIINPUT" };

// The attributes JUCE writes in a device setup; a channel list names its
// direction, any other holds text.
struct Attribute
{
    const char* name;
    const char* channelsOf;
};

const Attribute setupAttributes[] {
    { "deviceType", nullptr },
    { "audioDeviceName", nullptr },   // one name for both directions, as older versions wrote it
    { "audioOutputDeviceName", nullptr },
    { "audioInputDeviceName", nullptr },
    { "audioDeviceRate", nullptr },
    { "audioDeviceBufferSize", nullptr },
    { "audioDeviceInChans", "input" },
    { "audioDeviceOutChans", "output" },
    { "defaultMidiOutput", nullptr },
    { "defaultMidiOutputDevice", nullptr },
};

const char* const inputAttributes[] { "name", "identifier" };

const Attribute* setupAttribute (const juce::String& name)
{
    for (const auto& attribute : setupAttributes)
        if (name == attribute.name)
            return &attribute;
    return nullptr;
}

const juce::String tooManyInputs = "it lists more than " + juce::String (mostMidiInputs) + " MIDI inputs, far more than a machine has";

// Each element of a setup in the form begins with a "<", and so does its end
// when it is written as a pair of tags: more than these is no such setup,
// and is refused before the parser builds an element for each.
constexpr std::size_t mostTags = 2 * (mostMidiInputs + 1);

std::size_t occurrences (const juce::String& text, std::string_view piece)
{
    const std::string_view all (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::size_t count = 0;
    for (auto at = all.find (piece); at != std::string_view::npos; at = all.find (piece, at + piece.size()))
        ++count;
    return count;
}

juce::String channelListFault (const juce::String& list, const char* direction)
{
    const auto digits = list.length();
    if (digits == 0 || ! list.containsOnly ("01"))
        return "its " + juce::String (direction) + " channel list is not binary digits";
    if (digits > mostChannelDigits)
        return "its " + juce::String (direction) + " channel list is longer than " + juce::String (mostChannelDigits)
               + " channels, far more than a device has";
    return {};
}

juce::String inputFault (const juce::XmlElement& input)
{
    if (! input.hasTagName (inputTag.toString()))
        return "it holds an element other than MIDI inputs";
    if (input.getFirstChildElement() != nullptr)
        return "a MIDI input holds more than its name and identifier";
    for (int i = 0, count = input.getNumAttributes(); i < count; ++i)
        if (std::none_of (std::begin (inputAttributes), std::end (inputAttributes),
                          [&name = input.getAttributeName (i)] (const char* known) { return name == known; }))
            return "a MIDI input holds more than its name and identifier";
    return {};
}
}

juce::String audioSetupFault (const juce::String& text)
{
    // What JUCE keeps when no device has been chosen.
    if (text.isEmpty())
        return {};

    if (occurrences (text, "<") > mostTags)
        return occurrences (text, "<MIDIINPUT") > static_cast<std::size_t> (mostMidiInputs)
                   ? tooManyInputs
                   : "it holds more than " + juce::String (mostTags) + " tags, more than a setup with " + juce::String (mostMidiInputs)
                         + " MIDI inputs has";

    juce::String why;
    const auto setup = presets::parseXml (text, presets::XmlScope::wholeDocument, &why);
    if (setup == nullptr)
        return why;
    if (! setup->hasTagName (setupTag.toString()))
        return "it is not a device setup (its element is not " + setupTag.toString() + ")";

    for (int i = 0, count = setup->getNumAttributes(); i < count; ++i)
    {
        const auto* attribute = setupAttribute (setup->getAttributeName (i));
        if (attribute == nullptr)
            return "it holds an attribute JUCE does not write there";
        if (attribute->channelsOf != nullptr)
            if (auto fault = channelListFault (setup->getAttributeValue (i), attribute->channelsOf); fault.isNotEmpty())
                return fault;
    }

    int inputs = 0;
    for (const auto* child = setup->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            return "it holds text";
        if (auto fault = inputFault (*child); fault.isNotEmpty())
            return fault;
        if (++inputs > mostMidiInputs)
            return tooManyInputs;
    }
    return {};
}
}
