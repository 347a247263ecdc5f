#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace brim::wavetable
{
// An allocator whose new elements are left unset rather than zeroed, for
// stores that their builder writes whole anyway: a table's pages are then
// first touched where its frames are built, side by side on the builder's
// threads, instead of all zeroed on one thread beforehand.
template <typename T>
struct UnsetOnGrowth : std::allocator<T>
{
    template <typename U>
    struct rebind { using other = UnsetOnGrowth<U>; };

    UnsetOnGrowth() = default;
    template <typename U>
    UnsetOnGrowth (const UnsetOnGrowth<U>&) noexcept {}

    template <typename U>
    void construct (U* p) noexcept (std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*> (p)) U;
    }

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }
};

// One band-limited wavetable: a stack of single-cycle frames of 2048 samples,
// each kept at 11 mip levels. Level l holds harmonics 1 to max(1024 >> l, 1).
// Every level is followed by a guard sample equal to its sample 0, so a reader
// may interpolate between samples 2047 and 2048 without testing for the wrap.
// Immutable once built: any number of threads may read it.
class Wavetable
{
public:
    static constexpr int cycleLength = 2048;
    static constexpr int levels = 11;
    static constexpr int levelStride = cycleLength + 1;
    static constexpr int frameStride = levels * levelStride;

    // A table of silent frames.
    Wavetable (juce::String name, int frames);

    // A table whose builder writes every level of every frame (guard samples
    // included) before anyone reads it: its samples start unset.
    struct ToBeWritten {};
    Wavetable (juce::String name, int frames, ToBeWritten);

    // Start of one level of one frame: 2049 floats.
    const float* level (int frame, int levelIndex) const noexcept
    {
        return data.data() + (static_cast<std::size_t> (frame) * levels + static_cast<std::size_t> (levelIndex)) * levelStride;
    }

    float* level (int frame, int levelIndex) noexcept
    {
        return data.data() + (static_cast<std::size_t> (frame) * levels + static_cast<std::size_t> (levelIndex)) * levelStride;
    }

    // The highest harmonic a level holds.
    static constexpr int highestHarmonic (int levelIndex) noexcept
    {
        return (1024 >> levelIndex) > 1 ? (1024 >> levelIndex) : 1;
    }

    juce::String name;
    juce::String family;
    int frames = 0;
    int pitchOffset = 0;              // semitones added to the played pitch
    std::vector<float> frameRms;      // RMS of each frame's level 0
    std::vector<float, UnsetOnGrowth<float>> data;   // frames x 11 x 2049
};

// The raw frames of one table, as imported, loaded or stored. The prepared
// float store, when not empty, is the one in use; otherwise the 16-bit store
// (sample / 32767) is.
struct WavetableFrames
{
    static constexpr int frameLength = Wavetable::cycleLength;

    juce::String name;
    int frames = 0;
    std::vector<std::int16_t> samples;
    std::vector<float> prepared;
    int pitchOffset = 0;
    juce::String family;
    juce::String author;
    juce::String comment;
    juce::StringPairArray details { true };

    bool usesPrepared() const noexcept { return ! prepared.empty(); }

    // True when the store in use holds every sample the frame count promises.
    bool isFull() const noexcept
    {
        const auto needed = static_cast<std::size_t> (juce::jmax (frames, 0)) * frameLength;
        return usesPrepared() ? prepared.size() >= needed : samples.size() >= needed;
    }
};

// Builds a table from frames: 16-bit frames are aligned on the smoothest
// upward zero crossing of frame 0 and matched in loudness; prepared frames are
// taken as final. Returns nothing when there is no frame or the store in use
// is short.
std::unique_ptr<Wavetable> buildWavetable (const WavetableFrames& frames);
}
