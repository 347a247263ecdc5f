/*
 * Checks a saved device-setup text before JUCE reads it, and refuses only what would make JUCE's
 * readers slow or memory-hungry. Cheap checks over the whole text come first: its byte length,
 * then a count of "<" characters, so an oversized text is refused before the strict parser builds
 * any elements. The parsed root must then be a DEVICESETUP element whose channel-list attributes
 * are short binary strings. A walk of every element then bounds each attribute value, each text
 * child and the number of MIDIINPUT children of the root. The first fault found is returned as
 * words, and an empty result accepts the text.
 */
#include "brim/files/AudioSetupForm.h"

#include "brim/presets/XmlAttributes.h"
#include "brim/presets/XmlReader.h"

#include <string_view>
#include <vector>

namespace brim::files
{
namespace
{
const juce::Identifier setupTag { "DEVICESETUP" };
const juce::Identifier inputTag { "MIDIINPUT" };
const juce::Identifier inputChannels { "audioDeviceInChans" }, outputChannels { "audioDeviceOutChans" };

// The attributes JUCE reads as channel lists, with their direction.
const char* directionOf (const juce::Identifier& attribute)
{
    if (attribute == inputChannels)
        return "input";
    if (attribute == outputChannels)
        return "output";
    return nullptr;
}

// Both the tag count and the element walk return this reason, so too many inputs gets the same
// wording whichever check catches it.
const juce::String tooManyInputs = "it lists more than " + juce::String (mostMidiInputs) + " MIDI inputs, far more than a machine has";

// Each element of a setup in the form begins with a "<", and so does its end
// when it is written as a pair of tags: more than these is no such setup,
// and is refused before the parser builds an element for each.
constexpr std::size_t mostTags = 2 * (mostMidiInputs + 1);

// Counts non-overlapping matches over the raw UTF-8 bytes, resuming the search just past each
// match; "<<a<" holds "<" three times.
std::size_t occurrences (const juce::String& text, std::string_view piece)
{
    const std::string_view all (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::size_t count = 0;
    for (auto at = all.find (piece); at != std::string_view::npos; at = all.find (piece, at + piece.size()))
        ++count;
    return count;
}

// An empty list is refused too; because only '0' and '1' pass, the character count equals the byte
// count.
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
}

juce::String audioSetupFault (const juce::String& text, presets::XmlBudget* budget)
{
    // What JUCE keeps when no device has been chosen.
    if (text.isEmpty())
        return {};

    if (text.getNumBytesAsUTF8() > longestSetup)
        return "it is longer than " + juce::String (static_cast<int> (longestSetup >> 10)) + " KiB, far longer than a setup with "
               + juce::String (mostMidiInputs) + " MIDI inputs";

    // The second count only chooses the wording: too many MIDI inputs when they alone pass the
    // limit, else the general tag limit.
    if (occurrences (text, "<") > mostTags)
        return occurrences (text, "<MIDIINPUT") > static_cast<std::size_t> (mostMidiInputs)
                   ? tooManyInputs
                   : "it holds more than " + juce::String (mostTags) + " tags, more than a setup with " + juce::String (mostMidiInputs)
                         + " MIDI inputs has";

    juce::String why;
    const auto setup = presets::parseXml (text, presets::XmlScope::wholeDocument, &why, budget);
    if (setup == nullptr)
        return why;
    if (! setup->hasTagName (setupTag.toString()))
        return "it is not a device setup (its element is not " + setupTag.toString() + ")";

    // Only the root's attributes are read as channel lists; a child with the same attribute name
    // is bounded only by the value length below.
    for (const auto& attribute : presets::attributesOf (*setup))
        if (const auto* direction = directionOf (attribute.name))
            if (auto fault = channelListFault (attribute.value, direction); fault.isNotEmpty())
                return fault;

    // Every value of every element, as JUCE's writer will write it again.
    std::vector<const juce::XmlElement*> pending { setup.get() };
    int inputs = 0;
    // Uses an explicit stack rather than recursion, so deep nesting does not deepen the call stack
    // here.
    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();
        for (const auto& attribute : presets::attributesOf (*element))
            if (attribute.value.getNumBytesAsUTF8() > longestSetupValue)
                return "its value \"" + attribute.name.toString().substring (0, 40) + "\" is longer than "
                       + juce::String (static_cast<int> (longestSetupValue)) + " bytes, far longer than a device's name";
        for (const auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement() && child->getText().getNumBytesAsUTF8() > longestSetupValue)
                return "it holds text longer than " + juce::String (static_cast<int> (longestSetupValue)) + " bytes";
            // Short-circuiting means inputs counts only MIDIINPUT children of the root, so the
            // 1025th such child is refused while nested ones are not counted.
            if (element == setup.get() && child->hasTagName (inputTag.toString()) && ++inputs > mostMidiInputs)
                return tooManyInputs;
            pending.push_back (child);
        }
    }
    return {};
}
}
