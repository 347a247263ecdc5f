#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace brim::presets
{
class XmlBudget;
}

namespace brim::files
{
// The standalone window's audio and MIDI device setup as
// juce::AudioDeviceManager::createStateXml writes it, which the window keeps
// in its settings and hands back to AudioDeviceManager::initialise as it
// opens: nothing at all (no device was ever chosen), or one "DEVICESETUP"
// element holding the names of the device type, the devices and the MIDI
// output, the sample rate and buffer size, a channel list for each direction,
// and one "MIDIINPUT" child (a name and an identifier) per MIDI input that
// was switched on.
//
// JUCE reads each channel list with BigInteger::parseString, which shifts the
// whole number read so far for every digit: the time grows with the square of
// the length (a million digits held the window back for some 20 seconds, 60
// million for about a day). And it copies the setup and every input it lists
// into lists of its own: a million and a half inputs took 900 MB. So both
// are bounded here by what a machine can have, far from where either costs.
//
// A channel list is binary digits, one per channel of the device up to the
// last one switched on. JUCE's own ALSA device offers 256 channels at most;
// the largest interfaces elsewhere (MADI and network audio cards) have a few
// hundred. 1024 digits leave room for any of them and read in microseconds.
inline constexpr int mostChannelDigits = 1024;

// JUCE lists each input switched on, and keeps listing one that was unplugged
// since. A studio's several multi-port interfaces come to a few dozen inputs;
// 1024 leave room for years of devices plugged in and out, and are read at
// once.
inline constexpr int mostMidiInputs = 1024;

// The device setup is the one text JUCE's own XML parser reads: the holder
// hands the value to it (PropertySet::getXmlValue) as JUCE's one-line writer
// wrote it again from what the strict reader read. That parser builds each
// attribute value a piece at a time, going over the whole value so far for
// each escape, and JUCE writes every character beyond ASCII as one: a value
// of many costs the square of its length. A setup's values are names and
// numbers, a few dozen characters; 1024 bytes of each, and 256 KiB in all,
// leave room for any and cost that parser microseconds.
inline constexpr std::size_t longestSetupValue = 1024;
inline constexpr std::size_t longestSetup = std::size_t { 256 } << 10;

// Why the text is not a device setup in that form, in words ("its output
// channel list ..."); empty when it is. Only what would cost JUCE dear is
// refused (with what the strict reader refuses, see XmlReader.h): everything
// else JUCE reads as it likes or ignores, and a later JUCE may write more of
// it. The sample rate, the buffer size and the names may hold any text of
// their length: JUCE reads them as a number or a name, uses only a rate and
// a size the device offers and only devices that exist, and falls back to
// the device's defaults otherwise; an attribute or an element it does not
// know it never reads. `budget`, when given, is the settings file's (see
// ValueForm).
juce::String audioSetupFault (const juce::String& text, presets::XmlBudget* budget = nullptr);
}
