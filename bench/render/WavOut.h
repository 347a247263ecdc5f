#pragma once

// The offline renderer's output: a 24-bit stereo WAV file written by the
// framework's WAV writer, which sizes it (RF64 once the audio passes 4 GiB)
// and rounds each sample: the sample times 2^31 - 1 rounded to the nearest
// whole number, then its low byte dropped, which rounds down. So a sample
// is about x * 2^23 rounded down: 1 and more give 8388607, -1 and less
// -8388608, anything short of a step above 0 gives 0 and anything short of
// a step below it -1, but for what lies within about 2^-32 of 0, which
// rounds to 0 first; NaN gives 0.
//
// The render is written as it is made, a block at a time: four hours at
// 384 kHz would take more memory whole than a machine may have. What stands
// at the output path is never removed: a regular file is replaced by a new
// one beside it, renamed over it only once whole (through a link, into the
// file it names), as the instrument writes its own files; a character
// device or a named pipe is written as a stream, its header first with the
// sizes it will have; anything else there is refused. A descriptor the
// renderer was handed (see Descriptors.h) is written as a stream too,
// whatever file it is open on, from where it stands.
#include "brim/files/DescriptorOutputStream.h"
#include "brim/files/Report.h"
#include "brim/files/Writing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench::render
{
inline constexpr int channels = 2, bitsPerSample = 24, bytesPerFrame = channels * bitsPerSample / 8;

namespace detail
{
// Where the framework's writer writes: the bytes before `keep` are held, the
// rest counted and dropped; it seeks as a file does.
class HeaderOnly final : public juce::OutputStream
{
public:
    explicit HeaderOnly (juce::MemoryBlock& heldBytes, std::size_t keep) : held (heldBytes), kept (keep) {}

    bool write (const void* data, std::size_t size) override
    {
        const auto at = static_cast<std::size_t> (position);
        if (at < kept)
        {
            const auto n = std::min (size, kept - at);
            if (held.getSize() < at + n)
                held.setSize (at + n, true);
            held.copyFrom (data, static_cast<int> (at), n);
        }
        position += static_cast<juce::int64> (size);
        return true;
    }

    void flush() override {}
    bool setPosition (juce::int64 to) override
    {
        position = to;
        return true;
    }
    juce::int64 getPosition() override { return position; }

private:
    juce::MemoryBlock& held;
    std::size_t kept;
    juce::int64 position = 0;
};

inline std::unique_ptr<juce::AudioFormatWriter> writerOn (juce::OutputStream* stream, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, channels, bitsPerSample, {}, 0));
    if (writer == nullptr)
        delete stream;
    return writer;
}
}

// The header the framework's writer ends a file of `frames` frames with, as
// it leaves it on a stream it can seek in: it writes that many frames of
// silence through the writer into a stream that keeps only the header. The
// writer starts with a header of the same length, whatever it ends with (a
// filler chunk holds the room of RF64's sizes). Made before a stream that
// cannot seek back is written, so that its header has its sizes; writing
// the silence costs about a second for each four hours at 48 kHz.
inline juce::MemoryBlock finalHeader (std::int64_t frames, double rate)
{
    juce::MemoryBlock header;
    auto* stream = new detail::HeaderOnly (header, 4096);
    auto writer = detail::writerOn (stream, rate);
    if (writer == nullptr)
        return {};
    const auto length = static_cast<std::size_t> (stream->getPosition());

    constexpr int chunk = 65536;
    std::vector<int> silence (chunk, 0);
    const int* both[] { silence.data(), silence.data(), nullptr };
    for (std::int64_t left = frames; left > 0; left -= chunk)
        writer->write (both, static_cast<int> (std::min<std::int64_t> (left, chunk)));
    writer.reset();
    header.setSize (length);
    return header;
}

// Why a render of `frames` frames is not written, empty when it is. The
// framework's writer writes RF64 once the audio passes 4 GiB, and RIFF
// below, whose size field counts the header after its first 8 bytes too:
// for the few counts whose audio falls short of 4 GiB by less than that, the
// field would wrap round.
inline juce::String whyNotWritable (std::int64_t frames)
{
    constexpr std::int64_t fourGiB = std::int64_t { 1 } << 32;
    const auto audio = frames * bytesPerFrame;
    const auto afterSize = static_cast<std::int64_t> (finalHeader (0, 48000.0).getSize()) - 8;
    if (audio < fourGiB && audio + afterSize >= fourGiB)
        return juce::String (frames) + " frames make a WAV file whose RIFF size the framework's writer cannot write (from "
               + juce::String ((fourGiB - afterSize + bytesPerFrame - 1) / bytesPerFrame) + " to "
               + juce::String ((fourGiB - 1) / bytesPerFrame) + " frames, its audio falls short of 4 GiB by less than its header); "
               + "render a little longer or shorter";
    return {};
}

// The render's WAV file at the output path, written block by block.
class WavOut
{
public:
    WavOut() = default;
    ~WavOut() { writer.reset(); }

    // Opens the output for a render of `frames` frames at a whole `rate`;
    // empty when open, else why nothing is written. Done before the render,
    // so that a refused path costs none. A named pipe waits here for its
    // reader, after a line that says so when there is none yet.
    juce::String open (const juce::File& path, std::int64_t frames, double rate)
    {
        if (auto why = whyNotWritable (frames); why.isNotEmpty())
            return why;

        // What the system opens at the path, through every link: /proc's
        // links to an open pipe or device too (/dev/stdout), whose text
        // names no path.
        struct stat about {};
        const auto name = path.getFullPathName();
        if (::stat (name.toRawUTF8(), &about) == 0 && ! S_ISREG (about.st_mode))
        {
            if (! S_ISCHR (about.st_mode) && ! S_ISFIFO (about.st_mode))
                return whatIs (about.st_mode) + ", which a render is never written into nor put in place of";
            // Written into as it is: never made, never cut short.
            const int fd = openStream (name, S_ISFIFO (about.st_mode));
            if (fd < 0)
                return "it cannot be written (" + juce::String (std::strerror (errno)) + ")";
            device = std::make_unique<brim::files::DescriptorOutputStream> (fd);
            if (::fstat (fd, &about) != 0 || ! (S_ISCHR (about.st_mode) || S_ISFIFO (about.st_mode)))
                return "it changed while it was opened";
            return streamOn (frames, rate);
        }
        replacement = std::make_unique<brim::files::Replacement> (path);
        if (replacement->status().failed())
            return replacement->status().getErrorMessage();
        writer = detail::writerOn (new Sink (replacement->stream(), nullptr, sunk), rate);
        return ready();
    }

    // Opens the output on a descriptor the renderer was handed, which it
    // takes over (and closes): a regular file, a pipe, a socket or a
    // character device, written as a stream from where the descriptor
    // stands (a program that runs the renderer may hand it a socket), the
    // header first with the render's sizes. The header is never written
    // again at the end: on a file opened for appending (">>") a write at
    // the file's start lands at its end instead, and the place in the file
    // is shared with whatever else holds it (the shell, the next command of
    // a group), which a seek back would move under them. Empty when open,
    // else why nothing is written.
    juce::String open (int descriptor, std::int64_t frames, double rate)
    {
        device = std::make_unique<brim::files::DescriptorOutputStream> (descriptor);
        if (auto why = whyNotWritable (frames); why.isNotEmpty())
            return why;
        struct stat about {};
        if (::fstat (descriptor, &about) != 0)
            return "it cannot be written (" + juce::String (std::strerror (errno)) + ")";
        if (! S_ISREG (about.st_mode) && ! S_ISCHR (about.st_mode) && ! S_ISFIFO (about.st_mode) && ! S_ISSOCK (about.st_mode))
            return whatIs (about.st_mode) + ", which a render is never written into";
        return streamOn (frames, rate);
    }

    // Adds `n` frames. False once a write has failed.
    bool write (const float* left, const float* right, int n)
    {
        for (int at = 0; at < n && whole;)
        {
            const int take = std::min (n - at, chunkFrames - held);
            chunk.copyFrom (0, held, left + at, take);
            chunk.copyFrom (1, held, right + at, take);
            held += take;
            at += take;
            if (held == chunkFrames)
                whole = writeHeld();
        }
        return whole;
    }

    // The file in place, or the stream ended; empty when so, else why not
    // (and a regular file at the path is as it was).
    juce::String finish()
    {
        if (writer == nullptr)
            return "it was not opened";
        whole = writeHeld() && whole;
        writer.reset();
        if (device != nullptr)
        {
            const bool ended = device->finish (false);
            if (! whole || ! ended)
                return "it cannot be written (" + device->error() + ")";
            if (sunk.headerDiffers)
                return "the framework's writer ended it with another header than it began with";
            return {};
        }
        // A file not whole never takes the old one's place.
        if (! whole)
            return "it cannot be written (" + replacement->stream().error() + ")";
        return replacement->commit().getErrorMessage();
    }

private:
    // What a sink met, kept past the sink: the writer deletes it.
    struct Sunk
    {
        bool headerDiffers = false;
    };

    // The writer's stream. Over a new file, the file itself. Over a stream
    // (a pipe, a device, a descriptor handed in), the header as the writer
    // will end it goes first; the writer's first header, written before its
    // audio, is dropped, and its last, which it writes where the first was,
    // compared.
    class Sink final : public juce::OutputStream
    {
    public:
        Sink (juce::OutputStream& to, const juce::MemoryBlock* headerFirst, Sunk& record)
            : out (to), header (headerFirst), sunk (record)
        {
            if (header != nullptr)
                out.write (header->getData(), header->getSize());
        }

        bool write (const void* data, std::size_t size) override
        {
            if (header == nullptr)
                return out.write (data, size);
            const auto* bytes = static_cast<const char*> (data);
            const auto length = static_cast<juce::int64> (header->getSize());
            if (position < length)
            {
                const auto n = static_cast<std::size_t> (std::min<juce::int64> (length - position, static_cast<juce::int64> (size)));
                if (rewriting && std::memcmp (bytes, static_cast<const char*> (header->getData()) + position, n) != 0)
                    sunk.headerDiffers = true;
                position += static_cast<juce::int64> (n);
                bytes += n;
                size -= n;
            }
            if (size == 0)
                return true;
            // Audio after the last header, or a header longer than the first.
            if (rewriting)
            {
                sunk.headerDiffers = true;
                return false;
            }
            position += static_cast<juce::int64> (size);
            return out.write (bytes, size);
        }

        void flush() override {}

        bool setPosition (juce::int64 to) override
        {
            if (header == nullptr)
                return out.setPosition (to);
            if (to != position && to != 0)
                return false;
            rewriting = rewriting || to != position;
            position = to;
            return true;
        }

        juce::int64 getPosition() override { return header == nullptr ? out.getPosition() : position; }

    private:
        juce::OutputStream& out;
        const juce::MemoryBlock* header;
        Sunk& sunk;
        juce::int64 position = 0;
        bool rewriting = false;
    };

    // A pipe or device opened for writing, blocking; a named pipe with no
    // reader yet is said before it is waited for. -1 and errno when it
    // cannot be opened.
    static int openStream (const juce::String& name, bool pipe)
    {
        constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
        if (! pipe)
            return ::open (name.toRawUTF8(), flags);
        int fd = ::open (name.toRawUTF8(), flags | O_NONBLOCK);
        if (fd >= 0)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO)
            return -1;
        brim::files::reportLine ("Brimworth: renderer: waiting for a reader on " + name);
        do
            fd = ::open (name.toRawUTF8(), flags);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

    // The writer on `device`, the header as it will end first.
    juce::String streamOn (std::int64_t frames, double rate)
    {
        header = finalHeader (frames, rate);
        writer = detail::writerOn (new Sink (*device, &header, sunk), rate);
        return ready();
    }

    juce::String ready()
    {
        if (writer == nullptr)
            return "the framework's WAV writer takes no such file";
        chunk.setSize (channels, chunkFrames);
        return {};
    }

    static juce::String whatIs (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "it is a folder";
        if (S_ISBLK (mode))
            return "it is a block device";
        if (S_ISSOCK (mode))
            return "it is a socket";
        return "it is no regular file";
    }

    bool writeHeld()
    {
        const int n = std::exchange (held, 0);
        return n == 0 || writer->writeFromAudioSampleBuffer (chunk, 0, n);
    }

    static constexpr int chunkFrames = 16384;

    std::unique_ptr<brim::files::Replacement> replacement;
    std::unique_ptr<brim::files::DescriptorOutputStream> device;
    juce::MemoryBlock header;
    Sunk sunk;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> chunk;
    int held = 0;
    bool whole = true;
};
}
