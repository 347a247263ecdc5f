#pragma once

#include "brim/wavetable/TableFile.h"
#include "brim/wavetable/Wavetable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brim::presets
{
class XmlBudget;
}

namespace brim::wavetable
{
// The user tables of an instrument's oscillator slots. A table is built and
// published on the message thread while the audio thread keeps playing: the
// audio thread only loads a slot's published pointer (acquire) and reads the
// table behind it, within one audio block. A replaced table is never freed at
// once; it is retired and freed by this object's timer once it is more than
// 3000 ms old. Every installed table is also written into the parameter
// tree's state, one child per slot, so that it travels with the plug-in state.
//
// Everything but the reading of tables must come from one thread at a time
// (the message thread, or the host's thread that restores the state).
class LoadedTables : public juce::Timer
{
public:
    // What an instrument tells the store.
    struct Config
    {
        int slots = 1;
        int maxFrames = 64;                             // frames kept when reading a state child
        juce::Identifier stateType { "USER_WAVETABLES" };
        juce::Identifier childType { "TABLE" };
        juce::String presetTag { "USERWAVE" };          // element name of a slot in preset extras
        juce::String slotKey { "op" };                  // property holding the slot index
        std::function<bool (juce::AudioProcessorValueTreeState&, int)> usesSlot;   // the slot's user table is playing
    };

    // The outcome of the latest table-file read, filled by the panel's loader.
    struct LastRead
    {
        int kind = 0;
        int builtInIndex = -1;
        TableInfo info;
        juce::String notice;
    };

    using MillisecondSource = std::function<juce::uint32()>;

    // The millisecond source stamps retirements and ages them; it defaults to
    // juce::Time::getMillisecondCounter and is replaced only by tests.
    LoadedTables (juce::AudioProcessorValueTreeState& parameterTree, Config configuration,
                  MillisecondSource millisecondSource = {});
    ~LoadedTables() override;

    //==============================================================================
    // Audio thread (and any reader).

    // The table a slot's oscillator plays for its table parameter's value: the
    // value as a whole number clamped to 0..38 (NaN reads as 0); 32 is the
    // slot's published user table, any other index that built-in table. Keep
    // the reference no longer than the audio block it was taken in. Never
    // allocates, locks or waits.
    const Wavetable& tableFor (int slot, float tableValue) const noexcept;

    // The built-in index a table parameter's value selects (0..38).
    static int tableIndexOf (float tableValue) noexcept;

    // The table a slot publishes: its user table, or the built-in "User" entry
    // while it has none (also for a slot out of range). Never null.
    const Wavetable* publishedTable (int slot) const noexcept;

    //==============================================================================
    // Message thread.

    // Builds a table from the frames and installs it in the slot, retiring the
    // one it replaces; with writeState, also rewrites the slot's state child.
    // Frames that build no table and a slot out of range change nothing.
    void set (int slot, const WavetableFrames& frames, bool writeState);

    // Reads one state child or preset entry into out (frames cut to
    // maxFrames). False when it holds no usable table; out is then to be
    // discarded. Changes nothing in the store. `budget`, when given, bounds
    // the entry's details (XML text) with the other texts of the state or
    // preset it stands in.
    bool fromTree (const juce::ValueTree& child, WavetableFrames& out, presets::XmlBudget* budget = nullptr) const;

    // The slot an entry claims, or -1 for none of the store's.
    using SlotOf = std::function<int (const juce::ValueTree& entry)>;

    // An entry of a state or a preset that reads: where it stands among its
    // parent's children, and its frames.
    struct Readable
    {
        int index = -1;
        WavetableFrames frames;
    };

    // The table each slot takes from a state's or a preset's entries: the
    // last entry that claims the slot and reads (see fromTree), read, or
    // nothing when none does. Only the entries from the last backwards are
    // read, up to the one that reads: a state or preset may list any number
    // for one slot, and each read costs the table's frames. `unreadable` is
    // called with the slot of each entry read that does not read.
    std::vector<std::optional<Readable>> lastReadableOf (const juce::ValueTree& parent, const SlotOf& slotOf,
                                                        const std::function<void (int slot)>& unreadable,
                                                        presets::XmlBudget* budget = nullptr) const;

    // Queues a replaced table to be freed once it is more than 3000 ms old.
    void retire (std::unique_ptr<Wavetable> table);

    // Puts a slot back to the built-in "User" entry, retiring its user table.
    // Nothing happens when the slot has no user table.
    void resetSlot (int slot);

    // After the parameter tree's state was replaced: installs every slot that
    // the state's child holds a usable table for (the last, when it holds
    // several; without rewriting the state) and resets every other slot.
    // The entries before a slot's last usable one are taken out of the state:
    // nothing reads them, and each would be written again at every save.
    // `budget` as for fromTree.
    void restoreFromState (presets::XmlBudget* budget = nullptr);

    // True while the slot's published table is a user table of its own.
    bool hasUserTable (int slot) const;

    // The frames the slot's current user table was built from; a reset leaves
    // them as they were. Empty frames until a table was installed.
    const WavetableFrames& framesOf (int slot) const;

    // How many replaced tables wait to be freed.
    int retiredCount() const;

    // Frees every retired table more than 3000 ms old; stops itself once
    // nothing is left. Run by the timer every 1000 ms while tables wait.
    void timerCallback() override;

    const Config config;
    LastRead lastRead;

    // Counted up by every installation and reset; the wavetable view folds it
    // into its change key.
    std::atomic<int> generation { 0 };

    static constexpr juce::uint32 retirementAgeMs = 3000;
    static constexpr int retirementTickMs = 1000;

private:
    bool isSlot (int slot) const noexcept { return slot >= 0 && slot < config.slots; }
    void writeStateChild (int slot);

    juce::AudioProcessorValueTreeState& tree;
    MillisecondSource now;
    std::vector<std::unique_ptr<Wavetable>> owners;
    std::vector<WavetableFrames> slotFrames;
    std::unique_ptr<std::atomic<const Wavetable*>[]> published;
    const Wavetable* builtInUser = nullptr;

    juce::CriticalSection lock;                                              // guards retired only
    std::vector<std::pair<std::unique_ptr<Wavetable>, juce::uint32>> retired;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadedTables)
};
}
