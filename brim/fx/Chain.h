#pragma once

#include "brim/fx/Chorus.h"
#include "brim/fx/Context.h"
#include "brim/fx/Delay.h"
#include "brim/fx/Effect.h"
#include "brim/fx/Flanger.h"
#include "brim/fx/HarmonicTremolo.h"
#include "brim/fx/Modulation.h"
#include "brim/fx/Parameters.h"
#include "brim/fx/Reverb.h"
#include "brim/fx/Tremolo.h"
#include "brim/profile/StageProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace brim::fx
{
// The six stereo effects in series, in an order the player sets, run in place
// over the summed voices of every sub-block on the audio thread.
//
// The harmonic tremolo and the flanger look ahead, so each effect hears the
// chain's input late by the look-ahead of the effects in front of it and its
// own. Everything that steers an effect (parameter changes, matrix
// modulation, note data, the host timeline) is delayed by exactly as much, so
// a change lands on the sample that was entering the chain when it happened.
// Live mode removes both look-aheads.
//
// Effects never read the host parameters: once per sub-block prime() turns
// every changed parameter into an event stamped with the chain's sample
// clock, and recordModulation() stores the matrix's effect values per sample.
// Each effect applies both at its own delay, through a private copy of the
// parameters, in pieces over which they stay constant.
class Chain
{
public:
    // Effect ids, in the default order.
    enum Effect
    {
        harmonicTremoloId, tremoloId, chorusId, flangerId, delayId, reverbId,
        effectCount
    };

    // The codes of "fxOrder" and the names shown to the player, by id.
    static const char* code (int id) noexcept;
    static const char* displayName (int id) noexcept;

    using Order = std::array<int, effectCount>;

    // A sub-block's note data from the voice allocator, per sample.
    struct Notes
    {
        const float* newest = nullptr;         // newest sounding note in Hz, 0 when none
        const std::uint8_t* count = nullptr;   // held frequencies, 0 .. 16
        const float* held = nullptr;           // 16 held frequencies a sample
    };

    // A parameter change as the effects see it.
    struct ParameterEvent
    {
        std::int64_t time = 0;   // chain clock of the sub-block in which it was seen
        std::int32_t index = 0;  // 0 .. 81
        float value = 0.0f;      // the new plain value
    };

    static constexpr int eventRingSize = 1024;

    Chain();
    ~Chain();

    Chain (const Chain&) = delete;
    Chain& operator= (const Chain&) = delete;

    // Sizes and clears everything for a sample rate and the longest sub-block:
    // the look-aheads N and L, the smoothing coefficients, every effect, the
    // rings and the event backlog. The next prime() rebuilds the effects'
    // parameter copies from the current values.
    void prepare (double sampleRate, int maxBlockLength);

    // Once per sub-block, before process(): turns parameter changes into
    // events (the first call after a preparation fills the effects' copies
    // with the current values instead). Takes the processor's attached record.
    // Allocation-free.
    void prime (const Parameters& current) noexcept;

    // Right after prime(): the sub-block's n modulation records, or null when
    // no matrix route reaches an effect destination.
    void recordModulation (const Modulation* records, int n) noexcept;

    // Whether an effect follows notes, in the given values or in the delayed
    // copies of the effects that read notes, so that notes keep flowing until
    // the last delayed effect has seen a switch-off.
    bool needsNotes (const Parameters& current) const noexcept;

    // The harmonic tremolo's LFO step (see HarmonicTremolo::stepLfo), reading
    // the current sub-block's modulation records.
    void stepHarmonicTremolo (const Parameters& current, int n, const Context& context,
                              float* evenGains, float* oddGains) noexcept;

    // Runs the effects over the first n samples of both channels, in place.
    // n should not exceed the prepared maximum; a longer call is run in parts.
    // notes is null when note tracking is off.
    void process (juce::AudioBuffer<float>& buffer, int n, const Context& context, const Notes* notes) noexcept;

    // "fxOrder": the slots' codes joined by ",".
    juce::String orderToString() const;

    // Takes "fxOrder" text; anything but exactly the six codes, each once,
    // separated by "," with nothing else, changes nothing. Returns whether
    // it was taken. Costs the same for a text of any length: a longer one is
    // refused from its first eighteen bytes.
    bool orderFromString (const juce::String& text);

    // The order as one word: a reader always sees a whole permutation.
    Order getOrder() const noexcept;
    bool setOrder (const Order& order) noexcept;   // refuses anything but a permutation

    // Live mode: removes both look-aheads and clears what they held.
    void setLive (bool live) noexcept;
    bool isHarmonicTremoloLive() const noexcept { return htLive; }
    bool isFlangerLive() const noexcept { return flLive; }

    // The chain's look-ahead: N unless the harmonic tremolo is live, plus L
    // unless the flanger is live, whatever the order and switches.
    int getLookAhead() const noexcept;
    int getSplitterSize() const noexcept { return splitterSize; }         // N
    int getFlangerLookAhead() const noexcept { return flangerLookAhead; }  // L
    double getSampleRate() const noexcept { return sampleRate; }

    // Raised by the processor when the host timeline jumps: every
    // tempo-following oscillator locks to the host position again.
    void requestRelock() noexcept;

    // Chain samples processed since preparation.
    std::int64_t getSampleClock() const noexcept { return sampleClock; }
    int getRingLength() const noexcept { return ringMask + 1; }   // R

    // The private parameters an effect currently reads.
    const Parameters& effectParameters (int id) const noexcept;

    // Test tooling: told about every piece every effect runs.
    struct PieceListener
    {
        virtual ~PieceListener() = default;
        virtual void piece (int effect, const Piece& piece) = 0;
    };
    void setPieceListener (PieceListener* listener) noexcept { pieceListener = listener; }

    brim::profile::Record* profile = nullptr;   // stage timing, null unless a profiler sets it

    HarmonicTremolo harmonicTremolo;
    Tremolo tremolo;
    Chorus chorus;
    Flanger flanger;
    Delay delay;
    Reverb reverb;

private:
    struct ParameterCopy
    {
        std::array<std::atomic<float>, parameterCount> values {};
        Parameters parameters;
        std::int64_t consumed = 0;
    };

    void processPart (float* left, float* right, int n, const Context& context, const Notes* notes) noexcept;
    void runEffect (int id, int lat, int latencySoFar, float* left, float* right, int n, const Context& context) noexcept;
    std::int64_t applyDueEvents (ParameterCopy& copy, std::int64_t t) noexcept;
    void runPiece (int id, const Piece& piece) noexcept;
    int ownLookAhead (int id) const noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 0;
    int splitterSize = 256;
    int flangerLookAhead = 120;
    bool htLive = false, flLive = false;
    bool prepared = false;

    std::atomic<std::uint32_t> order;

    std::array<ParameterCopy, effectCount> copies;
    std::array<float, parameterCount> polled {};
    std::vector<ParameterEvent> events;
    std::int64_t eventsWritten = 0;
    bool primed = false;

    int ringMask = 0;
    std::vector<Modulation> modulation;
    std::int64_t zeroedRecords = 0;

    std::vector<double> historyBeats;
    std::vector<std::int64_t> historyPositions;
    std::vector<std::uint8_t> historyRunning;
    TransportHistory history;

    std::vector<float> notesNewest;
    std::vector<std::uint8_t> notesCount;
    std::vector<float> notesHeld;
    std::vector<float> pieceNewest;
    std::vector<std::uint8_t> pieceCount;
    std::vector<float> pieceHeld;
    bool haveNotes = false;

    std::vector<float> spareChannel;   // the right channel of a mono buffer

    std::int64_t sampleClock = 0;
    PieceListener* pieceListener = nullptr;
};
}
