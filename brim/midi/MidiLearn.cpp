/*
 * Turns raw control-change bytes into parameter changes through a table of 2048 parameter indexes,
 * one per channel and controller. The message thread rebuilds that table from the
 * key-to-identifier map and publishes it entry by entry as atomics. The constructor records each
 * parameter's kind and raw atomic, loads bindings from the user's file, publishes them and starts
 * the timer. While learning, a gesture names a target, the audio thread captures the next
 * controller's key, and the timer binds it, then writes the state child and the file. A file found
 * unreadable at construction is remembered, with any bytes read, so the first save copies it aside
 * before replacing it, or declines to save when that copy fails.
 */
#include "brim/midi/MidiLearn.h"

#include "brim/files/Copies.h"
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/files/UserFolders.h"
#include "brim/files/Utf8.h"
#include "brim/files/Writing.h"
#include "brim/host/HostAutomation.h"
#include "brim/params/ExactFloat.h"
#include "brim/presets/Numbers.h"
#include "brim/presets/XmlReader.h"

#include <iostream>
#include <limits>
#include <optional>

namespace brim
{
namespace
{
// Element and attribute names shared by the state child written in mappingsChanged and the file
// read in readFrom, so both use one layout.
const juce::Identifier mappingsType { "MIDI_MAPPINGS" };
const juce::Identifier mappingType { "MAPPING" };
const juce::Identifier channelAttribute { "channel" };
const juce::Identifier ccAttribute { "cc" };
const juce::Identifier paramAttribute { "param" };

// 2048 bindings of about 60 bytes each fill an eighth of this.
constexpr std::size_t largestMappingsFile = 1 << 20;

// The status after a change the file did not take; a line has said why.
const char* const notSaved = "MIDI mappings not saved: the mappings file can't be written";

// A whole number attribute, or nothing when it holds anything else: a
// hand-edited "abc" or a number too long for an int must not read as
// controller 0 or wrap around.
std::optional<int> wholeNumber (const juce::ValueTree& element, const juce::Identifier& name, int whenAbsent)
{
    // An absent attribute gives the caller's default: readFrom passes 1 for a channel and -1 for a
    // controller, and its range test then rejects the -1.
    if (! element.hasProperty (name))
        return whenAbsent;

    // The bounds are kept in 64 bits so the comparison itself cannot overflow: "3000000000" reads
    // as more than limit and gives nothing instead of a wrapped int.
    constexpr auto limit = static_cast<juce::int64> (std::numeric_limits<int>::max());
    const auto n = presets::readWholeNumber (element.getProperty (name));
    if (! n || *n < -limit || *n > limit)
        return std::nullopt;
    return static_cast<int> (*n);
}

// A well-formed control change: a status byte 0xB0 to 0xBF and two data bytes
// below 128.
bool isController (const juce::uint8* data, int numBytes) noexcept
{
    // numBytes is tested before any byte is read, so a null or short message is never indexed; the
    // high nibble 0xB marks a control change on any of the 16 channels.
    return data != nullptr && numBytes >= 3 && (data[0] & 0xF0) == 0xB0 && data[1] < 0x80 && data[2] < 0x80;
}

// The same key as keyOf, with the channel taken from the status byte's low nibble (0 to 15, so no
// minus one): status 0xB2 with controller 74 gives 2 * 128 + 74 = 330, the key of channel 3.
// Callers test isController first, which keeps the result within 0 to 2047.
int keyOfEvent (const juce::uint8* data) noexcept
{
    return (data[0] & 0x0F) * 128 + data[1];
}
}

MidiLearn::MidiLearn (juce::AudioProcessor& p, const juce::String& product, juce::AudioProcessorValueTreeState& t)
    : processor (p), productName (product), tree (t)
{
    const auto& all = processor.getParameters();
    const auto n = static_cast<std::size_t> (all.size());

    // All three vectors are sized to every parameter, so one index from the lookup table picks the
    // matching pointer, raw atomic and kind.
    parameters.reserve (n);
    rawValues.assign (n, nullptr);
    kinds.assign (n, Kind::notRanged);

    for (std::size_t i = 0; i < n; ++i)
    {
        auto* parameter = all[static_cast<int> (i)];
        parameters.push_back (parameter);

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // Only a parameter the tree itself holds under that identifier gets the tree's raw
            // atomic; any other keeps null, and wouldChange then reads its value through the
            // parameter.
            if (tree.getParameter (ranged->getParameterID()) == ranged)
                rawValues[i] = tree.getRawParameterValue (ranged->getParameterID());

            // The casts run once here, so the audio thread switches on the stored kind instead of
            // casting on every event.
            if (dynamic_cast<params::ExactFloat*> (ranged) != nullptr)
                kinds[i] = Kind::exactFloat;
            else if (dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr)
                kinds[i] = Kind::plainFloat;
            else if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr
                     || dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr)
                kinds[i] = Kind::whole;
            else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
                kinds[i] = Kind::onOff;
            else
                kinds[i] = Kind::otherRanged;
        }
    }

    // Every key starts unbound before the file's bindings are read and published.
    for (auto& entry : lookup)
        entry.store (-1);

    // Gestures on any parameter reach parameterGestureChanged; the destructor removes these same
    // listeners.
    for (auto* parameter : parameters)
        parameter->addListener (this);

    // A file the parser could not read safely (entities, deep nesting, ...)
    // is treated as unreadable; so is anything that is no regular file.
    const auto file = defaultsFile();
    // A file read but rejected as text, or one holding text that gives no valid tree, is reported
    // and marked with its bytes kept. One refused outright is marked with no bytes. Any other
    // outcome gives no bindings and no report.
    const auto reading = files::readWhole (file, largestMappingsFile);
    if (reading.wasRead())
    {
        juce::String why = reading.whyNotText();
        if (why.isNotEmpty())
            reportUnreadable (file, why, &reading.bytes);
        else if (const auto mappingsTree = presets::parseTree (reading.view(), &why); mappingsTree.isValid())
            readFrom (mappingsTree);
        // The player's bindings may still be in there: the next save keeps a
        // copy first. An emptied file (nothing, or a mark of UTF-8 alone)
        // held none.
        else if (reading.text().isNotEmpty())
            reportUnreadable (file, why, &reading.bytes);
    }
    else if (reading.refused())
    {
        reportUnreadable (file, reading.why, nullptr);
    }

    // Publishes the loaded bindings and writes the state child; with save false the file is left
    // untouched, so an unreadable one stays as found until a binding is learned.
    mappingsChanged (false);
    // Every tick completes a learn if the audio thread has captured a key.
    startTimer (timerMilliseconds);
}

MidiLearn::~MidiLearn()
{
    // The timer stops first so no callback can run completePendingLearn during teardown.
    stopTimer();
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void MidiLearn::setExclusions (const juce::StringArray& identifiers)
{
    excluded = identifiers;

    // Bindings the constructor loaded before exclusions were set are removed here; the republish
    // passes save false, so the file keeps them until its next write.
    for (auto it = mappings.begin(); it != mappings.end();)
    {
        if (excluded.contains (it->second))
            it = mappings.erase (it);
        else
            ++it;
    }

    mappingsChanged (false);
}

void MidiLearn::setLearning (bool on)
{
    // Both pending values are cleared, so a key or target left from before the switch can never
    // complete a binding afterwards.
    learning.store (on);
    pendingParameter.store (-1);
    pendingKey.store (-1);
    status = {};
}

juce::File MidiLearn::defaultsFile() const
{
    return files::userFolder (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile (productName)
        .getChildFile ("MIDI Mappings.xml");
}

void MidiLearn::readFrom (const juce::ValueTree& mappingsTree)
{
    for (const auto& child : mappingsTree)
    {
        if (! child.hasType (mappingType))
            continue;

        // A missing channel defaults to 1; a missing cc gives -1, which fails the range test
        // below, as do channel "17" and cc "128".
        const auto channel = wholeNumber (child, channelAttribute, 1);
        const auto controller = wholeNumber (child, ccAttribute, -1);
        const auto identifier = child.getProperty (paramAttribute).toString();

        if (! channel || ! controller)
            continue;
        if (*controller < 0 || *controller > 127 || *channel < 1 || *channel > 16)
            continue;
        // Unknown or excluded identifiers are skipped; a later child with the same key replaces an
        // earlier one, and keys not in the tree keep their present binding.
        if (tree.getParameter (identifier) == nullptr || excluded.contains (identifier))
            continue;

        mappings[keyOf (*channel, *controller)] = identifier;
    }
}

bool MidiLearn::mappingsChanged (bool save)
{
    // The whole table is built locally first and then copied out, so each published entry is
    // either a complete index or -1.
    std::array<std::int32_t, numKeys> table;
    table.fill (-1);

    for (const auto& [key, identifier] : mappings)
    {
        // A key outside 0 to 2047 would index past lookup.
        if (key < 0 || key >= numKeys)
            continue;

        if (auto* parameter = tree.getParameter (identifier))
        {
            // The parameter must sit at its own index in `parameters`, so the index stored here
            // always leads back to the very parameter that is bound.
            const auto index = parameter->getParameterIndex();
            // The audio thread indexes `parameters` with whatever it reads here.
            if (index >= 0 && static_cast<std::size_t> (index) < parameters.size() && parameters[static_cast<std::size_t> (index)] == parameter)
                table[static_cast<std::size_t> (key)] = index;
        }
    }

    // Release stores pair with the acquire loads in endsSubBlock and handleController.
    for (std::size_t i = 0; i < table.size(); ++i)
        lookup[i].store (table[i], std::memory_order_release);

    // Children follow the map's key order, each written as channel and cc: key 330 becomes channel
    // 3, cc 74.
    juce::ValueTree mappingsTree (mappingsType);
    for (const auto& [key, identifier] : mappings)
    {
        const auto mapping = mappingOf (key, identifier);
        mappingsTree.appendChild (juce::ValueTree (mappingType, { { channelAttribute, mapping.channel },
                                                                  { ccAttribute, mapping.cc },
                                                                  { paramAttribute, mapping.param } }),
                                  nullptr);
    }

    if (tree.state.isValid())
    {
        // The previous child is removed before the new one is appended, so repeated calls replace
        // it rather than stack copies.
        const auto old = tree.state.getChildWithName (mappingsType);
        if (old.isValid())
            tree.state.removeChild (old, nullptr);
        tree.state.appendChild (mappingsTree, nullptr);
    }

    // With save false the file is never touched, even when it was marked unreadable.
    if (! save)
        return true;

    // A folder or file that cannot be written leaves the bindings in memory
    // and in the state as they are, and says so.
    const auto file = defaultsFile();
    // A file marked unreadable is overwritten only after keepUnreadableFile has copied it aside;
    // when that fails, the bindings stay in memory and in the state but not on disk.
    if (unreadableFile && ! keepUnreadableFile (file))
    {
        setStatus (notSaved);
        return false;
    }
    // Through a link, into the file it names.
    auto written = file.getParentDirectory().createDirectory();
    // A failed createDirectory skips the write and falls through to the report with its own error.
    if (written.wasOk())
        if (const auto xml = mappingsTree.createXml())
            written = files::replaceContents (file, *xml);
    if (written.wasOk())
        return true;
    files::reportNotWritten ("MIDI mappings file", file, written.getErrorMessage() + "; the bindings hold until the instrument closes");
    setStatus (notSaved);
    return false;
}

void MidiLearn::reportUnreadable (const juce::File& file, const juce::String& why, const juce::MemoryBlock* bytes)
{
    // Marks the file so that the next save copies it aside first; a null `bytes` tells
    // keepUnreadableFile to copy the file itself.
    files::reportRefusal ("MIDI mappings file", file, why + "; it gives no bindings");
    unreadableFile = true;
    unreadableWasRead = bytes != nullptr;
    if (bytes != nullptr)
        unreadableBytes = *bytes;
}

bool MidiLearn::keepUnreadableFile (const juce::File& file)
{
    // A file gone since construction needs no copy, so the mark is cleared and the save goes
    // ahead.
    if (! file.exists())
    {
        unreadableFile = false;
        return true;
    }

    // Only a regular file is copied aside and replaced: a named pipe, a
    // device or a folder in its place is the player's to remove.
    if (const auto look = files::readHead (file, 0); ! look.wasRead())
    {
        // Nothing is copied or written; the reason readHead gave goes to standard error.
        std::cerr << "Brimworth: the MIDI mappings file " << file.getFullPathName() << " is left as it is ("
                  << look.why << ") and the new bindings are not saved" << std::endl;
        return false;
    }

    juce::File tried;
    // Passes the bytes read at construction when there were any, so the copy holds what was found
    // then; `tried` receives the name attempted, for the message below.
    const auto copy = files::keepCopyBeside (file, ".unreadable", unreadableWasRead ? &unreadableBytes : nullptr, &tried);
    if (copy == juce::File())
    {
        std::cerr << "Brimworth: could not keep the unreadable MIDI mappings file " << file.getFullPathName() << " as "
                  << (tried != juce::File() ? tried.getFileName() : file.getFileName() + ".unreadable")
                  << "; it is left as it is and the new bindings are not saved" << std::endl;
        return false;
    }
    // Once the copy exists the held bytes are released; clearing unreadableFile below lets later
    // saves write directly.
    unreadableBytes.reset();

    std::cerr << "Brimworth: the MIDI mappings file " << file.getFullPathName() << " could not be read; it is kept as "
              << copy.getFileName() << " and a new one is written" << std::endl;
    unreadableFile = false;
    return true;
}

// Only gestures choose a learn target; value changes are not needed here.
void MidiLearn::parameterValueChanged (int, float)
{
}

void MidiLearn::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Only the start of a gesture counts: grabbing a slider sets the target, and releasing it does
    // nothing.
    if (! gestureIsStarting || ! learning.load())
        return;

    auto target = parameterIndex;

    if (parameterIndex >= 0 && static_cast<std::size_t> (parameterIndex) < parameters.size())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<std::size_t> (parameterIndex)]))
        {
            if (excluded.contains (ranged->getParameterID()))
            {
                setStatus (files::Utf8Literal ("\xe2\x80\x9c") + ranged->getName (40) + files::Utf8Literal ("\xe2\x80\x9d can\xe2\x80\x99t be assigned to a controller"));
                // A target of -1 clears any earlier target, so touching an excluded control leaves
                // nothing to bind.
                target = -1;
            }
        }
    }

    // Clearing pendingKey discards a controller moved before this touch, so the binding waits for
    // one moved after it.
    pendingParameter.store (target);
    pendingKey.store (-1);
}

void MidiLearn::timerCallback()
{
    completePendingLearn();
}

void MidiLearn::completePendingLearn()
{
    // The exchange takes the key and leaves -1 in one step, so no key binds twice, and a key
    // stored after it waits for the next tick.
    const auto key = pendingKey.exchange (-1, std::memory_order_acq_rel);
    const auto target = pendingParameter.load();

    // Returns with the target kept while it still waits for a controller; a captured key with no
    // target, or with learning off, is dropped by the exchange above.
    if (key < 0 || key >= numKeys || target < 0 || ! learning.load())
        return;

    if (static_cast<std::size_t> (target) < parameters.size())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<std::size_t> (target)]))
        {
            const auto identifier = ranged->getParameterID();

            // One controller per parameter; a controller bound elsewhere moves here.
            for (auto it = mappings.begin(); it != mappings.end();)
            {
                if (it->second == identifier)
                    it = mappings.erase (it);
                else
                    ++it;
            }
            // Assigning by key also replaces whichever parameter this controller drove before, so
            // each controller drives one parameter.
            mappings[key] = identifier;

            // Every learned binding is saved at once; a failed save keeps it in memory and in the
            // state, and the status ends with `unsaved`.
            const bool saved = mappingsChanged (true);
            setStatus ("Mapped " + describe (mappingOf (key, identifier), tree) + (saved ? juce::String() : unsaved));
        }
    }

    // The target is cleared after each attempt, so each touch binds at most one controller and the
    // next binding needs a new touch.
    pendingParameter.store (-1);
}

juce::String MidiLearn::describe (const Mapping& mapping, const juce::AudioProcessorValueTreeState& tree)
{
    const auto* parameter = tree.getParameter (mapping.param);
    const auto name = parameter != nullptr ? parameter->getName (40) : mapping.param;
    // Key 330 bound to a cutoff parameter reads "CC 74 (ch 3)", then the arrow and the name cut to
    // 40 characters.
    return "CC " + juce::String (mapping.cc) + " (ch " + juce::String (mapping.channel) + ") " + files::Utf8Literal ("\xe2\x86\x92") + " " + name;
}

void MidiLearn::setStatus (const juce::String& text)
{
    status = text;
    // statusTime records, on the millisecond counter, when the status was set.
    statusTime = juce::Time::getMillisecondCounter();
}

bool MidiLearn::endsSubBlock (const juce::uint8* data, int numBytes) const noexcept
{
    if (! isController (data, numBytes))
        return false;

    // While a target waits, every control change splits the block so handleController sees it at
    // its own sample position and captures its key.
    if (learning.load (std::memory_order_acquire) && pendingParameter.load (std::memory_order_acquire) >= 0)
        return true;

    // Otherwise only bound controllers split; isController has already limited the key to 0 to
    // 2047.
    return lookup[static_cast<std::size_t> (keyOfEvent (data))].load (std::memory_order_acquire) >= 0;
}

bool MidiLearn::endsSubBlock (const juce::MidiMessage& message) const noexcept
{
    return endsSubBlock (message.getRawData(), message.getRawDataSize());
}

void MidiLearn::handleController (const juce::MidiMessage& message) noexcept
{
    handleController (message.getRawData(), message.getRawDataSize());
}

void MidiLearn::handleController (const juce::uint8* data, int numBytes) noexcept
{
    if (! isController (data, numBytes))
        return;

    const auto key = keyOfEvent (data);

    // Capturing instead of applying means the controller being learned does not also move its
    // previous binding; a second event before the timer tick overwrites the first key.
    if (learning.load (std::memory_order_acquire) && pendingParameter.load (std::memory_order_acquire) >= 0)
    {
        pendingKey.store (key, std::memory_order_release);
        return;
    }

    const auto index = lookup[static_cast<std::size_t> (key)].load (std::memory_order_acquire);
    // -1 means unbound; the size test keeps a stale index from reaching past the vectors.
    if (index < 0 || static_cast<std::size_t> (index) >= parameters.size())
        return;

    const auto i = static_cast<std::size_t> (index);
    // Controller values 0 to 127 map onto 0 to 1: 64 gives about 0.504, 127 gives exactly 1.
    const auto v = static_cast<float> (data[2]) / 127.0f;

    // A controller repeating a value that the parameter already holds sends the host nothing.
    if (! wouldChange (i, v))
        return;

    // The previous mark is restored rather than cleared, so a call nested inside another setting
    // keeps the outer one's mark.
    const auto wasSetting = settingOwnParameter;
    settingOwnParameter = true;
    parameters[i]->setValueNotifyingHost (v);
    settingOwnParameter = wasSetting;
}

bool MidiLearn::wouldChange (std::size_t i, float v) const noexcept
{
    auto* parameter = parameters[i];

    switch (kinds[i])
    {
        case Kind::exactFloat:
        case Kind::plainFloat:
        {
            const auto& ranged = static_cast<const juce::RangedAudioParameter&> (*parameter);
            // Compares plain values: the controller's value mapped through the range against what
            // the parameter now holds.
            const auto target = ranged.convertFrom0to1 (v);
            float current;
            if (rawValues[i] != nullptr)
                current = rawValues[i]->load();
            else if (kinds[i] == Kind::exactFloat)
                current = static_cast<const params::ExactFloat&> (ranged).plain.load();
            else
                current = static_cast<const juce::AudioParameterFloat&> (ranged).get();
            // Exact comparison: any difference in the plain value counts as a change.
            return target != current;
        }

        case Kind::whole:
        {
            const auto& ranged = static_cast<const juce::RangedAudioParameter&> (*parameter);
            // Compares rounded indexes: on a three-choice parameter, 0.4 and 0.6 map to 0.8 and
            // 1.2, both index 1, so moving between them changes nothing.
            return juce::roundToInt (ranged.convertFrom0to1 (v)) != juce::roundToInt (ranged.convertFrom0to1 (ranged.getValue()));
        }

        case Kind::onOff:
            // A bool changes only when the value crosses 0.5: controller 63 (0.496) is off and 64
            // (0.504) is on.
            return (parameter->getValue() >= 0.5f) != (v >= 0.5f);

        case Kind::otherRanged:
        case Kind::notRanged:
            break;
    }
    // Other ranged and non-ranged parameters always count as changed.
    return true;
}
}
