/*
 * Runs six effects over stereo blocks in an order the user can change. Each effect reads its own
 * copy of the parameter values, updated from a time-stamped event ring. Because of this, a change
 * reaches each effect at the sample it is actually processing, behind the look-ahead of the
 * effects before it. Modulation records, timeline history and note data are also kept in rings
 * indexed by a sample clock, so a delayed effect reads what came with its sample. prepare must run
 * first; after that, each block's prime and recordModulation come before process, which advances
 * the clock.
 */
#include "brim/fx/Chain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>

namespace brim::fx
{
namespace
{
struct EffectInfo
{
    const char* code;
    const char* name;
    // This decides what runEffect copies into the per-piece note buffers: nothing, the newest note
    // only, or also the count and the held notes.
    enum class Notes { none, newest, all } notes;   // what it reads of the note data
};

// An effect's id is its index in this table. code(), displayName() and the order text all rely on
// it.
constexpr std::array<EffectInfo, Chain::effectCount> effects { {
    { "ht", "Harmonic Tremolo", EffectInfo::Notes::newest },
    { "tr", "Tremolo", EffectInfo::Notes::none },
    { "ch", "Chorus", EffectInfo::Notes::none },
    { "fl", "Flanger", EffectInfo::Notes::newest },
    { "dl", "Delay", EffectInfo::Notes::none },
    { "rv", "Reverb", EffectInfo::Notes::all },
} };

// This is the number of held-note slots per sample. Note counts are clamped to it.
constexpr int heldPerSample = 16;

// The order packed four bits a slot, slot 0 lowest.
constexpr std::uint32_t pack (const Chain::Order& order) noexcept
{
    // Six four-bit slots fill 24 bits, so the whole order is stored atomically in one word. The
    // default order packs to 0x543210.
    std::uint32_t word = 0;
    for (int k = 0; k < Chain::effectCount; ++k)
        word |= static_cast<std::uint32_t> (order[static_cast<std::size_t> (k)] & 15) << (4 * k);
    return word;
}

constexpr Chain::Order defaultOrder { 0, 1, 2, 3, 4, 5 };

bool isPermutation (const Chain::Order& order) noexcept
{
    // The order is refused if any id is out of range or repeats, so each of the six ids appears
    // exactly once.
    std::array<bool, Chain::effectCount> seen {};
    for (auto id : order)
    {
        if (id < 0 || id >= Chain::effectCount || seen[static_cast<std::size_t> (id)])
            return false;
        seen[static_cast<std::size_t> (id)] = true;
    }
    return true;
}

int nextPowerOfTwoAtLeast (std::int64_t x) noexcept
{
    // Returns 1 for x of 1 or less, and stops at 2^30 so the shift cannot overflow. For example,
    // 300 gives 512.
    int p = 1;
    while (p < x && p < (1 << 30))
        p <<= 1;
    return p;
}

bool sameFields (const Modulation& a, const Modulation& b, ModulationFields fields) noexcept
{
    // The comparison is by bits, so NaN matches itself, while +0 and −0 count as different.
    for (int f = fields.first; f < fields.first + fields.count; ++f)
        if (std::bit_cast<std::uint32_t> (a.values[static_cast<std::size_t> (f)])
            != std::bit_cast<std::uint32_t> (b.values[static_cast<std::size_t> (f)]))
            return false;
    return true;
}

bool followsNotes (const Parameters& p) noexcept
{
    // True if any feature that reads note data is switched on.
    return (isOn (p.htOn) && isOn (p.htKeyTrack))
        || (isOn (p.flOn) && valueOf (p.flKeyTrack) > 0.0f)
        || (isOn (p.rvOn) && choiceOf (p.rvTune) == 1);
}
}

const char* Chain::code (int id) noexcept
{
    return id >= 0 && id < effectCount ? effects[static_cast<std::size_t> (id)].code : "";
}

const char* Chain::displayName (int id) noexcept
{
    return id >= 0 && id < effectCount ? effects[static_cast<std::size_t> (id)].name : "";
}

Chain::Chain() : order (pack (defaultOrder))
{
    // Each copy's pointers lead into its own values for good; priming only
    // fills the values.
    for (auto& copy : copies)
    {
        int i = 0;
        // The k-th slot visited is bound to values[k]. prime and applyDueEvents use the same
        // counting to index polled and the events.
        copy.parameters.forEach ([&] (Parameters::Value& slot) { slot = &copy.values[static_cast<std::size_t> (i++)]; });
    }
}

Chain::~Chain() = default;

void Chain::prepare (double newSampleRate, int maxBlockLength)
{
    // A zero, negative or non-finite rate falls back to 48 kHz.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    maxBlock = std::max (maxBlockLength, 1);

    // This is 256 samples at 48 kHz, scaled with the rate and rounded up to a power of two. At
    // 44.1 kHz, 235 rounds up to 256; at 96 kHz the size is 512.
    splitterSize = std::max (4, nextPowerOfTwoAtLeast (std::llround (std::min (sampleRate * 256.0 / 48000.0, 1048576.0))));
    // The look-ahead is 2.5 ms, which is 120 samples at 48 kHz.
    flangerLookAhead = static_cast<int> (std::llround (std::min (sampleRate * 0.0025, 1048576.0)));

    Setup setup;
    setup.sampleRate = sampleRate;
    setup.maxBlock = maxBlock;
    setup.splitterSize = splitterSize;
    setup.flangerLookAhead = flangerLookAhead;
    // These are one-pole coefficients for 20 ms and 50 ms, computed as 1 − e^(−1/(τ·fs)). At 48
    // kHz, 20 ms gives τ·fs = 960 and a coefficient of about 0.00104.
    setup.c20 = 1.0 - std::exp (-1.0 / (0.02 * sampleRate));
    setup.c50 = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));

    harmonicTremolo.prepare (setup);
    tremolo.prepare (setup);
    chorus.prepare (setup);
    flanger.prepare (setup);
    delay.prepare (setup);
    reverb.prepare (setup);

    // Greater than the whole look-ahead plus a block, so that the slowest
    // effect still finds what steered the oldest sample it reads.
    const int ringLength = nextPowerOfTwoAtLeast (static_cast<std::int64_t> (splitterSize) + flangerLookAhead + maxBlock + 64);
    ringMask = ringLength - 1;
    const auto r = static_cast<std::size_t> (ringLength);
    const auto b = static_cast<std::size_t> (maxBlock);

    modulation.assign (r, Modulation {});
    historyBeats.assign (r, 0.0);
    historyPositions.assign (r, 0);
    historyRunning.assign (r, 0);
    history = { historyBeats.data(), historyPositions.data(), historyRunning.data(), ringMask };

    notesNewest.assign (r, 0.0f);
    notesCount.assign (r, 0);
    notesHeld.assign (r * heldPerSample, 0.0f);
    pieceNewest.assign (b, 0.0f);
    pieceCount.assign (b, 0);
    pieceHeld.assign (b * heldPerSample, 0.0f);
    spareChannel.assign (b, 0.0f);

    events.assign (eventRingSize, ParameterEvent {});
    eventsWritten = 0;
    sampleClock = 0;
    // The ring was just zeroed: as if R zero records had been written.
    zeroedRecords = ringLength;
    // Clearing primed makes the next prime reload every value rather than emit events against
    // stale ones.
    primed = false;
    haveNotes = false;
    prepared = true;
}

void Chain::prime (const Parameters& current) noexcept
{
    if (! prepared)
        return;

    // The first prime after prepare seeds polled and every effect's copy directly. Setting
    // consumed to eventsWritten drops any older events.
    if (! primed)
    {
        int i = 0;
        current.forEach ([&] (const Parameters::Value& p)
        {
            if (p != nullptr)
                polled[static_cast<std::size_t> (i)] = p->load (std::memory_order_acquire);
            ++i;
        });

        for (auto& copy : copies)
        {
            for (std::size_t k = 0; k < polled.size(); ++k)
                copy.values[k].store (polled[k], std::memory_order_release);
            copy.consumed = eventsWritten;
        }
        primed = true;
    }

    // Compared as bits, so that a value stuck at NaN is one event, not one
    // per sub-block.
    int i = 0;
    current.forEach ([&] (const Parameters::Value& p)
    {
        const auto k = static_cast<std::size_t> (i);
        if (p != nullptr)
        {
            const float v = p->load (std::memory_order_acquire);
            // Each change becomes one event, stamped with the clock of the block that process will
            // run next.
            if (std::bit_cast<std::uint32_t> (v) != std::bit_cast<std::uint32_t> (polled[k]))
            {
                polled[k] = v;
                // If events wrap around before being consumed, older ones are overwritten.
                // runEffect detects this case and resynchronises.
                events[static_cast<std::size_t> (eventsWritten & (eventRingSize - 1))] = { sampleClock, i, v };
                ++eventsWritten;
            }
        }
        ++i;
    });
}

void Chain::recordModulation (const Modulation* records, int n) noexcept
{
    if (! prepared || n <= 0)
        return;

    if (records != nullptr)
    {
        // Records are written from the current clock onward, so process must run after this call
        // for the same block.
        for (int i = 0; i < n; ++i)
            modulation[static_cast<std::size_t> ((sampleClock + i) & ringMask)] = records[i];
        // Real records reset the count of zero records written in a row.
        zeroedRecords = 0;
    }
    else if (zeroedRecords <= ringMask)
    {
        // Once the whole ring (ringMask + 1 records) is zero, further null calls skip writing
        // entirely.
        for (int i = 0; i < n; ++i)
            modulation[static_cast<std::size_t> ((sampleClock + i) & ringMask)] = Modulation {};
        zeroedRecords += n;
    }
}

bool Chain::needsNotes (const Parameters& current) const noexcept
{
    if (followsNotes (current))
        return true;
    if (! primed)
        return false;
    // The copies lag the current values by the look-ahead, so notes keep flowing until a
    // switch-off actually reaches the effect.
    return followsNotes (copies[harmonicTremoloId].parameters)
        || followsNotes (copies[flangerId].parameters)
        || followsNotes (copies[reverbId].parameters);
}

void Chain::stepHarmonicTremolo (const Parameters& current, int n, const Context& context,
                                 float* evenGains, float* oddGains) noexcept
{
    n = std::max (n, 0);
    if (! prepared)
    {
        // Before prepare, the gains are unity.
        std::fill (evenGains, evenGains + n, 1.0f);
        std::fill (oddGains, oddGains + n, 1.0f);
        return;
    }

    harmonicTremolo.stepLfo (current, n, context, { modulation.data(), ringMask, sampleClock }, evenGains, oddGains);
}

void Chain::process (juce::AudioBuffer<float>& buffer, int n, const Context& context, const Notes* notes) noexcept
{
    const int channels = buffer.getNumChannels();
    // n is clamped to the buffer length.
    n = std::clamp (n, 0, buffer.getNumSamples());
    if (! prepared || channels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The rings and piece buffers hold one prepared block: a longer call runs
    // in parts, each with its share of the timeline and notes.
    int start = 0;
    // Calls longer than maxBlock run in parts; for example, 1500 samples with maxBlock 512 give
    // 512, 512 and 476. A zero n still runs one empty part.
    do
    {
        const int part = std::min (n - start, maxBlock);

        Context sub = context;
        sub.offset = context.offset + start;
        sub.position = context.position + start;
        if (sub.beats != nullptr)
            sub.beats += start;
        if (sub.notesNewest != nullptr)
            sub.notesNewest += start;
        if (sub.notesCount != nullptr)
            sub.notesCount += start;
        if (sub.notesHeld != nullptr)
            sub.notesHeld += start * heldPerSample;

        Notes partNotes;
        if (notes != nullptr)
        {
            partNotes = *notes;
            if (partNotes.newest != nullptr)
                partNotes.newest += start;
            if (partNotes.count != nullptr)
                partNotes.count += start;
            if (partNotes.held != nullptr)
                partNotes.held += start * heldPerSample;
        }

        // For a mono buffer, the right side works on a copy of the left in spareChannel. Its
        // output is then discarded.
        float* partRight = right != nullptr ? right + start : spareChannel.data();
        if (right == nullptr)
            std::copy (left + start, left + start + part, spareChannel.data());

        processPart (left + start, partRight, part, sub, notes != nullptr ? &partNotes : nullptr);
        start += part;
    }
    while (start < n);
}

void Chain::processPart (float* left, float* right, int n, const Context& context, const Notes* notes) noexcept
{
    haveNotes = notes != nullptr;
    if (notes != nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            // Notes are stored by clock slot, so an effect reading at a delayed time finds the
            // notes of that sample.
            const auto slot = static_cast<std::size_t> ((sampleClock + i) & ringMask);
            notesNewest[slot] = notes->newest != nullptr ? notes->newest[i] : 0.0f;
            notesCount[slot] = notes->count != nullptr ? std::min<std::uint8_t> (notes->count[i], heldPerSample) : 0;
            float* held = notesHeld.data() + slot * heldPerSample;
            if (notes->held != nullptr)
                std::copy_n (notes->held + i * heldPerSample, heldPerSample, held);
            else
                std::fill_n (held, heldPerSample, 0.0f);
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const auto slot = static_cast<std::size_t> ((sampleClock + i) & ringMask);
        // The history counts as running only when there are beats and the transport is playing.
        const bool timeline = context.beats != nullptr;
        historyBeats[slot] = timeline ? context.beats[i] : 0.0;
        historyPositions[slot] = context.position + i;
        historyRunning[slot] = timeline && context.playing ? 1 : 0;
    }

    // One load: the whole call runs one order.
    const auto slots = getOrder();
    // This accumulates the look-ahead of the effects already run in this call's order.
    int latencySoFar = 0;
    for (auto id : slots)
    {
        if (id < 0 || id >= effectCount)
            continue;
        const int own = ownLookAhead (id);
        const brim::profile::Scope timed (profile, brim::profile::firstEffect + id);
        // lat adds the effect's own look-ahead to that of the earlier effects. For example, 256
        // before plus 120 of its own gives 376.
        runEffect (id, latencySoFar + own, latencySoFar, left, right, n, context);
        latencySoFar += own;
    }

    // The clock advances only after every effect has handled the part.
    sampleClock += n;
}

void Chain::runEffect (int id, int lat, int latencySoFar, float* left, float* right, int n, const Context& context) noexcept
{
    auto& copy = copies[static_cast<std::size_t> (id)];

    // More pending events than the ring holds: some were overwritten, so the
    // effect jumps to the newest values and drops its backlog.
    if (eventsWritten - copy.consumed > eventRingSize)
    {
        for (std::size_t k = 0; k < polled.size(); ++k)
            copy.values[k].store (polled[k], std::memory_order_release);
        copy.consumed = eventsWritten;
    }

    const auto fields = modulationFieldsOf[static_cast<std::size_t> (id)];
    // If the ring has been zero for at least lat + n records, every record read here is zero and
    // the per-sample comparison is skipped. For example, lat 376 and n 512 need 888.
    const bool modulationMoves = zeroedRecords < static_cast<std::int64_t> (lat) + n;
    const auto notesRead = effects[static_cast<std::size_t> (id)].notes;

    // One copy of the context for the whole call; each piece moves its
    // clock, positions and pointers (a copy a piece costs more than a
    // one-sample piece of some effects).
    Context c = context;
    c.latency = latencySoFar;
    c.history = &history;

    int pos = 0;
    while (pos < n)
    {
        // t is the delayed time this effect's sample stands for. Events, modulation and notes are
        // all read at t.
        const std::int64_t t = sampleClock - lat + pos;
        int length = n - pos;

        // A piece ends before the next event, so parameter values stay fixed across it.
        const std::int64_t nextEvent = applyDueEvents (copy, t);
        if (nextEvent < t + length)
            length = static_cast<int> (nextEvent - t);

        const Modulation record = modulation[static_cast<std::size_t> (t & ringMask)];
        // A piece also ends where the effect's own modulation fields change, so each piece has one
        // record and is at least one sample long.
        if (modulationMoves)
            for (int i = 1; i < length; ++i)
                if (! sameFields (modulation[static_cast<std::size_t> ((t + i) & ringMask)], record, fields))
                {
                    length = i;
                    break;
                }

        // The clock is the undelayed one, while t is used for the timed data.
        c.clock = sampleClock + pos;
        c.offset = context.offset + pos;
        c.position = context.position + pos;
        c.beats = context.beats != nullptr ? context.beats + pos : nullptr;
        c.notesNewest = context.notesNewest != nullptr ? context.notesNewest + pos : nullptr;
        c.notesCount = context.notesCount != nullptr ? context.notesCount + pos : nullptr;
        c.notesHeld = context.notesHeld != nullptr ? context.notesHeld + pos * heldPerSample : nullptr;

        if (haveNotes && notesRead != EffectInfo::Notes::none)
        {
            // The notes are copied from the ring into contiguous piece buffers, since the ring may
            // wrap within a piece.
            for (int i = 0; i < length; ++i)
                pieceNewest[static_cast<std::size_t> (i)] = notesNewest[static_cast<std::size_t> ((t + i) & ringMask)];
            c.notesNewest = pieceNewest.data();

            if (notesRead == EffectInfo::Notes::all)
            {
                for (int i = 0; i < length; ++i)
                {
                    const auto slot = static_cast<std::size_t> ((t + i) & ringMask);
                    pieceCount[static_cast<std::size_t> (i)] = notesCount[slot];
                    std::copy_n (notesHeld.data() + slot * heldPerSample, heldPerSample,
                                 pieceHeld.data() + i * heldPerSample);
                }
                c.notesCount = pieceCount.data();
                c.notesHeld = pieceHeld.data();
            }
        }

        const Piece piece { left + pos, right + pos, length, copy.parameters, record, c };
        runPiece (id, piece);
        // The listener receives the same piece after the effect has processed it.
        if (pieceListener != nullptr)
            pieceListener->piece (id, piece);

        pos += length;
    }
}

std::int64_t Chain::applyDueEvents (ParameterCopy& copy, std::int64_t t) noexcept
{
    // Events are applied in order up to time t. The return value is the time of the first later
    // event, or the maximum when none is pending, so the caller can cut the piece there.
    while (copy.consumed < eventsWritten)
    {
        const auto& e = events[static_cast<std::size_t> (copy.consumed & (eventRingSize - 1))];
        if (e.time > t)
            return e.time;

        ++copy.consumed;
        // An event with an out-of-range index is consumed but not applied.
        if (e.index >= 0 && e.index < parameterCount)
            copy.values[static_cast<std::size_t> (e.index)].store (e.value, std::memory_order_release);
    }
    return std::numeric_limits<std::int64_t>::max();
}

void Chain::runPiece (int id, const Piece& piece) noexcept
{
    switch (id)
    {
        case harmonicTremoloId: harmonicTremolo.process (piece); break;
        case tremoloId: tremolo.process (piece); break;
        case chorusId: chorus.process (piece); break;
        case flangerId: flanger.process (piece); break;
        case delayId: delay.process (piece); break;
        case reverbId:
            // Reverb is skipped entirely while it is off, while the other effects are always
            // called.
            if (isOn (piece.parameters.rvOn))
                reverb.process (piece);
            break;
        default: break;
    }
}

int Chain::ownLookAhead (int id) const noexcept
{
    switch (id)
    {
        case harmonicTremoloId: return harmonicTremolo.getLookAhead();
        case tremoloId: return tremolo.getLookAhead();
        case chorusId: return chorus.getLookAhead();
        case flangerId: return flanger.getLookAhead();
        case delayId: return delay.getLookAhead();
        case reverbId: return reverb.getLookAhead();
        default: return 0;
    }
}

int Chain::getLookAhead() const noexcept
{
    int total = 0;
    // This sums all six effects regardless of order. It equals latencySoFar at the end of
    // processPart when the order lists every id.
    for (int id = 0; id < effectCount; ++id)
        total += ownLookAhead (id);
    return total;
}

void Chain::setLive (bool live) noexcept
{
    htLive = live;
    flLive = live;
    harmonicTremolo.setLive (live);
    flanger.setLive (live);
}

void Chain::requestRelock() noexcept
{
    harmonicTremolo.requestRelock();
    tremolo.requestRelock();
    flanger.requestRelock();
    delay.requestRelock();
}

const Parameters& Chain::effectParameters (int id) const noexcept
{
    // Out-of-range ids are clamped to the first or last effect.
    return copies[static_cast<std::size_t> (std::clamp (id, 0, effectCount - 1))].parameters;
}

Chain::Order Chain::getOrder() const noexcept
{
    const auto word = order.load (std::memory_order_acquire);
    Order slots {};
    for (int k = 0; k < effectCount; ++k)
        slots[static_cast<std::size_t> (k)] = static_cast<int> ((word >> (4 * k)) & 15u);
    return slots;
}

bool Chain::setOrder (const Order& newOrder) noexcept
{
    if (! isPermutation (newOrder))
        return false;
    // This release store pairs with the acquire in getOrder. A refused order leaves the stored one
    // unchanged.
    order.store (pack (newOrder), std::memory_order_release);
    return true;
}

juce::String Chain::orderToString() const
{
    juce::StringArray codes;
    for (auto id : getOrder())
        codes.add (code (id));
    // The default order gives "ht,tr,ch,fl,dl,rv".
    return codes.joinIntoString (",");
}

bool Chain::orderFromString (const juce::String& text)
{
    // The longest text taken is six two-letter codes and five commas. Reading
    // stops one byte past that, so a text of any length is refused after a
    // glance at its start: an order comes from files anyone can write.
    constexpr std::size_t longest = effectCount * 3 - 1;
    const char* const utf8 = text.toRawUTF8();
    std::size_t length = 0;
    // longest is 17, so at most 18 bytes are read before the length check.
    while (length <= longest && utf8[length] != 0)
        ++length;
    if (length > longest)
        return false;

    // Split at every ",", keeping empty tokens and blanks: "ht, tr" holds the
    // token " tr", which is no code.
    const std::string_view whole (utf8, length);
    Order newOrder {};
    int count = 0;
    for (std::size_t start = 0;;)
    {
        const auto comma = std::min (whole.find (',', start), whole.size());
        // A seventh token is refused before it is parsed.
        if (count == effectCount)
            return false;

        const auto token = whole.substr (start, comma - start);
        int id = -1;
        // Tokens must match a code exactly, with case and blanks counting.
        for (int e = 0; e < effectCount; ++e)
            if (token == code (e))
                id = e;
        if (id < 0)
            return false;

        newOrder[static_cast<std::size_t> (count++)] = id;
        if (comma == whole.size())
            break;
        start = comma + 1;
    }

    // Fewer than six tokens are refused here. setOrder also refuses repeats such as
    // "ht,ht,ch,fl,dl,rv".
    return count == effectCount && setOrder (newOrder);
}
}
