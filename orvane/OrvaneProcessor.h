#pragma once

#include "brim/envelope/FreeRunner.h"
#include "brim/envelope/Telemetry.h"
#include "brim/filters/FilterParameters.h"
#include "brim/follower/Detector.h"
#include "brim/follower/FollowerParameters.h"
#include "brim/follower/InputSelection.h"
#include "brim/fx/Chain.h"
#include "brim/fx/Context.h"
#include "brim/fx/Modulation.h"
#include "brim/fx/Parameters.h"
#include "brim/host/Clock.h"
#include "brim/host/HostAutomation.h"
#include "brim/host/Receiver.h"
#include "brim/matrix/Layout.h"
#include "brim/matrix/ModulationDisplay.h"
#include "brim/matrix/PinState.h"
#include "brim/matrix/RouteList.h"
#include "brim/matrix/Router.h"
#include "brim/midi/Carry.h"
#include "brim/midi/MergedBuffers.h"
#include "brim/midi/MidiLearn.h"
#include "brim/presets/Config.h"
#include "brim/presets/JoystickRecorder.h"
#include "brim/presets/Manager.h"
#include "brim/profile/StageProfile.h"
#include "brim/voice/ControllerState.h"
#include "brim/voice/VoiceAllocator.h"
#include "brim/wavetable/LoadedTables.h"
#include "orvane/MatrixViewState.h"
#include "orvane/MidiClockFollower.h"
#include "orvane/OrvaneParameters.h"
#include "orvane/OrvaneVoice.h"
#include "orvane/OutputStage.h"
#include "orvane/WavetableSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The instrument's audio processor: it owns every engine part, wires their
// parameter pointers once, prepares them and runs the audio callback. The
// engine itself lives in brim/.
//
// The members are declared in the order they are built; the destructor only
// destroys them, in reverse. The editor and the state code reach the members
// directly: the view-state members are plain values of the message thread,
// the published ones atomics that the audio thread stores with release.
class OrvaneProcessor : public juce::AudioProcessor,
                        public brim::hostautomation::Receiver,
                        private juce::AsyncUpdater
{
public:
    static constexpr int voiceCountInPool = 32;
    static constexpr int cyclePoints = 512;
    static constexpr int globalSignalChannels = 13;

    // The block's MIDI as the scheduler reads it: the events carried from
    // blocks without samples, the host's and the on-screen keyboard's.
    using BlockEvents = brim::midi::MergedBuffers<3>;

    OrvaneProcessor();
    ~OrvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    // Asks for a full preparation at the start of the next block, on the
    // audio thread, at the current rate and block size.
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Message thread: the viewed oscillator's title, playing cycle and
    // position, and with full, or a title other than the one the snapshot
    // held, its table's frames and change key.
    void fillWavetableView (orvane::WavetableSnapshot& snapshot, bool full) const;

    // The block's transport step (audio thread): where the music is, from a
    // MIDI clock, else the host, else the instrument's own count. Public so
    // that it can be run and measured alone.
    void followTransport (juce::MidiBuffer& midi, int n);

    // Timed points a host delivers ahead of a block become ramps in it.
    void hostParameterPoints (juce::AudioProcessorParameter& parameter,
                              brim::hostautomation::TimedPoint const* points, int count) override;

    // Every host parameter of the instrument, 270 in host order.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The user-table store's configuration: three oscillator slots.
    static brim::wavetable::LoadedTables::Config loadedTablesConfig();

    // The preset library's configuration; its extras hooks act on this processor.
    brim::presets::Config presetConfig();

    // Renders the global modulation sources of a sub-block into globalSignals
    // and feeds the effects chain for it; input is the callback's buffer, start
    // the sub-block's first sample in it.
    void renderGlobals (const juce::AudioBuffer<float>& input, int start, int length);

    // Puts the output stage's live mode into force in the effects chain and
    // the limiter.
    void takeLiveMode() noexcept;

    // The project seed a random draw gives: the draw as it is, except that 0
    // and 1 both become 1, so a seed is never 0.
    static std::uint32_t seedFromDraw (std::uint32_t draw) noexcept;

    //==============================================================================
    // Members, in the order they are built.

    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    brim::MidiLearn midiLearn;
    brim::HostAutomation hostAutomation;
    brim::wavetable::LoadedTables loadedTables;
    std::unique_ptr<brim::matrix::Layout> matrixLayout;
    brim::matrix::PinState pinState;
    brim::matrix::ModulationDisplay modulationDisplay;
    std::array<brim::follower::Detector, 3> followers;

    std::atomic<float> editorTempo { 120.0f };  // BPM
    std::atomic<int> tempoSource { 0 };  // 0 internal, 1 host, 2 MIDI clock
    double transportRate = 44100.0;  // Hz
    double tempo = 120.0;  // BPM
    double beatPosition = 0.0;  // quarter notes
    brim::hostfollowing::Clock clock;
    orvane::MidiClockFollower midiClock;  // beside the clock: ticks, interval, samples since a tick
    std::int64_t blockSamplePosition = 0;  // host sample position of the block's first sample

    brim::JoystickRecorder joystickRecorder;

    std::atomic<float> extInputLevel { 0.0f };
    std::atomic<float> uiScale { 1.0f };
    orvane::MatrixViewState matrixView;
    int uiLowerTab = 1;
    int uiOscPage = 0;
    bool uiPerform = false;
    bool uiKeyboard;  // on in the standalone application
    std::array<std::atomic<float>, 2> outputPeaks {};  // left, right
    brim::envelope::Telemetry newestVoice;
    std::atomic<int> voiceCount { 0 };
    std::atomic<float> limiterGain { 1.0f };

    brim::fx::Chain fxChain;
    brim::presets::Manager presetManager;

    std::atomic<int> viewedOscillator { 0 };  // 0 to 2
    std::atomic<std::uint32_t> projectSeed { 1 };  // never 0
    std::atomic<std::uint32_t> projectSeedGeneration { 0 };  // counted up with every new seed

    OrvaneParameters params;
    brim::filters::Parameters filterParams;
    brim::fx::Parameters fxParams;
    std::vector<brim::fx::Modulation> fxModulation;  // one per sample
    brim::fx::Context fxContext;
    std::vector<double> beatPositions;  // one per sample
    std::vector<std::int64_t> samplePositions;
    brim::matrix::RouteList routeList;
    std::array<brim::envelope::FreeRunner, 4> freeRunners;
    std::array<brim::follower::Parameters, 3> followerParams;

    // Single value pointers, read on the audio thread.
    std::atomic<float>* extBus = nullptr;
    std::atomic<float>* extChannels = nullptr;
    std::atomic<float>* extGain = nullptr;
    std::atomic<float>* voiceMode = nullptr;
    std::atomic<float>* mpe = nullptr;
    std::atomic<float>* restrike = nullptr;
    std::atomic<float>* unison = nullptr;
    std::atomic<float>* glide = nullptr;
    std::atomic<float>* joyX = nullptr;
    std::atomic<float>* joyY = nullptr;
    std::atomic<float>* limiter = nullptr;
    std::atomic<float>* live = nullptr;
    std::array<std::atomic<float>*, 4> macros {};

    std::array<float, 4> macroValues {};

    // The newest voice's drawn cycle, written by the audio thread: the
    // position and the points first, then the count (release).
    struct PublishedCycle
    {
        std::array<std::atomic<float>, cyclePoints> points {};
        std::atomic<float> position { 0.0f };   // table position of the cycle, 0 to 1
        std::atomic<int> count { 0 };
        std::atomic<std::uint32_t> sequence { 0 };   // odd while the audio thread writes

        // Audio thread: a whole cycle of cyclePoints points and its position,
        // or no cycle. Never waits.
        void publish (const float* cycle, float cyclePosition) noexcept;
        void clear() noexcept;

        // Any other thread: copies the points of one published cycle, never
        // parts of two, into out (room for cyclePoints) and returns their
        // count, 0 when none is published.
        int read (float* out) const noexcept;
    };
    PublishedCycle publishedCycle;
    std::array<float, cyclePoints> cycleBuffer {};

    juce::AudioBuffer<float> globalSignals;  // 13 channels × block size
    juce::AudioBuffer<float> followerInputs;  // two channels per follower
    brim::matrix::Router globalRouter;
    bool globalRoutesActive = false;         // the read-out follows global routes: evaluate them per sample
    std::vector<float> globalSourceValues;  // one per matrix source
    std::array<float, globalSignalChannels> lastGlobalSignals {};
    std::array<float, 3> smoothedControls {};  // joystick X, Y, mod wheel
    float macroSmoothing = 0.001f;
    double voiceTempo = 120.0;  // BPM

    brim::VoiceAllocator<OrvaneVoice> voiceAllocator;  // given the voices last
    brim::ControllerState& channelState;  // the allocator's, read by the voices
    OrvaneVoice::Shared voiceShared;
    std::vector<std::unique_ptr<OrvaneVoice>> voices;  // in pool order

    juce::AudioBuffer<float> voiceMix;  // two channels × block size
    static constexpr int blockMidiBytes = 8192;
    juce::MidiBuffer blockMidi;                // the sub-block's events, never more than blockMidiBytes
    BlockEvents::Iterator overflowBegin, overflowEnd;  // a one-sample sub-block's events beyond blockMidi
    juce::MidiBuffer keyboardMidi;             // the keys clicked on the on-screen keyboard since the last block
    static constexpr int keyboardNoteBytes = 1024;   // the host's notes handed to the keyboard state in one call
    juce::MidiBuffer keyboardNotes;            // those notes, then the clicked keys the state adds: twice that size
    static constexpr int carriedMidiBytes = brim::midi::roomForEveryRelease;   // every release fits
    juce::MidiBuffer carriedMidi;              // events of blocks without samples, for the next block's first sample
    juce::MidiBuffer carriedSpare;             // where a full carry is written again
    orvane::OutputStage outputStage;

    std::atomic<bool> rePrepare { false };     // reset() asks for a preparation at the next block
    bool contextFlag = false;                  // the host transport is followed in this block
    std::int64_t subBlockPosition = 0;         // host position of the current sub-block's first sample
    brim::profile::Record* profile = nullptr;  // stage timing, null unless a profiler sets it

private:
    void handleAsyncUpdate() override;

    // The block's prologue.
    void rePrepareIfAsked (int blockLength);
    void carryMidiOfEmptyBlocks (juce::MidiBuffer& midi, int n);
    void mergeKeyboard (const juce::MidiBuffer& midi, int n);
    void handOverToKeyboard (int n);
    BlockEvents blockEvents (const juce::MidiBuffer& midi) const noexcept;
    void switchLiveMode();
    void updateRoutes();
    void setUpAutomation (int n);

    // One sub-block from sample s; returns where it ended.
    int runSubBlock (juce::AudioBuffer<float>& buffer, const BlockEvents& events, BlockEvents::Iterator& cursor, int s, int n);
    bool jumpsAt (int p) const noexcept;
    void placeFreeRunnersAtJump (int s);
    int cutAtTimelineJump (int s, int e) const noexcept;
    int takeControllers (const BlockEvents& events, BlockEvents::Iterator from, int s, int e) noexcept;
    std::int64_t absolutePosition (int p) const noexcept;
    bool automationStepsAt (const brim::HostAutomation::Segment& segment, int p) const noexcept;
    float automationValueAt (const brim::HostAutomation::Segment& segment, int p) const noexcept;
    int applyAutomation (int s, int e);
    void refreshChangedParameters();
    void markVoicesDirty() noexcept;
    void applyVoiceSettings() noexcept;
    int gatherSubBlockMidi (const BlockEvents& events, BlockEvents::Iterator first, int s, int c);
    void renderVoicesAndEvents (int c);
    void renderStretch (int start, int length);
    void handleNoteEvent (const juce::MidiMessageMetadata& event);
    void runEffects (int c);
    void advanceFreeRunners (int c);
    void renderOutput (juce::AudioBuffer<float>& buffer, int s, int c);

    // Parts of the global render.
    void evaluateGlobalRoutes (const brim::follower::Selection* inputs, const brim::follower::Settings* settings,
                               int n, bool followersModulated, bool effectsModulated) noexcept;
    void gatherHeldNotes() noexcept;

    // The block's epilogue.
    void finishBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n);
    void publishReadOut() noexcept;
    void prepareReadOut() noexcept;
    OrvaneVoice* shownVoice() const noexcept;
    void publishVoiceTelemetry (const OrvaneVoice* voice) noexcept;

    // The whole preparation; from the audio thread it reports the latency
    // through the message thread.
    void prepare (double sampleRate, int maximumBlockSize, bool onAudioThread);

    // A finite rate clamped to 8 to 768 kHz; anything else keeps the last
    // good rate (44100 Hz before any), noted once on standard error.
    double usableRate (double sampleRate) noexcept;
    bool badRateNoted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneProcessor)
};
