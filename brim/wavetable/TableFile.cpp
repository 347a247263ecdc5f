// The wavetable file: writer, metadata reader and table reader.
#include "brim/files/Listing.h"
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/files/Writing.h"
#include "brim/presets/Numbers.h"
#include "brim/presets/XmlAttributes.h"
#include "brim/presets/XmlReader.h"
#include "brim/wavetable/AudioImport.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace brim::wavetable
{
namespace
{
constexpr int cycle = Wavetable::cycleLength;
constexpr int frameBytes = cycle * static_cast<int> (sizeof (float));

// The metadata element's name; matched ignoring case when read.
const char* const metadataTag = "BrimworthWavetable";

// A metadata chunk this large is not ours. A table's texts come from a file
// (another program's, up to 64 KiB of them) or from the player, and JUCE's
// writer writes each character beyond ASCII as a reference of up to ten
// bytes: a table read from a chunk of 64 KiB is written in up to some 600 KiB.
// A save that would write more is refused, so that every table file saved
// here reads back with its texts.
constexpr std::uint32_t largestMetadata = 1 << 20;

// The verification reads at most what an audio import would decode.
constexpr std::uint32_t largestData = static_cast<std::uint32_t> (maxImportSamples) * sizeof (float);

const char* const knownAttributes[] { "version", "name", "author", "comment", "era", "frames", "pitchOffset",
                                      "family", "prepared", "builtIn", "builtInIndex", "fingerprint" };

bool isKnownAttribute (const juce::String& name)
{
    return std::any_of (std::begin (knownAttributes), std::end (knownAttributes),
                        [&name] (const char* known) { return name == known; });
}

// Walks the chunks of a RIFF/WAVE file, tolerating lies: a size that cannot
// be read counts as 0, and a chunk whose end lies past the file ends the walk.
class ChunkWalker
{
public:
    explicit ChunkWalker (const juce::MemoryBlock& bytes) : in (bytes, false)
    {
        char header[12];
        valid = in.read (header, 12) == 12
                && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0;
    }

    // Finds the next chunk with the given id, skipping others (and, when
    // given, those of that id whose size is not below sizeLimit).
    bool find (const char* id, std::uint32_t& size, std::uint32_t sizeLimit = 0)
    {
        while (valid && in.getPosition() < in.getTotalLength())
        {
            char chunkId[4];
            if (in.read (chunkId, 4) != 4)
                return false;

            unsigned char sizeBytes[4];
            size = in.read (sizeBytes, 4) == 4 ? juce::ByteOrder::littleEndianInt (sizeBytes) : 0;

            if (std::memcmp (chunkId, id, 4) == 0 && (sizeLimit == 0 || size < sizeLimit))
                return true;

            const auto next = in.getPosition() + static_cast<juce::int64> (size) + (size & 1);
            if (next > in.getTotalLength() || ! in.setPosition (next))
                return false;
        }
        return false;
    }

    // Reads up to size bytes of the chunk just found; returns the count read.
    std::size_t readBody (juce::MemoryBlock& body, std::uint32_t size)
    {
        // Never allocate more than the file could hold.
        const auto available = static_cast<std::uint64_t> (std::max<juce::int64> (0, in.getTotalLength() - in.getPosition()));
        body.setSize (static_cast<std::size_t> (std::min<std::uint64_t> (size, available)));
        const int got = body.getSize() > 0 ? in.read (body.getData(), static_cast<int> (body.getSize())) : 0;
        return static_cast<std::size_t> (std::max (got, 0));
    }

private:
    juce::MemoryInputStream in;
    bool valid = false;
};

void appendChunk (juce::MemoryOutputStream& out, const char* id, const void* body, std::size_t size)
{
    out.write (id, 4);
    out.writeInt (static_cast<int> (size));
    out.write (body, size);
    if (size % 2 != 0)
        out.writeByte (0);
}

juce::String changedNotice (const juce::File& file)
{
    return "\"" + file.getFileName() + "\" has been changed since it was saved (its samples no longer match the "
           "fingerprint it was written with), so its samples are loaded as audio.";
}

void copyMetadata (TableRead& read)
{
    auto& frames = read.frames;
    const auto& info = read.info;
    frames.pitchOffset = info.pitchOffset;
    frames.family = info.family;
    frames.author = info.author;
    frames.comment = info.comment;
    frames.details = info.details;
    if (info.name.isNotEmpty())
        frames.name = info.name;
}

// What the "data" chunk holds: its body when it is whole and no larger than
// an import could take.
enum class DataChunk
{
    whole,
    tooLong,   // whole, but more samples than an import takes
    damaged    // missing, cut short, or no RIFF/WAVE file
};

DataChunk readDataChunk (const juce::MemoryBlock& bytes, juce::MemoryBlock& body)
{
    ChunkWalker walker (bytes);
    std::uint32_t size = 0;
    if (! walker.find ("data", size))
        return DataChunk::damaged;
    if (size > largestData)
        return walker.readBody (body, size) == size ? DataChunk::tooLong : DataChunk::damaged;
    return walker.readBody (body, size) == size && body.getSize() == size ? DataChunk::whole : DataChunk::damaged;
}

std::int16_t toSixteenBit (float f)
{
    // Files of other programs may hold anything: out-of-range values are
    // clamped, and what is not a number is silence.
    const float scaled = f * 32767.0f;
    if (std::isnan (scaled))
        return 0;
    return static_cast<std::int16_t> (std::clamp (std::nearbyint (static_cast<double> (scaled)), -32768.0, 32767.0));
}
}

bool isBuiltInReferenceKey (const juce::String& key)
{
    return key.equalsIgnoreCase ("builtIn") || key.equalsIgnoreCase ("builtInIndex");
}

juce::StringPairArray detailsOf (const juce::XmlElement& element, bool (*skip) (const juce::String& name))
{
    juce::StringPairArray details;
    int looked = 0;
    for (const auto& attribute : presets::attributesOf (element))
    {
        if (++looked > mostDetailAttributes)
            break;
        const auto& name = attribute.name.toString();
        if (! skip (name))
            details.set (name, attribute.value);
    }
    return details;
}

juce::String fingerprintOf (const void* bytes, std::size_t count)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*> (bytes);
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ p[i]) * 0x100000001b3ull;

    char text[17];
    std::snprintf (text, sizeof (text), "%016llx", static_cast<unsigned long long> (hash));
    return juce::String ("fnv1a64-") + juce::String (text);
}

juce::Result writeTableFile (const juce::File& file, const WavetableFrames& frames, const TableInfo& info)
{
    if (frames.frames < 1 || ! frames.isFull())
        return juce::Result::fail ("There's no table to save.");

    const auto sampleCount = static_cast<std::size_t> (frames.frames) * cycle;
    juce::MemoryOutputStream data (sampleCount * sizeof (float));
    for (std::size_t i = 0; i < sampleCount; ++i)
        data.writeFloat (frames.usesPrepared() ? frames.prepared[i] : static_cast<float> (frames.samples[i]) / 32767.0f);

    juce::XmlElement element (metadataTag);
    element.setAttribute ("version", 2);
    element.setAttribute ("name", info.name.isNotEmpty() ? info.name : frames.name);
    element.setAttribute ("author", info.author.isNotEmpty() ? info.author : frames.author);
    element.setAttribute ("comment", info.comment.isNotEmpty() ? info.comment : frames.comment);
    element.setAttribute ("era", static_cast<double> (info.era));  // -1 is written "-1.0"
    element.setAttribute ("frames", frames.frames);
    element.setAttribute ("pitchOffset", frames.pitchOffset);
    element.setAttribute ("family", frames.family);
    element.setAttribute ("prepared", frames.usesPrepared() ? 1 : 0);
    if (info.builtIn.isNotEmpty())
    {
        element.setAttribute ("builtIn", info.builtIn);
        element.setAttribute ("builtInIndex", info.builtInIndex);
    }
    element.setAttribute ("fingerprint", fingerprintOf (data.getData(), data.getDataSize()));

    // A key that is already an attribute is left out, and so is one that is no
    // XML name: it would make the whole element unreadable. Only the record
    // names a built-in table; details that claim one are left out too.
    for (const auto* pairs : { &frames.details, &info.details })
        for (int i = 0; i < pairs->size(); ++i)
        {
            const auto key = pairs->getAllKeys()[i];
            if (! element.hasAttribute (key) && ! isBuiltInReferenceKey (key) && juce::XmlElement::isValidXmlName (key))
                element.setAttribute (key, pairs->getAllValues()[i]);
        }

    const auto text = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    if (text.getNumBytesAsUTF8() + 1 > largestMetadata)
        return juce::Result::fail ("The table's name, author, comment and details are too long to save ("
                                   + juce::File::descriptionOfSizeInBytes (static_cast<juce::int64> (text.getNumBytesAsUTF8()))
                                   + " as written, at most " + juce::File::descriptionOfSizeInBytes (largestMetadata) + ").");

    static constexpr unsigned char format[16] { 3, 0, 1, 0, 0x80, 0xbb, 0, 0, 0x00, 0xee, 0x02, 0, 4, 0, 32, 0 };
    static constexpr char frameLength[] = "<!>2048 00000000 Brimworth wavetable";  // with its zero byte

    juce::MemoryOutputStream chunks;
    chunks.write ("WAVE", 4);
    appendChunk (chunks, "fmt ", format, sizeof (format));
    appendChunk (chunks, "clm ", frameLength, sizeof (frameLength));
    appendChunk (chunks, "brtb", text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    appendChunk (chunks, "data", data.getData(), data.getDataSize());

    juce::MemoryOutputStream whole (chunks.getDataSize() + 8);
    whole.write ("RIFF", 4);
    whole.writeInt (static_cast<int> (chunks.getDataSize()));
    whole.write (chunks.getData(), chunks.getDataSize());

    // Through a link, into the file it names. Its folder is made where it is
    // missing, but not under the name the framework made of one that is no
    // text: that folder is there, by its own name.
    auto written = juce::Result::ok();
    if (const auto why = files::whyNotTextName (file); why.isNotEmpty())
        written = juce::Result::fail (why);
    else if (written = file.getParentDirectory().createDirectory(); written.failed())
        written = juce::Result::fail ("its folder cannot be made (" + written.getErrorMessage() + ")");
    else
        written = files::replaceContents (file, whole.getData(), whole.getDataSize());
    if (written.failed())
    {
        files::reportNotWritten ("wavetable file", file, written.getErrorMessage());
        return juce::Result::fail ("Couldn't write " + file.getFullPathName() + ": " + written.getErrorMessage() + ".");
    }
    return juce::Result::ok();
}

namespace
{
// A whole number attribute, clamped to the int range; one that is absent or
// holds no whole number gives `whenAbsent`.
int wholeAttribute (const juce::XmlElement& element, const char* name, int whenAbsent)
{
    const auto value = presets::readWholeNumber (element.getStringAttribute (name));
    if (! element.hasAttribute (name) || ! value)
        return whenAbsent;
    return static_cast<int> (std::clamp<juce::int64> (*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The era saved with a table; -1 (none) when absent or not a float.
float eraOf (const juce::XmlElement& element)
{
    const auto era = presets::readNumber (element.getStringAttribute ("era")).value_or (-1.0);
    return std::abs (era) <= static_cast<double> (std::numeric_limits<float>::max()) ? static_cast<float> (era) : -1.0f;
}
}

namespace
{
TableInfo infoOf (const juce::MemoryBlock& file)
{
    ChunkWalker walker (file);
    std::uint32_t size = 0;
    if (! walker.find ("brtb", size, largestMetadata))
        return {};

    juce::MemoryBlock body;
    const auto got = walker.readBody (body, size);
    const auto* bytes = static_cast<const char*> (body.getData());
    const auto length = static_cast<int> (std::find (bytes, bytes + got, 0) - bytes);
    if (length == 0)
        return {};

    // A table file may come from anyone: text the strict reader refuses is
    // not metadata.
    const auto element = presets::parseXml (std::string_view (bytes, static_cast<std::size_t> (length)));
    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (metadataTag))
        return {};

    TableInfo info;
    info.name = element->getStringAttribute ("name");
    info.author = element->getStringAttribute ("author");
    info.comment = element->getStringAttribute ("comment");
    info.era = eraOf (*element);
    info.version = wholeAttribute (*element, "version", 1);
    if (info.version > 1)
    {
        info.pitchOffset = wholeAttribute (*element, "pitchOffset", 0);
        info.family = element->getStringAttribute ("family");
        info.prepared = wholeAttribute (*element, "prepared", 0) == 1;
        info.builtIn = element->getStringAttribute ("builtIn");
        info.builtInIndex = wholeAttribute (*element, "builtInIndex", -1);
        info.fingerprint = element->getStringAttribute ("fingerprint");
    }
    info.details = detailsOf (*element, [] (const juce::String& name) { return isKnownAttribute (name) || isBuiltInReferenceKey (name); });
    return info;
}
}

TableInfo readTableInfo (const juce::File& file)
{
    const auto reading = files::readWhole (file, largestTableFile);
    if (reading.refused())
        files::reportRefusal ("wavetable file", file, reading.why);
    return reading.wasRead() ? infoOf (reading.bytes) : TableInfo();
}

juce::Result readTable (const juce::File& file, TableRead& read, int maxFrames)
{
    // The file is read once, whole, and only when it is a file no larger than
    // any audio file an import takes.
    const auto reading = files::readWhole (file, largestTableFile);
    if (reading.refused())
    {
        files::reportRefusal ("wavetable file", file, reading.why);
        return juce::Result::fail ("\"" + file.getFileName() + "\" can't be read: " + reading.why + ".");
    }
    const auto& bytes = reading.bytes;

    TableRead result;
    result.info = infoOf (bytes);
    const auto& info = result.info;

    // Any file that is not an intact table of ours is read as audio; the
    // caller's record changes only when that succeeds.
    const auto decodeAsAudio = [&]
    {
        result.kind = TableRead::decodedAudio;
        const auto imported = reading.wasRead() ? readWavetableData (bytes, file, result.frames, maxFrames)
                                                : readWavetableFile (file, result.frames, maxFrames);
        if (imported.failed())
            return imported;
        copyMetadata (result);
        read = std::move (result);
        return imported;
    };

    if (info.version > 1 && info.fingerprint.isNotEmpty())
    {
        juce::MemoryBlock body;
        const auto data = readDataChunk (bytes, body);
        const bool valid = data == DataChunk::whole
                           && body.getSize() % frameBytes == 0 && body.getSize() >= static_cast<std::size_t> (frameBytes)
                           && fingerprintOf (body.getData(), body.getSize()) == info.fingerprint;

        if (data == DataChunk::tooLong)
        {
            // Intact or not, more frames than an import reads: the import
            // says so, and so does the line.
            const auto imported = decodeAsAudio();
            if (imported.failed())
                files::reportLine ("Brimworth: \"" + file.getFileName() + "\" was not loaded: " + imported.getErrorMessage());
            return imported;
        }

        if (! valid)
        {
            result.notice = changedNotice (file);
            files::reportLine ("Brimworth: " + result.notice);
        }
        else
        {
            const auto n = static_cast<int> (body.getSize() / frameBytes);
            const auto kept = std::clamp (maxFrames, 1, maxTableFrames);
            if (n > kept)
            {
                result.notice = "\"" + file.getFileName() + "\" has " + juce::String (n) + " frames; this instrument keeps "
                                + juce::String (kept) + ", so it is thinned out evenly.";
                return decodeAsAudio();
            }

            const auto& builtIns = getWavetables();
            const bool reference = info.builtIn.isNotEmpty() && info.builtInIndex != userTableIndex
                                   && info.builtInIndex >= 0 && info.builtInIndex < static_cast<int> (builtIns.size())
                                   && builtIns[static_cast<std::size_t> (info.builtInIndex)].name == info.builtIn;
            if (reference)
            {
                result.kind = TableRead::builtInReference;
                result.builtInIndex = info.builtInIndex;
            }
            else
            {
                auto& frames = result.frames;
                frames.name = file.getFileNameWithoutExtension();
                frames.frames = n;
                const auto count = static_cast<std::size_t> (n) * cycle;
                const auto* bytes = static_cast<const char*> (body.getData());
                const auto sampleAt = [bytes] (std::size_t i)
                {
                    return std::bit_cast<float> (juce::ByteOrder::littleEndianInt (bytes + i * sizeof (float)));
                };
                if (info.prepared)
                {
                    result.kind = TableRead::preparedFrames;
                    frames.prepared.resize (count);
                    for (std::size_t i = 0; i < count; ++i)
                        frames.prepared[i] = sampleAt (i);
                }
                else
                {
                    result.kind = TableRead::sixteenBitFrames;
                    frames.samples.resize (count);
                    for (std::size_t i = 0; i < count; ++i)
                        frames.samples[i] = toSixteenBit (sampleAt (i));
                }
            }
            copyMetadata (result);
            read = std::move (result);
            return juce::Result::ok();
        }
    }

    // The player picked the file: a refusal is said, as every refusal is.
    const auto imported = decodeAsAudio();
    if (imported.failed())
        files::reportLine ("Brimworth: \"" + file.getFileName() + "\" was not loaded: " + imported.getErrorMessage());
    return imported;
}

WavetableFrames preparedFramesOf (const Wavetable& table)
{
    WavetableFrames frames;
    frames.name = table.name;
    frames.pitchOffset = table.pitchOffset;
    frames.family = table.family;
    frames.frames = std::min (table.frames, maxTableFrames);
    frames.prepared.reserve (static_cast<std::size_t> (frames.frames) * cycle);
    for (int f = 0; f < frames.frames; ++f)
        frames.prepared.insert (frames.prepared.end(), table.level (f, 0), table.level (f, 0) + cycle);
    return frames;
}
}
