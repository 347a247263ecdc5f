#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <iterator>

namespace brim::midi
{
// Several MIDI buffers read as one, in time order, without copying or
// changing any of them: the audio thread reads events of its own beside a
// host's buffer this way, where adding them to that buffer could grow it.
// Events at the same sample come buffer by buffer, in the order the buffers
// were given, and each buffer's own in their order. The buffers must outlive
// the reading and stay unchanged during it.
template <std::size_t count>
class MergedBuffers
{
public:
    class Iterator
    {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = juce::MidiMessageMetadata;
        using reference = juce::MidiMessageMetadata;
        using pointer = void;
        using iterator_category = std::input_iterator_tag;

        // The end of any reading.
        Iterator() = default;

        juce::MidiMessageMetadata operator*() const noexcept { return heads[from]; }

        Iterator& operator++() noexcept
        {
            if (++next[from] != ends[from])
                heads[from] = *next[from];
            choose();
            return *this;
        }

        // Within one reading a place is known by the buffer that comes next
        // there and that buffer's next event.
        bool operator== (const Iterator& other) const noexcept
        {
            return from == other.from && (from == count || next[from] == other.next[from]);
        }

        bool operator!= (const Iterator& other) const noexcept { return ! operator== (other); }

    private:
        friend class MergedBuffers;

        // The buffer whose next event is the earliest, the first of those at
        // the same sample; count when every buffer is read.
        void choose() noexcept
        {
            from = count;
            for (std::size_t k = 0; k < count; ++k)
                if (next[k] != ends[k] && (from == count || heads[k].samplePosition < heads[from].samplePosition))
                    from = k;
        }

        std::array<juce::MidiBufferIterator, count> next {}, ends {};
        std::array<juce::MidiMessageMetadata, count> heads {};   // each buffer's next event
        std::size_t from = count;
    };

    template <typename... Buffers>
    explicit MergedBuffers (const Buffers&... buffers) noexcept : sources { &buffers... }
    {
    }

    Iterator begin() const noexcept
    {
        Iterator start;
        for (std::size_t k = 0; k < count; ++k)
        {
            start.next[k] = sources[k]->cbegin();
            start.ends[k] = sources[k]->cend();
            if (start.next[k] != start.ends[k])
                start.heads[k] = *start.next[k];
        }
        start.choose();
        return start;
    }

    Iterator end() const noexcept { return {}; }

private:
    std::array<const juce::MidiBuffer*, count> sources;
};

template <typename... Buffers>
MergedBuffers (const Buffers&...) -> MergedBuffers<sizeof...(Buffers)>;
}
