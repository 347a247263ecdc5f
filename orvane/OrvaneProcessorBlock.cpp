// The audio callback: a prologue for the whole block, then the engine run
// once per sub-block, then the epilogue that publishes for the editor. A
// sub-block ends wherever a parameter must change exactly there: a learned
// controller, a step of a host automation ramp, a jump of the host timeline,
// or the longest run the preparation sized for.
#include "orvane/OrvaneProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int automationGrid = 8;

bool isController (const juce::MidiMessageMetadata& event) noexcept
{
    return event.numBytes >= 3 && (event.data[0] & 0xF0) == 0xB0;
}

// Sets one of the processor's own parameters, so that host automation does
// not take the change for a touch.
void setOwnParameter (juce::AudioProcessorParameter& parameter, float value)
{
    const auto wasSetting = brim::settingOwnParameter;
    brim::settingOwnParameter = true;
    parameter.setValueNotifyingHost (value);
    brim::settingOwnParameter = wasSetting;
}
}

void OrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    voiceShared.profile = fxChain.profile = profile;
    const brim::profile::Scope timed (profile, brim::profile::block);
    brim::profile::Lap lap (profile);

    rePrepareIfAsked (n);
    switchLiveMode();
    carryMidiOfEmptyBlocks (midi, n);
    mergeKeyboard (midi, n);
    followTransport (midi, n);
    updateRoutes();
    setUpAutomation (n);
    lap.mark (brim::profile::prologue);

    const auto events = blockEvents (midi);
    auto cursor = events.begin();
    for (int s = 0; s < n;)
        s = runSubBlock (buffer, events, cursor, s, n);

    lap.skip();
    finishBlock (buffer, midi, n);
    lap.mark (brim::profile::epilogue);
}

void OrvaneProcessor::rePrepareIfAsked (int blockLength)
{
    if (rePrepare.exchange (false, std::memory_order_acq_rel))
        prepare (getSampleRate(), getBlockSize(), true);

    // A host that never prepared: size for this block rather than render into nothing.
    if (voiceMix.getNumSamples() == 0 && blockLength > 0)
        prepare (getSampleRate(), std::max (getBlockSize(), blockLength), true);
}

// A block of no samples (which hosts send) has no sample to play its events
// at: they are kept, in order, and join the next block at its first sample,
// before its own events. They are kept in buffers sized in preparation, never
// beyond that size, so nothing is allocated; a carry that is full gives up
// note-ons first and never what ends a note. The next block reads them beside
// the host's buffer and lets them go at its end.
void OrvaneProcessor::carryMidiOfEmptyBlocks (juce::MidiBuffer& midi, int n)
{
    if (n > 0)
        return;

    brim::midi::carry (carriedMidi, carriedSpare, midi, carriedMidiBytes);
    midi.clear();
}

// The on-screen keyboard: the host's notes light its keys and the keys
// clicked on it join the block's MIDI, read beside the host's buffer rather
// than added to it, which could grow it. The message thread changes the
// keyboard's state under the state's lock when a key is clicked (and the
// editor adds and removes itself as its listener there), so the host's notes
// reach the state under that lock too, in the one call that hands out the
// clicked keys: copied into a buffer sized in preparation, placed before the
// block's first sample so that they stay apart from the clicked keys, which
// the state places inside the block. Only whole note and controller messages
// are handed over, rebuilt from their three bytes, so that no event the host
// sends (a long SysEx, a message cut short) needs the heap on the way. More
// notes than the buffer holds go over in several calls, each handing out
// the keys clicked until then. In a block of no samples the clicked keys
// wait for the next block.
void OrvaneProcessor::mergeKeyboard (const juce::MidiBuffer& midi, int n)
{
    keyboardMidi.clear();
    if (n < 1)
        return;

    constexpr int noteBytes = 3 + static_cast<int> (sizeof (juce::int32) + sizeof (juce::uint16));   // with its time and size
    keyboardNotes.clear();
    for (const auto event : brim::midi::MergedBuffers { carriedMidi, midi })
    {
        const int kind = event.data[0] & 0xF0;
        if (event.numBytes == 3 && (kind == 0x80 || kind == 0x90 || kind == 0xB0))
        {
            if (keyboardNotes.data.size() + noteBytes > keyboardNoteBytes)
                handOverToKeyboard (n);
            const juce::uint8 note[] { event.data[0], static_cast<juce::uint8> (event.data[1] & 0x7F),
                                       static_cast<juce::uint8> (event.data[2] & 0x7F) };
            keyboardNotes.addEvent (note, 3, -1);
        }
    }
    handOverToKeyboard (n);
}

void OrvaneProcessor::handOverToKeyboard (int n)
{
    keyboardState.processNextMidiBuffer (keyboardNotes, 0, n, true);
    keyboardMidi.addEvents (keyboardNotes, 0, n, 0);
    keyboardNotes.clear();
}

// The events the block plays, in time order: those carried from blocks of no
// samples at sample 0, ahead of the host's and the keyboard's there; at any
// sample the host's before the keyboard's.
OrvaneProcessor::BlockEvents OrvaneProcessor::blockEvents (const juce::MidiBuffer& midi) const noexcept
{
    return BlockEvents { carriedMidi, midi, keyboardMidi };
}

void OrvaneProcessor::switchLiveMode()
{
    if (outputStage.startBlock (live->load (std::memory_order_relaxed) > 0.5f, fxChain))
        triggerAsyncUpdate();
}

void OrvaneProcessor::updateRoutes()
{
    brim::matrix::updateRouteList (routeList, pinState);
    prepareReadOut();
    extInputLevel.store (0.0f, std::memory_order_release);
}

void OrvaneProcessor::setUpAutomation (int n)
{
    const bool positionsHoldBlock = samplePositions.size() >= static_cast<std::size_t> (n);
    hostAutomation.hostSamplePositions = positionsHoldBlock ? samplePositions.data() : nullptr;
    hostAutomation.hostTimeline = n >= 1 && positionsHoldBlock && contextFlag;
    hostAutomation.hostSampleCount = n;
    hostAutomation.blockStartSample = hostAutomation.samplesProcessed;
    hostAutomation.fitToBlock (n);
}

int OrvaneProcessor::runSubBlock (juce::AudioBuffer<float>& buffer, const BlockEvents& events,
                                  BlockEvents::Iterator& cursor, int s, int n)
{
    brim::profile::Lap lap (profile);
    const bool positionsHoldBlock = samplePositions.size() >= static_cast<std::size_t> (n);
    subBlockPosition = positionsHoldBlock ? samplePositions[static_cast<std::size_t> (s)]
                                          : hostAutomation.blockStartSample + s;

    // The cursor moves on to the sub-block's first event; events before the
    // block's start count as the first sub-block's.
    if (s > 0)
        while (cursor != events.end() && (*cursor).samplePosition < s)
            ++cursor;

    int e = s + std::min (n - s, voiceMix.getNumSamples());
    placeFreeRunnersAtJump (s);
    e = takeControllers (events, cursor, s, e);
    e = applyAutomation (s, e);
    e = cutAtTimelineJump (s, e);
    refreshChangedParameters();

    applyVoiceSettings();
    const int c = gatherSubBlockMidi (events, cursor, s, e - s);
    e = s + c;
    lap.mark (brim::profile::upkeep);
    renderGlobals (buffer, s, c);
    lap.mark (brim::profile::globals);
    voiceMix.clear();
    renderVoicesAndEvents (c);
    lap.mark (brim::profile::voices);
    advanceFreeRunners (c);
    lap.mark (brim::profile::upkeep);
    runEffects (c);
    lap.mark (brim::profile::effects);
    renderOutput (buffer, s, c);
    lap.mark (brim::profile::output);
    return e;
}

//==============================================================================
// Timeline jumps

bool OrvaneProcessor::jumpsAt (int p) const noexcept
{
    const auto i = static_cast<std::size_t> (p);
    return samplePositions[i] != samplePositions[i - 1] + 1;
}

void OrvaneProcessor::placeFreeRunnersAtJump (int s)
{
    if (s < 1 || ! hostAutomation.hostTimeline || ! jumpsAt (s))
        return;

    for (std::size_t k = 0; k < freeRunners.size(); ++k)
        freeRunners[k].placeAt (params.envelopes[k], voiceTempo, samplePositions[static_cast<std::size_t> (s)]);
    fxChain.requestRelock();
}

int OrvaneProcessor::cutAtTimelineJump (int s, int e) const noexcept
{
    if (! hostAutomation.hostTimeline)
        return e;
    for (int p = s + 1; p < e; ++p)
        if (jumpsAt (p))
            return p;
    return e;
}

//==============================================================================
// Learned controllers

int OrvaneProcessor::takeControllers (const BlockEvents& events, BlockEvents::Iterator from, int s, int e) noexcept
{
    const auto end = events.end();

    // Controllers at the sub-block's start (and, in the first, before it) apply now.
    for (; from != end; ++from)
    {
        const auto event = *from;
        if (event.samplePosition > s)
            break;
        if (isController (event))
            midiLearn.handleController (event.data, event.numBytes);
    }

    // The next one MIDI learn cares about starts a sub-block of its own.
    for (; from != end; ++from)
    {
        const auto event = *from;
        if (event.samplePosition >= e)
            break;
        if (midiLearn.endsSubBlock (event.data, event.numBytes))
            return event.samplePosition;
    }
    return e;
}

//==============================================================================
// Host automation: linear ramps applied in steps on an absolute grid of 8
// samples, each step holding the ramp's value at the step's middle.

std::int64_t OrvaneProcessor::absolutePosition (int p) const noexcept
{
    const auto& a = hostAutomation;
    if (! a.hostTimeline)
        return a.blockStartSample + p;
    const int last = a.hostSampleCount - 1;
    if (p <= last)
        return a.hostSamplePositions[p];
    return a.hostSamplePositions[last] + (p - last);
}

namespace
{
// The segment of a run in force at p (the first with p <= toSample), or null.
const brim::HostAutomation::Segment* segmentAt (const brim::HostAutomation::Segment* run, std::size_t count, int p) noexcept
{
    for (std::size_t k = 0; k < count; ++k)
        if (p <= run[k].toSample)
            return run + k;
    return nullptr;
}
}

bool OrvaneProcessor::automationStepsAt (const brim::HostAutomation::Segment& segment, int p) const noexcept
{
    return p > segment.fromSample
        && (p == segment.toSample || p == segment.fromSample + 1 || (absolutePosition (p) & (automationGrid - 1)) == 0);
}

float OrvaneProcessor::automationValueAt (const brim::HostAutomation::Segment& segment, int p) const noexcept
{
    const auto from = segment.fromSample, to = segment.toSample;
    if (p == to)
        return static_cast<float> (segment.toValue);

    const auto q = p + automationGrid - static_cast<int> (absolutePosition (p) & (automationGrid - 1));
    const auto m = std::min (to, q);
    const double d = (p - from) + 0.5 * (m - p - 1);
    if (d >= to - from)
        return static_cast<float> (segment.toValue);
    return static_cast<float> (segment.fromValue + (segment.toValue - segment.fromValue) * d / (to - from));
}

int OrvaneProcessor::applyAutomation (int s, int e)
{
    auto& a = hostAutomation;

    for (const auto& entry : a.entries)
    {
        const auto* run = a.segments.data() + entry.firstSegment;
        const auto index = static_cast<std::size_t> (entry.index);
        auto& last = a.lastApplied[index];

        if (const auto* segment = segmentAt (run, entry.segmentCount, s); segment != nullptr && automationStepsAt (*segment, s))
        {
            const auto value = automationValueAt (*segment, s);
            if (value != last)
            {
                last = value;
                setOwnParameter (*entry.parameter, value);
            }
        }

        // The next step that changes the value ends the sub-block. Between
        // steps only the grid, the ramp's first sample and its end can apply.
        for (int p = s + 1; p < e;)
        {
            const auto* segment = segmentAt (run, entry.segmentCount, p);
            if (segment == nullptr)
                break;
            if (p <= segment->fromSample)
            {
                p = segment->fromSample + 1;
                continue;
            }
            if (automationStepsAt (*segment, p) && automationValueAt (*segment, p) != last)
            {
                e = p;
                break;
            }
            const auto toGrid = automationGrid - static_cast<int> (absolutePosition (p) & (automationGrid - 1));
            const auto next = std::min (p + toGrid, segment->toSample);
            p = next > p ? next : p + 1;
        }
    }
    return e;
}

void OrvaneProcessor::refreshChangedParameters()
{
    auto& a = hostAutomation;
    if (! a.anyChanged.exchange (false, std::memory_order_acq_rel))
        return;

    bool moved = false;
    for (std::size_t i = 0; i < a.changed.size(); ++i)
    {
        // A plain load first: most flags are down, and an exchange costs a locked write.
        if (! a.changed[i].load (std::memory_order_relaxed) || ! a.changed[i].exchange (false, std::memory_order_acq_rel))
            continue;
        const auto value = a.rawValues[i] != nullptr ? a.rawValues[i]->load (std::memory_order_relaxed)
                                                     : brim::HostAutomation::engineNumber (*a.parameters[i]);
        if (value != a.engineValues[i])
        {
            a.engineValues[i] = value;
            moved = true;
        }
    }

    if (moved)
        markVoicesDirty();
}

void OrvaneProcessor::markVoicesDirty() noexcept
{
    for (auto& voice : voices)
        if (voice->active)
            voice->settingsChanged = true;
}

//==============================================================================
// Per sub-block engine steps

void OrvaneProcessor::applyVoiceSettings() noexcept
{
    voiceAllocator.applySettings ({ voiceMode->load (std::memory_order_relaxed), restrike->load (std::memory_order_relaxed),
                                    unison->load (std::memory_order_relaxed), glide->load (std::memory_order_relaxed),
                                    mpe->load (std::memory_order_relaxed) });
}

// Copies the sub-block's events into blockMidi, never past the size it was
// prepared with, so that it never grows here. When they do not all fit, the
// sub-block ends before the first that does not; if that one lies on the
// sub-block's first sample, the sub-block is that sample alone and the
// voices read the rest of its events in place from the block's buffers. A
// burst of thousands of events is read in slices, none dropped. Returns the
// sub-block's length.
int OrvaneProcessor::gatherSubBlockMidi (const BlockEvents& events, BlockEvents::Iterator first, int s, int c)
{
    constexpr int eventHeader = static_cast<int> (sizeof (std::int32_t) + sizeof (std::uint16_t));
    blockMidi.clear();
    overflowBegin = overflowEnd = events.end();

    int bytes = 0;
    for (const auto end = events.end(); first != end; ++first)
    {
        const auto event = *first;
        if (event.samplePosition >= s + c)
            break;
        bytes += eventHeader + event.numBytes;
        if (bytes > blockMidiBytes)
        {
            if (event.samplePosition > s)
                return event.samplePosition - s;
            overflowBegin = overflowEnd = first;
            while (overflowEnd != end && (*overflowEnd).samplePosition <= s)
                ++overflowEnd;
            return 1;
        }
        blockMidi.addEvent (event.data, event.numBytes, std::max (0, event.samplePosition - s));
    }
    return c;
}

// The voices render up to each event's sample, then the event is handled
// there; the rest of the sub-block follows the last event.
void OrvaneProcessor::renderVoicesAndEvents (int c)
{
    int rendered = 0;
    for (const auto event : blockMidi)
    {
        const int p = std::clamp (event.samplePosition, 0, c);
        if (p > rendered)
        {
            renderStretch (rendered, p - rendered);
            rendered = p;
        }
        voiceAllocator.eventOffset = p;
        handleNoteEvent (event);
    }

    // The events of the first sample that blockMidi had no room for.
    voiceAllocator.eventOffset = 0;
    for (auto event = overflowBegin; event != overflowEnd; ++event)
        handleNoteEvent (*event);

    if (c > rendered)
        renderStretch (rendered, c - rendered);
}

void OrvaneProcessor::renderStretch (int start, int length)
{
    voiceAllocator.renderSegment (voiceMix, start, length);
}

void OrvaneProcessor::handleNoteEvent (const juce::MidiMessageMetadata& event)
{
    const brim::profile::Scope timed (profile, brim::profile::noteEvents);
    voiceAllocator.handleMessage (event.data, event.numBytes);
}

void OrvaneProcessor::advanceFreeRunners (int c)
{
    for (std::size_t k = 0; k < freeRunners.size(); ++k)
    {
        const auto& envelope = params.envelopes[k];
        const bool freeTrapezoid = static_cast<int> (envelope.mode->load (std::memory_order_relaxed)) >= 5
                                && envelope.trigger->load (std::memory_order_relaxed) > 0.5f;
        if (freeTrapezoid)
            freeRunners[k].advance (envelope, voiceTempo, c);
        else
            freeRunners[k].placed = false;
    }
}

void OrvaneProcessor::runEffects (int c)
{
    const auto& notes = voiceAllocator.notes;
    const brim::fx::Chain::Notes played { notes.newest.data(), notes.count.data(), notes.frequencies.data() };
    fxChain.process (voiceMix, c, fxContext, voiceShared.trackFrequency ? &played : nullptr);
}

void OrvaneProcessor::renderOutput (juce::AudioBuffer<float>& buffer, int s, int c)
{
    outputStage.process (voiceMix, c, limiter->load (std::memory_order_relaxed) > 0.5f, buffer, s, getTotalNumOutputChannels());
}

//==============================================================================
// Epilogue

void OrvaneProcessor::finishBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n)
{
    hostAutomation.entries.clear();
    hostAutomation.segments.clear();
    hostAutomation.samplesProcessed += n;
    midi.clear();
    keyboardMidi.clear();
    if (n > 0)
        carriedMidi.clear();

    outputStage.endBlock (buffer, n, getTotalNumOutputChannels(), limiterGain, outputPeaks[0], outputPeaks[1]);
    voiceCount.store (voiceAllocator.aliveCount(), std::memory_order_release);
    publishReadOut();
}

