// Audio files as wavetable frames.
#include "brim/files/Reading.h"
#include "brim/files/Report.h"
#include "brim/wavetable/AudioImport.h"
#include "brim/wavetable/ParallelFor.h"
#include "brim/wavetable/Spectrum.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace brim::wavetable
{
namespace
{
constexpr int cycle = Wavetable::cycleLength;
constexpr int shortestCycle = 16;
constexpr int textScanBytes = 65536;

// The frame length another wavetable tool (or our own writer) left in the
// file: the number after "<!>" in the first such "clm " text of the first
// 64 KiB; 0 when there is none.
long long frameLengthText (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const int got = static_cast<int> (std::min<std::size_t> (file.getSize(), textScanBytes));
    if (got < 13)
        return 0;

    for (int j = 0; j <= got - 13; ++j)
    {
        if (std::memcmp (bytes + j, "clm ", 4) != 0)
            continue;

        // The text follows the chunk size; it ends at a zero byte, after 32
        // bytes or at the end of what was read.
        const int start = j + 8;
        const int end = std::min (start + 32, got);
        int stop = start;
        while (stop < end && bytes[stop] != 0)
            ++stop;
        const std::string text (bytes + start, bytes + stop);
        if (text.rfind ("<!>", 0) != 0)
            continue;

        std::size_t p = 3;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        bool negative = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            negative = text[p++] == '-';

        // Saturates: any number past the longest file is as good as absurd.
        long long value = 0;
        for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
            value = std::min (value * 10 + (text[p] - '0'), static_cast<long long> (std::numeric_limits<int>::max()));
        return negative ? -value : value;
    }
    return 0;
}

// The bytes as the framework's WAV reader reads them: a read past the end
// gives what it could and a value of 0, a position set past the end stops
// at the end.
struct WavWalk
{
    const std::uint8_t* data;
    std::uint64_t size, position = 0;

    std::uint64_t take (int count)
    {
        const auto got = std::min<std::uint64_t> (static_cast<std::uint64_t> (count), size - position);
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < got; ++i)
            value |= static_cast<std::uint64_t> (data[position + i]) << (8 * i);
        position += got;
        return got == static_cast<std::uint64_t> (count) ? value : 0;
    }
    std::uint32_t word() { return static_cast<std::uint32_t> (take (4)); }
    static constexpr std::uint32_t name (const char (&text)[5])
    {
        return static_cast<std::uint32_t> (static_cast<std::uint8_t> (text[0]))
             | static_cast<std::uint32_t> (static_cast<std::uint8_t> (text[1])) << 8
             | static_cast<std::uint32_t> (static_cast<std::uint8_t> (text[2])) << 16
             | static_cast<std::uint32_t> (static_cast<std::uint8_t> (text[3])) << 24;
    }
};

// The framework's WAV reader reads a file's metadata chunks into text and
// parses the XML ones (iXML, axml) with its own parser, unchecked: a few
// hundred kilobytes of nested elements overflow the stack. The instrument
// takes a file's format and samples only, so the reader is handed a copy in
// which every chunk the reader would read as metadata is renamed to one it
// skips. The walk is the
// reader's own, step for step, so that it finds the chunks the reader finds
// and no byte of the samples is touched; a chunk of no bytes keeps its name,
// as the reader stops at an unknown empty chunk and would not have stopped
// at it. `bytes` itself when there is nothing to rename.
const juce::MemoryBlock& withFormatAndSamplesOnly (const juce::MemoryBlock& bytes, juce::MemoryBlock& copy)
{
    WavWalk in { static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize() };
    std::vector<std::uint64_t> renamed;

    const auto first = in.word();
    const bool rf64 = first == WavWalk::name ("RF64");
    std::uint64_t end = 0, dataLength = 0;
    if (rf64)
        in.position = std::min (in.position + 4, in.size);
    else if (first == WavWalk::name ("RIFF"))
    {
        const std::uint64_t length = in.word();
        end = length + in.position;
    }
    else
        return bytes;

    const auto riffStart = in.position;
    if (in.word() != WavWalk::name ("WAVE"))
        return bytes;
    if (rf64 && in.word() == WavWalk::name ("ds64"))
    {
        const auto length = in.word();
        if (length < 28)
            return bytes;
        const auto chunkEnd = in.position + length + (length & 1);
        end = in.take (8) + riffStart;
        dataLength = in.take (8);
        in.position = std::min (chunkEnd, in.size);
    }

    static constexpr std::uint32_t known[] {
        WavWalk::name ("bext"), WavWalk::name ("smpl"), WavWalk::name ("inst"), WavWalk::name ("INST"),
        WavWalk::name ("cue "), WavWalk::name ("LIST"), WavWalk::name ("axml"), WavWalk::name ("iXML"),
        WavWalk::name ("acid"), WavWalk::name ("Trkn")
    };
    while (in.position < end && in.position < in.size)
    {
        const auto at = in.position;
        const auto type = in.word();
        const auto length = in.word();
        auto chunkEnd = in.position + length + (length & 1);

        if (type == WavWalk::name ("fmt "))
        {
            // An Ogg Vorbis stream in a WAV file is read by another reader
            // from the file's start: nothing more of the walk is the reader's.
            const auto format = static_cast<std::uint16_t> (in.take (2));
            if (format == 0x674f || format == 0x6750 || format == 0x6751
                || format == 0x676f || format == 0x6770 || format == 0x6771)
                break;
        }
        else if (type == WavWalk::name ("data"))
        {
            if (rf64 && static_cast<std::int64_t> (dataLength) > 0)
                chunkEnd = in.position + dataLength + (dataLength & 1);
        }
        else if (std::find (std::begin (known), std::end (known), type) == std::end (known) && chunkEnd <= in.position)
        {
            break;
        }

        if (std::find (std::begin (known), std::end (known), type) != std::end (known) && length > 0)
            renamed.push_back (at);
        in.position = std::min (chunkEnd, in.size);
    }

    if (renamed.empty())
        return bytes;
    copy = bytes;
    for (const auto at : renamed)
        std::memcpy (static_cast<char*> (copy.getData()) + at, "JUNK", 4);
    return copy;
}

// All channels mixed to one, a chunk at a time so that a header claiming
// thousands of channels cannot make the buffer large. Samples that are not
// finite become silence.
std::vector<float> readMono (juce::AudioFormatReader& reader, int length)
{
    std::vector<float> mono (static_cast<std::size_t> (length), 0.0f);
    const int channels = static_cast<int> (reader.numChannels);
    if (channels < 1)
        return mono;

    const int chunk = std::max (1, 65536 / channels);
    juce::AudioBuffer<float> buffer (channels, chunk);
    const auto divisor = static_cast<float> (channels);
    for (int start = 0; start < length; start += chunk)
    {
        const int count = std::min (chunk, length - start);
        buffer.clear();
        reader.read (buffer.getArrayOfWritePointers(), channels, start, count);
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getReadPointer (c)[i] / divisor;
            mono[static_cast<std::size_t> (start + i)] = std::isfinite (sum) ? sum : 0.0f;
        }
    }
    return mono;
}

// The greatest common divisor of the harmonics that hold more than a
// thousandth of the cycle's power; 0 when none does.
int commonHarmonicDivisor (const detail::Spectrum& spectrum)
{
    std::vector<float> power (spectrum.size());
    double total = 0.0;
    for (std::size_t k = 0; k < spectrum.size(); ++k)
    {
        const float re = spectrum[k].real(), im = spectrum[k].imag();
        power[k] = (std::isinf (re) || std::isinf (im)) ? std::numeric_limits<float>::infinity() : re * re + im * im;
        total += power[k];
    }
    const double threshold = 0.001 * total;

    int divisor = 0;
    for (std::size_t k = 1; k < power.size(); ++k)
        if (power[k] > threshold)
            divisor = std::gcd (divisor, static_cast<int> (k));
    return divisor;
}

int cycleLengthOf (const std::vector<float>& mono, long long textLength)
{
    const int length = static_cast<int> (mono.size());
    if (textLength >= shortestCycle && textLength <= length)
        return static_cast<int> (textLength);

    int n = cycle;
    if (length <= 4096)
        n = length;
    else
        for (int candidate : { 2048, 1024, 512, 256 })
            if (length % candidate == 0)
            {
                n = candidate;
                break;
            }

    // A cycle that holds several identical periods is cut to one period.
    const int g = commonHarmonicDivisor (detail::spectrumOfCycle (mono.data(), n, false));
    if (g > 1 && n % g == 0 && n / g > shortestCycle - 1)
        n /= g;
    return n;
}

// One cycle, band-limited, resampled to 2048 samples and normalised to its
// own peak as 16-bit samples.
void quantiseCycle (const float* samples, int length, std::int16_t* out)
{
    const auto x = detail::synthesise (detail::spectrumOfCycle (samples, length, false));
    float peak = 0.0f;
    for (auto v : x)
        if (std::isfinite (v))
            peak = std::max (peak, std::abs (v));

    for (int i = 0; i < cycle; ++i)
    {
        const float scaled = peak > 0.0f ? x[static_cast<std::size_t> (i)] / peak * 32767.0f : 0.0f;
        const double rounded = std::isfinite (scaled) ? std::nearbyint (static_cast<double> (scaled)) : 0.0;
        out[i] = static_cast<std::int16_t> (std::clamp (rounded, -32767.0, 32767.0));
    }
}
}

juce::Result readWavetableFile (const juce::File& file, WavetableFrames& frames, int maxFrames)
{
    const auto reading = files::readWhole (file, largestTableFile);
    if (reading.refused())
    {
        files::reportRefusal ("wavetable file", file, reading.why);
        return juce::Result::fail ("\"" + file.getFileName() + "\" can't be read: " + reading.why + ".");
    }
    return readWavetableData (reading.bytes, file, frames, maxFrames);
}

juce::Result readWavetableData (const juce::MemoryBlock& bytes, const juce::File& file, WavetableFrames& frames, int maxFrames)
{
    // The formats that take the file's extension, each given the bytes in turn.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::MemoryBlock copy;
    const auto& readable = withFormatAndSamplesOnly (bytes, copy);
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
        if (auto* format = formats.getKnownFormat (i); format->canHandleFile (file))
            reader.reset (format->createReaderFor (new juce::MemoryInputStream (readable, false), true));
    if (reader == nullptr)
        return juce::Result::fail ("This file isn't an audio file this plug-in can read (use WAV, AIFF or FLAC).");
    // The framework's WAV and AIFF readers read a chunk of whole frames at a
    // time and read none at all, for ever, once a frame is longer than the
    // chunk (some 2,900 channels of 16 bits): a header of 46 bytes held the
    // import. The instrument mixes the channels to one.
    if (reader->numChannels > mostImportChannels)
        return juce::Result::fail ("This file has " + juce::String (reader->numChannels) + " channels; a wavetable is read from at most "
                                   + juce::String (mostImportChannels) + ".");

    const auto length = reader->lengthInSamples;
    if (length > maxImportSamples)
        return juce::Result::fail ("This file is too long for a wavetable: use single cycles, or up to 256 frames of 2048 samples.");
    if (length < shortestCycle)
        return juce::Result::fail ("This file is too short to hold a cycle.");

    const auto mono = readMono (*reader, static_cast<int> (length));
    const int n = cycleLengthOf (mono, frameLengthText (bytes));

    const int cycles = static_cast<int> (length / n);
    const int count = std::min ({ std::max (maxFrames, 1), cycles, maxTableFrames });

    // The first and the last cycle are always kept; the rest spread evenly.
    // Each cycle is its own piece of work, shared over the machine's cores.
    std::vector<std::int16_t> samples (static_cast<std::size_t> (count) * cycle);
    detail::parallelFor (count, [&] (int j)
    {
        const auto picked = count < 2 ? 0 : static_cast<int> (std::nearbyint (static_cast<double> (cycles - 1) * j / (count - 1)));
        quantiseCycle (mono.data() + static_cast<std::size_t> (picked) * static_cast<std::size_t> (n), n,
                       samples.data() + static_cast<std::size_t> (j) * cycle);
    });

    frames.name = file.getFileNameWithoutExtension();
    frames.frames = count;
    frames.samples = std::move (samples);
    return juce::Result::ok();
}
}
