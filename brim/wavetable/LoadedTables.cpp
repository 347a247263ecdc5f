#include "brim/wavetable/LoadedTables.h"
#include "brim/files/Report.h"

#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"
#include "brim/presets/Numbers.h"
#include "brim/presets/XmlReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace brim::wavetable
{
namespace
{
constexpr std::size_t frameLength = static_cast<std::size_t> (WavetableFrames::frameLength);
constexpr std::size_t sixteenBitFrameBytes = frameLength * 2;
constexpr std::size_t preparedFrameBytes = frameLength * 4;

const juce::Identifier nameKey { "name" };
const juce::Identifier framesKey { "frames" };
const juce::Identifier dataKey { "data" };
const juce::Identifier formatKey { "format" };
const juce::Identifier pitchOffsetKey { "pitchOffset" };
const juce::Identifier familyKey { "family" };
const juce::Identifier authorKey { "author" };
const juce::Identifier commentKey { "comment" };
const juce::Identifier detailsKey { "details" };
const juce::String preparedFormat { "prepared" };

// A property as a whole number. Text (as a state read back from XML holds)
// and numbers are both accepted; anything beyond the int range is clamped
// rather than left to overflow, and what is no whole number counts as absent.
int wholeNumber (const juce::var& value, int whenAbsent)
{
    const auto v = presets::readWholeNumber (value);
    if (! v)
        return whenAbsent;
    return static_cast<int> (std::clamp<juce::int64> (*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The store in use as bytes, little-endian, in the framework's memory-block
// text encoding.
juce::String encodeStore (const WavetableFrames& frames)
{
    juce::MemoryBlock block;

    if (frames.usesPrepared())
    {
        block.setSize (frames.prepared.size() * 4);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (const auto value : frames.prepared)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &value, sizeof (bits));
            for (int b = 0; b < 4; ++b)
                *bytes++ = static_cast<juce::uint8> (bits >> (8 * b));
        }
    }
    else
    {
        block.setSize (frames.samples.size() * 2);
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (const auto sample : frames.samples)
        {
            const auto bits = static_cast<juce::uint16> (sample);
            *bytes++ = static_cast<juce::uint8> (bits);
            *bytes++ = static_cast<juce::uint8> (bits >> 8);
        }
    }

    return block.toBase64Encoding();
}

// The framework's encoding decoded as its own decoder does it (six bits a
// character, lowest bits first; a character from '+' to 'z' outside its
// alphabet counts as zero, any other is skipped), but a byte at a time rather
// than a bit range at a time: a state with three 256-frame tables carries
// some four million characters.
bool decodeSixBitText (const juce::String& text, int dot, std::size_t count, juce::MemoryBlock& block)
{
    struct Alphabet
    {
        std::array<juce::uint8, 256> value {};
        std::array<bool, 256> counts {};
    };
    static const Alphabet alphabet = []
    {
        Alphabet a;
        const char* const letters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        for (int c = '+'; c <= 'z'; ++c)
            a.counts[static_cast<std::size_t> (c)] = true;
        for (int i = 0; letters[i] != 0; ++i)
            a.value[static_cast<juce::uint8> (letters[i])] = static_cast<juce::uint8> (i);
        return a;
    }();

    block.setSize (count, true);
    auto* out = static_cast<juce::uint8*> (block.getData());
    std::size_t written = 0;
    juce::uint32 pending = 0;
    int bits = 0;
    for (const char* p = text.toRawUTF8() + dot + 1; *p != 0 && written < count; ++p)
    {
        const auto c = static_cast<juce::uint8> (*p);
        if (! alphabet.counts[c])
            continue;
        pending |= static_cast<juce::uint32> (alphabet.value[c]) << bits;
        bits += 6;
        if (bits >= 8)
        {
            out[written++] = static_cast<juce::uint8> (pending);
            pending >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0 && written < count)
        out[written] = static_cast<juce::uint8> (pending);
    return true;
}

// The framework's decoder sizes the block from the count before the full stop
// without looking at what follows it: a corrupt count would make it allocate
// gigabytes (or wrap round to an impossible size), and a count larger than
// the characters carry would read the missing bytes as silence. Only a plain
// count that the characters can hold is decoded.
bool decodeStore (const juce::String& text, juce::MemoryBlock& block)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return false;

    const auto count = text.substring (0, dot);
    if (! count.containsOnly ("0123456789"))
        return false;

    const auto carried = static_cast<juce::int64> (text.length() - dot - 1) * 6 / 8;
    if (count.getLargeIntValue() > carried)
        return false;

    return decodeSixBitText (text, dot, static_cast<std::size_t> (count.getLargeIntValue()), block);
}

juce::String detailsText (const juce::StringPairArray& details)
{
    juce::XmlElement element ("details");
    const auto& keys = details.getAllKeys();
    const auto& values = details.getAllValues();

    // Only names XML can carry become attributes; a table file's details
    // always are such names. A user table never claims to be a built-in one.
    for (int i = 0; i < keys.size(); ++i)
        if (juce::XmlElement::isValidXmlName (keys[i]) && ! isBuiltInReferenceKey (keys[i]))
            element.setAttribute (keys[i], values[i]);

    if (element.getNumAttributes() == 0)
        return {};

    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
}

LoadedTables::LoadedTables (juce::AudioProcessorValueTreeState& parameterTree, Config configuration,
                            MillisecondSource millisecondSource)
    : config (std::move (configuration)),
      tree (parameterTree),
      now (millisecondSource ? std::move (millisecondSource) : MillisecondSource (&juce::Time::getMillisecondCounter)),
      owners (static_cast<std::size_t> (juce::jmax (0, config.slots))),
      slotFrames (static_cast<std::size_t> (juce::jmax (0, config.slots))),
      published (std::make_unique<std::atomic<const Wavetable*>[]> (static_cast<std::size_t> (juce::jmax (0, config.slots)))),
      builtInUser (&getWavetables()[static_cast<std::size_t> (userTableIndex)])
{
    for (int slot = 0; slot < config.slots; ++slot)
        published[static_cast<std::size_t> (slot)].store (builtInUser, std::memory_order_release);
}

LoadedTables::~LoadedTables()
{
    stopTimer();
}

//==============================================================================
int LoadedTables::tableIndexOf (float tableValue) noexcept
{
    constexpr int last = builtinTableCount - 1;

    if (! (tableValue > 0.0f))     // NaN too
        return 0;
    if (tableValue >= static_cast<float> (last))
        return last;
    return juce::roundToInt (tableValue);
}

const Wavetable* LoadedTables::publishedTable (int slot) const noexcept
{
    if (! isSlot (slot))
        return builtInUser;
    return published[static_cast<std::size_t> (slot)].load (std::memory_order_acquire);
}

const Wavetable& LoadedTables::tableFor (int slot, float tableValue) const noexcept
{
    const int index = tableIndexOf (tableValue);
    if (index == userTableIndex)
        return *publishedTable (slot);
    return getWavetables()[static_cast<std::size_t> (index)];
}

//==============================================================================
void LoadedTables::set (int slot, const WavetableFrames& frames, bool writeState)
{
    // A slot out of range has nowhere to go; writing it would corrupt memory.
    if (! isSlot (slot))
        return;

    auto table = buildWavetable (frames);
    if (table == nullptr)
        return;

    const auto s = static_cast<std::size_t> (slot);
    published[s].store (table.get(), std::memory_order_release);
    auto previous = std::exchange (owners[s], std::move (table));
    retire (std::move (previous));

    slotFrames[s] = frames;
    generation.fetch_add (1, std::memory_order_acq_rel);

    if (writeState)
        writeStateChild (slot);
}

void LoadedTables::writeStateChild (int slot)
{
    auto state = tree.state;
    if (! state.isValid())
        return;

    auto node = state.getChildWithName (config.stateType);
    if (! node.isValid())
    {
        node = juce::ValueTree (config.stateType);
        state.appendChild (node, nullptr);
    }

    const juce::Identifier slotId (config.slotKey);

    // Whatever its type, any child that claims this slot goes: exactly one
    // child per slot remains, the newest, last.
    for (int i = node.getNumChildren(); --i >= 0;)
        if (wholeNumber (node.getChild (i).getProperty (slotId), -1) == slot)
            node.removeChild (i, nullptr);

    const auto& frames = slotFrames[static_cast<std::size_t> (slot)];
    juce::ValueTree child (config.childType);
    child.setProperty (slotId, slot, nullptr);
    child.setProperty (nameKey, frames.name, nullptr);
    child.setProperty (framesKey, frames.frames, nullptr);
    child.setProperty (dataKey, encodeStore (frames), nullptr);

    if (frames.usesPrepared())
        child.setProperty (formatKey, preparedFormat, nullptr);
    if (frames.pitchOffset != 0)
        child.setProperty (pitchOffsetKey, frames.pitchOffset, nullptr);
    if (frames.family.isNotEmpty())
        child.setProperty (familyKey, frames.family, nullptr);
    if (frames.author.isNotEmpty())
        child.setProperty (authorKey, frames.author, nullptr);
    if (frames.comment.isNotEmpty())
        child.setProperty (commentKey, frames.comment, nullptr);

    const auto details = detailsText (frames.details);
    if (details.isNotEmpty())
        child.setProperty (detailsKey, details, nullptr);

    node.appendChild (child, nullptr);
}

bool LoadedTables::fromTree (const juce::ValueTree& child, WavetableFrames& out, presets::XmlBudget* budget) const
{
    out.name = child.getProperty (nameKey).toString();
    out.frames = juce::jlimit (0, juce::jmax (0, config.maxFrames), wholeNumber (child.getProperty (framesKey), 0));
    if (out.frames == 0)
        return false;

    juce::MemoryBlock block;
    if (! decodeStore (child.getProperty (dataKey).toString(), block))
        return false;

    const auto frameCount = static_cast<std::size_t> (out.frames);
    if (block.getSize() < frameCount * sixteenBitFrameBytes)
        return false;

    out.pitchOffset = wholeNumber (child.getProperty (pitchOffsetKey), 0);
    out.family = child.getProperty (familyKey).toString();
    out.author = child.getProperty (authorKey).toString();
    out.comment = child.getProperty (commentKey).toString();

    // A details text that is not XML, or that the parser could not read
    // safely, is dropped; the table is still good. Only the element's own
    // attributes are wanted, so what it encloses is never parsed: a hostile
    // state could nest elements deep enough to exhaust the stack of a full
    // parse.
    // Details that name a built-in table (a crafted state or preset) are
    // dropped: saved to a file they would turn this table into that built-in.
    if (const auto details = presets::parseXml (child.getProperty (detailsKey).toString(), presets::XmlScope::outerElementOnly, nullptr, budget))
        out.details.addArray (detailsOf (*details, isBuiltInReferenceKey));

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto count = frameCount * frameLength;

    if (child.getProperty (formatKey).toString() == preparedFormat)
    {
        if (block.getSize() < frameCount * preparedFrameBytes)
            return false;

        out.prepared.assign (count, 0.0f);
        for (std::size_t i = 0; i < count; ++i, bytes += 4)
        {
            const auto bits = static_cast<juce::uint32> (bytes[0]) | (static_cast<juce::uint32> (bytes[1]) << 8)
                            | (static_cast<juce::uint32> (bytes[2]) << 16) | (static_cast<juce::uint32> (bytes[3]) << 24);
            std::memcpy (&out.prepared[i], &bits, sizeof (bits));
        }
    }
    else
    {
        out.samples.assign (count, 0);
        for (std::size_t i = 0; i < count; ++i, bytes += 2)
            out.samples[i] = static_cast<std::int16_t> (static_cast<juce::uint16> (bytes[0] | (bytes[1] << 8)));
    }

    return true;
}

//==============================================================================
void LoadedTables::retire (std::unique_ptr<Wavetable> table)
{
    if (table == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    retired.emplace_back (std::move (table), now());

    // Restarting a running timer puts its next tick a full period after the
    // latest retirement.
    startTimer (retirementTickMs);
}

void LoadedTables::timerCallback()
{
    const juce::ScopedLock sl (lock);
    const juce::uint32 time = now();

    // Unsigned arithmetic keeps ages right across the counter's wrap.
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [time] (const auto& entry) { return time - entry.second > retirementAgeMs; }),
                   retired.end());

    if (retired.empty())
        stopTimer();
}

int LoadedTables::retiredCount() const
{
    const juce::ScopedLock sl (lock);
    return static_cast<int> (retired.size());
}

//==============================================================================
void LoadedTables::resetSlot (int slot)
{
    if (! hasUserTable (slot))
        return;

    const auto s = static_cast<std::size_t> (slot);
    published[s].store (builtInUser, std::memory_order_release);
    retire (std::move (owners[s]));
    generation.fetch_add (1, std::memory_order_acq_rel);
}

std::vector<std::optional<LoadedTables::Readable>> LoadedTables::lastReadableOf (const juce::ValueTree& parent, const SlotOf& slotOf,
                                                                                const std::function<void (int slot)>& unreadable,
                                                                                presets::XmlBudget* budget) const
{
    std::vector<std::optional<Readable>> found (static_cast<std::size_t> (config.slots));
    int slotsLeft = config.slots;
    for (int i = parent.getNumChildren(); --i >= 0 && slotsLeft > 0;)
    {
        const auto entry = parent.getChild (i);
        const int slot = slotOf (entry);
        if (! isSlot (slot) || found[static_cast<std::size_t> (slot)].has_value())
            continue;

        Readable readable { i, {} };
        if (! fromTree (entry, readable.frames, budget))
        {
            unreadable (slot);
            continue;
        }
        found[static_cast<std::size_t> (slot)] = std::move (readable);
        --slotsLeft;
    }
    return found;
}

void LoadedTables::restoreFromState (presets::XmlBudget* budget)
{
    const juce::Identifier slotId (config.slotKey);
    auto node = tree.state.getChildWithName (config.stateType);
    const auto slotOf = [&] (const juce::ValueTree& child) { return wholeNumber (child.getProperty (slotId), -1); };
    auto tables = lastReadableOf (
        node, slotOf,
        [] (int slot)
        {
            files::reportLine ("Brimworth: the user table of slot " + juce::String (slot + 1)
                               + " in the state was not restored: its frames do not read");
        },
        budget);

    for (int i = node.getNumChildren(); --i >= 0;)
        if (const int slot = slotOf (node.getChild (i)); isSlot (slot))
            if (const auto& winner = tables[static_cast<std::size_t> (slot)]; winner.has_value() && i < winner->index)
                node.removeChild (i, nullptr);

    for (int slot = 0; slot < config.slots; ++slot)
    {
        // The state already holds the child: it is not written again.
        if (auto& table = tables[static_cast<std::size_t> (slot)])
            set (slot, table->frames, false);
        else
            resetSlot (slot);
        tables[static_cast<std::size_t> (slot)].reset();
    }
}

bool LoadedTables::hasUserTable (int slot) const
{
    return isSlot (slot) && owners[static_cast<std::size_t> (slot)] != nullptr;
}

const WavetableFrames& LoadedTables::framesOf (int slot) const
{
    static const WavetableFrames none;
    return isSlot (slot) ? slotFrames[static_cast<std::size_t> (slot)] : none;
}
}
