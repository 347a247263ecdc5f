#include "brim/midi/MidiLearn.h"

#include "brim/host/HostAutomation.h"
#include "brim/params/Builder.h"
#include "brim/params/ValueTexts.h"
#include "orvane/OrvaneProcessor.h"

#include "helpers/AllocationCounter.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/MessageLoop.h"
#include "helpers/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using brim::MidiLearn;

namespace
{
juce::String u (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

// Runs a call on a thread of its own, as the host's audio thread would.
template <typename Fn>
void onAudioThread (Fn&& fn)
{
    std::thread audio (std::forward<Fn> (fn));
    audio.join();
}

// Counts value notifications of one parameter and whether each came with
// the own-parameter flag on.
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    explicit NotificationCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~NotificationCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        ++count;
        if (brim::settingOwnParameter)
            ++flagged;
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    std::atomic<int> count { 0 }, flagged { 0 };
};

juce::File mappingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile ("Orvane QN-5")
        .getChildFile ("MIDI Mappings.xml");
}

// MIDI learn over the instrument's own parameters, made the way the processor
// makes it: construction, then the exclusions. Every test starts without a
// mappings file (the tests of one run share a home folder).
struct MidiLearnTest : ::testing::Test
{
    MidiLearnTest()
    {
        mappingsFile().deleteFile();
    }

    ~MidiLearnTest() override
    {
        learn.reset();
        mappingsFile().deleteFile();
    }

    void makeLearn()
    {
        learn = std::make_unique<MidiLearn> (processor, "Orvane QN-5", processor.tree);
        learn->setExclusions ({ "limiter", "live" });
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        return *processor.tree.getParameter (id);
    }

    int indexOf (const char* id)
    {
        return parameter (id).getParameterIndex();
    }

    void touch (const char* id)
    {
        parameter (id).beginChangeGesture();
        parameter (id).endChangeGesture();
    }

    // One learn without waiting for the timer: a touch, a controller on the
    // audio thread, then the step the timer runs.
    void learnController (const char* id, int channel, int controller)
    {
        touch (id);
        onAudioThread ([&] { learn->handleController (cc (channel, controller, 10)); });
        learn->completePendingLearn();
    }

    std::map<int, juce::String> bindings() const
    {
        return learn->mappings;
    }

    testing_helpers::TestProcessor processor { OrvaneProcessor::createParameterLayout() };
    std::unique_ptr<MidiLearn> learn;
};

struct MidiLearnStarted : MidiLearnTest
{
    MidiLearnStarted() { makeLearn(); }
};
}

TEST (MidiLearnKeys, RunFromChannelOneControllerZeroToChannelSixteenControllerOneTwentySeven)
{
    struct Case
    {
        int channel, controller, key;
    };
    for (auto c : { Case { 1, 0, 0 }, Case { 1, 74, 74 }, Case { 2, 0, 128 }, Case { 16, 127, 2047 } })
    {
        EXPECT_EQ (MidiLearn::keyOf (c.channel, c.controller), c.key);
        const auto m = MidiLearn::mappingOf (c.key, "x");
        EXPECT_EQ (m.channel, c.channel);
        EXPECT_EQ (m.cc, c.controller);
    }
}

TEST_F (MidiLearnStarted, DescribesWithTheParameterNameOrItsIdentifier)
{
    EXPECT_EQ (MidiLearn::describe ({ 1, 74, "f1cutoff" }, processor.tree), u ("CC 74 (ch 1) \xe2\x86\x92 Filter 1 Cutoff"));
    EXPECT_EQ (MidiLearn::describe ({ 16, 127, "noSuchThing" }, processor.tree), u ("CC 127 (ch 16) \xe2\x86\x92 noSuchThing"));
}

TEST_F (MidiLearnStarted, StartsWithEveryKeyUnboundAndTheTimerRunning)
{
    EXPECT_TRUE (bindings().empty());
    for (auto& entry : learn->lookup)
        ASSERT_EQ (entry.load(), -1);
    EXPECT_FALSE (learn->learning.load());
    EXPECT_EQ (learn->pendingParameter.load(), -1);
    EXPECT_EQ (learn->pendingKey.load(), -1);
    EXPECT_EQ (learn->getTimerInterval(), 50);
    EXPECT_EQ (learn->parameters.size(), static_cast<std::size_t> (processor.getParameters().size()));
    // The state carries an (empty) mappings child from the start; no file is made.
    EXPECT_EQ (processor.tree.state.getChildWithName ("MIDI_MAPPINGS").getNumChildren(), 0);
    EXPECT_FALSE (mappingsFile().exists());
}

TEST_F (MidiLearnStarted, LearnsAcrossThreadsThroughTheTimerThenDrivesTheParameter)
{
    auto& cutoff = parameter ("f1cutoff");
    const auto before = cutoff.getValue();
    learn->setLearning (true);

    cutoff.beginChangeGesture();
    EXPECT_EQ (learn->pendingParameter.load(), indexOf ("f1cutoff"));

    bool endsSubBlock = false;
    onAudioThread ([&] {
        endsSubBlock = learn->endsSubBlock (cc (1, 74, 100));
        learn->handleController (cc (1, 74, 100));
    });
    cutoff.endChangeGesture();

    EXPECT_TRUE (endsSubBlock);
    EXPECT_EQ (cutoff.getValue(), before);   // captured, not applied
    EXPECT_EQ (learn->pendingKey.load(), 74);

    // The timer completes the binding; give the message loop time enough
    // (it takes a tick, 0.1 s at most, on a quiet machine). The status is
    // stamped as it is set, some milliseconds ago; one never stamped is
    // as old as the machine's uptime.
    for (int waited = 0; waited < 5000 && learn->status.isEmpty(); waited += 10)
        testing_helpers::runMessageLoopFor (10);

    EXPECT_EQ (learn->status, u ("Mapped CC 74 (ch 1) \xe2\x86\x92 Filter 1 Cutoff"));
    EXPECT_LE (juce::Time::getMillisecondCounter() - learn->statusTime, 10000u);
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 74, "f1cutoff" } }));
    EXPECT_EQ (learn->lookup[74].load(), indexOf ("f1cutoff"));
    EXPECT_EQ (learn->pendingParameter.load(), -1);
    EXPECT_EQ (learn->pendingKey.load(), -1);
    EXPECT_TRUE (learn->learning.load());

    const auto xml = juce::parseXML (mappingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MIDI_MAPPINGS"));
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* mapping = xml->getFirstChildElement();
    EXPECT_TRUE (mapping->hasTagName ("MAPPING"));
    EXPECT_EQ (mapping->getStringAttribute ("channel"), "1");
    EXPECT_EQ (mapping->getStringAttribute ("cc"), "74");
    EXPECT_EQ (mapping->getStringAttribute ("param"), "f1cutoff");
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (processor.tree.state.getChildWithName ("MIDI_MAPPINGS")));

    // Learning is still on but nothing waits: the controller drives its parameter.
    NotificationCounter notes (cutoff);
    struct Step
    {
        int value;
        float normalised;
    };
    for (auto step : { Step { 0, 0.0f }, Step { 127, 1.0f }, Step { 64, 0.503937f } })
    {
        onAudioThread ([&] {
            endsSubBlock = learn->endsSubBlock (cc (1, 74, step.value));
            learn->handleController (cc (1, 74, step.value));
            EXPECT_FALSE (brim::settingOwnParameter);
        });
        EXPECT_TRUE (endsSubBlock);
        EXPECT_NEAR (cutoff.getValue(), step.normalised, 1.0e-6f) << step.value;
        EXPECT_EQ (processor.tree.getRawParameterValue ("f1cutoff")->load(), cutoff.convertFrom0to1 (step.value / 127.0f));
    }
    EXPECT_EQ (notes.count.load(), 3);
    EXPECT_EQ (notes.flagged.load(), 3);   // host automation sees the program's own change

    // Another channel's controller 74 is another key.
    onAudioThread ([&] { endsSubBlock = learn->endsSubBlock (cc (2, 74, 5)); });
    EXPECT_FALSE (endsSubBlock);
}

TEST_F (MidiLearnStarted, ChannelSixteenControllerOneTwentySevenIsTheLastKey)
{
    learn->setLearning (true);
    learnController ("joyX", 16, 127);
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 2047, "joyX" } }));

    learn->setLearning (false);
    onAudioThread ([&] { learn->handleController (cc (16, 127, 127)); });
    EXPECT_EQ (parameter ("joyX").getValue(), 1.0f);
}

TEST_F (MidiLearnStarted, KeepsOneControllerPerParameterAndMovesAControllerToItsNewParameter)
{
    learn->setLearning (true);

    learnController ("f1cutoff", 1, 74);
    learnController ("f1cutoff", 1, 75);   // a second controller replaces the first
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 75, "f1cutoff" } }));
    EXPECT_EQ (learn->lookup[74].load(), -1);

    learnController ("level", 1, 75);      // the controller leaves f1cutoff for level
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 75, "level" } }));
    EXPECT_EQ (learn->lookup[75].load(), indexOf ("level"));
    EXPECT_EQ (learn->status, u ("Mapped CC 75 (ch 1) \xe2\x86\x92 Level"));

    learnController ("pan", 3, 1);
    const auto xml = juce::parseXML (mappingsFile());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2);   // in key order: ch 1 cc 75, then ch 3 cc 1
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("param"), "level");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("param"), "pan");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("channel"), "3");
}

TEST_F (MidiLearnStarted, AMappedControllerDoesNotMoveItsParameterWhileATargetWaits)
{
    learn->setLearning (true);
    learnController ("level", 1, 7);
    const auto level = parameter ("level").getValue();

    parameter ("pan").beginChangeGesture();
    bool endsMapped = false, endsUnmapped = false;
    onAudioThread ([&] {
        endsMapped = learn->endsSubBlock (cc (1, 7, 127));
        endsUnmapped = learn->endsSubBlock (cc (5, 20, 127));
        learn->handleController (cc (1, 7, 127));
    });
    parameter ("pan").endChangeGesture();

    EXPECT_TRUE (endsMapped);
    EXPECT_TRUE (endsUnmapped);   // every controller counts while a target waits
    EXPECT_EQ (parameter ("level").getValue(), level);
    EXPECT_EQ (learn->pendingKey.load(), 7);

    // Switching learning off clears the target: the controller drives level again.
    learn->status = "something";
    learn->setLearning (false);
    EXPECT_EQ (learn->pendingParameter.load(), -1);
    EXPECT_EQ (learn->pendingKey.load(), -1);
    EXPECT_TRUE (learn->status.isEmpty());
    learn->completePendingLearn();
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 7, "level" } }));

    onAudioThread ([&] {
        endsUnmapped = learn->endsSubBlock (cc (5, 20, 127));
        learn->handleController (cc (1, 7, 127));
    });
    EXPECT_FALSE (endsUnmapped);
    EXPECT_EQ (parameter ("level").getValue(), 1.0f);
}

TEST_F (MidiLearnStarted, ExcludedParametersPostTheirStatusAndLeaveNoTarget)
{
    learn->setLearning (true);
    struct Case
    {
        const char* id;
        const char* status;
    };
    for (auto c : { Case { "limiter", "\xe2\x80\x9cOutput Limiter\xe2\x80\x9d can\xe2\x80\x99t be assigned to a controller" },
                    Case { "live", "\xe2\x80\x9cLIVE\xe2\x80\x9d can\xe2\x80\x99t be assigned to a controller" } })
    {
        touch ("f1cutoff");   // a waiting target that the excluded touch replaces
        touch (c.id);
        EXPECT_EQ (learn->status, u (c.status));
        EXPECT_EQ (learn->pendingParameter.load(), -1);

        onAudioThread ([&] { learn->handleController (cc (1, 74, 3)); });
        learn->completePendingLearn();
        EXPECT_TRUE (bindings().empty()) << c.id;
    }
}

TEST_F (MidiLearnStarted, GesturesDoNothingUnlessLearningAndACapturedKeyNeedsATarget)
{
    touch ("f1cutoff");
    EXPECT_EQ (learn->pendingParameter.load(), -1);

    // A key without a target is dropped.
    learn->setLearning (true);
    learn->pendingKey = 74;
    learn->completePendingLearn();
    EXPECT_EQ (learn->pendingKey.load(), -1);
    EXPECT_TRUE (bindings().empty());
    EXPECT_FALSE (mappingsFile().exists());
}

TEST_F (MidiLearnStarted, PublishesOneMappingsChildInTheStateAndAddsOnRead)
{
    juce::ValueTree restored ("MIDI_MAPPINGS");
    restored.appendChild (juce::ValueTree ("MAPPING", { { "channel", 2 }, { "cc", 1 }, { "param", "pan" } }), nullptr);
    learn->setLearning (true);
    learnController ("level", 1, 7);

    learn->readFrom (restored);   // adds, keeps what was there
    learn->mappingsChanged (false);
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 7, "level" }, { 129, "pan" } }));
    EXPECT_EQ (learn->lookup[129].load(), indexOf ("pan"));

    int children = 0;
    for (const auto& child : processor.tree.state)
        children += child.hasType ("MIDI_MAPPINGS") ? 1 : 0;
    EXPECT_EQ (children, 1);
    EXPECT_EQ (processor.tree.state.getChildWithName ("MIDI_MAPPINGS").getNumChildren(), 2);

    // Not saved: the file still holds only the learned binding.
    const auto xml = juce::parseXML (mappingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

// The mappings file as a user or an older version may have left it.
TEST_F (MidiLearnTest, ReadsTheValidEntriesOfAMappingsFileAndLeavesTheFileAlone)
{
    struct Case
    {
        const char* name;
        const char* text;   // null: no file
        std::map<int, juce::String> expected;
    };

    const char* mixed = R"(<?xml version="1.0" encoding="UTF-8"?>
<MIDI_MAPPINGS>
  <MAPPING channel="1" cc="74" param="f1cutoff"/>
  <MAPPING channel="0" cc="1" param="level"/>
  <MAPPING channel="17" cc="1" param="level"/>
  <MAPPING channel="1" cc="128" param="level"/>
  <MAPPING channel="1" cc="-1" param="level"/>
  <MAPPING channel="1" param="level"/>
  <MAPPING cc="2" param="pan"/>
  <MAPPING channel="2" cc="3" param="noSuchParameter"/>
  <MAPPING channel="2" cc="4" param="limiter"/>
  <MAPPING channel="2" cc="5" param="live"/>
  <MAPPING channel="2" cc="6" param="F1CUTOFF"/>
  <BINDING channel="2" cc="7" param="level"/>
  <MAPPING channel="3" cc="abc" param="level"/>
  <MAPPING channel="3" cc="4294967370" param="level"/>
  <MAPPING channel="16" cc="127" param="joyX"/>
  <MAPPING channel="16" cc="127" param="joyY"/>
</MIDI_MAPPINGS>
)";

    const auto nestedDeep = "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"2\" param=\"pan\"/>" + juce::String::repeatedString ("<a>", 1000000)
                          + juce::String::repeatedString ("</a>", 1000000) + "</MIDI_MAPPINGS>";

    const Case cases[] {
        { "missing", nullptr, {} },
        { "empty", "", {} },
        { "not XML", "MIDI mappings, CC 74 -> cutoff {", {} },
        { "truncated", "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" par", {} },
        { "another root", "<SOMETHING><MAPPING channel=\"2\" cc=\"7\" param=\"level\"/></SOMETHING>", { { 135, "level" } } },
        // Unreadable for safety: the parser expands entities without bound,
        // descends one call per level of nesting and never finishes the last.
        { "entities", "<!DOCTYPE MIDI_MAPPINGS [<!ENTITY p \"pan\">]>"
                      "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"2\" param=\"&p;\"/></MIDI_MAPPINGS>", {} },
        { "nested a million deep", nestedDeep.toRawUTF8(), {} },
        // XML allows an instruction and text anywhere; neither is a mapping.
        { "an instruction before text", "<MIDI_MAPPINGS><?x?>y<MAPPING channel=\"1\" cc=\"2\" param=\"pan\"/></MIDI_MAPPINGS>",
          { { 2, "pan" } } },
        { "mixed", mixed, { { 74, "f1cutoff" }, { 2, "pan" }, { 2047, "joyY" } } },   // last: the file the next change rewrites
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = mappingsFile();
        file.deleteFile();
        if (c.text != nullptr)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (c.text, false, false, "\n"));
        }

        makeLearn();
        EXPECT_EQ (bindings(), c.expected);
        for (int key = 0; key < MidiLearn::numKeys; ++key)
        {
            const auto found = c.expected.find (key);
            const auto index = found == c.expected.end() ? -1 : processor.tree.getParameter (found->second)->getParameterIndex();
            ASSERT_EQ (learn->lookup[static_cast<std::size_t> (key)].load(), index) << key;
        }

        // Nothing rewrote the file (the excluded entries stay in it).
        if (c.text == nullptr)
            EXPECT_FALSE (file.exists());
        else
            EXPECT_EQ (file.loadFileAsString(), juce::String (c.text));
        learn.reset();
    }

    // The next change writes the file afresh without the dropped entries.
    makeLearn();
    learn->setLearning (true);
    learnController ("pan", 1, 10);
    const auto xml = juce::parseXML (mappingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (mappingsFile().loadFileAsString().indexOf ("limiter"), -1);
}

// A file that exists but cannot be read may still hold the player's bindings
// (a hand edit gone wrong, a newer format): the first save keeps a copy of it
// before writing, once; a readable or absent file is simply written.
TEST_F (MidiLearnTest, KeepsAnUnreadableMappingsFileBesideItBeforeTheFirstSave)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> text;   // none: no file
        bool kept;
    };

    const Case cases[] {
        { "broken XML", "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\"", true },
        { "entities", "<!DOCTYPE M [<!ENTITY p \"pan\">]><MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"2\" param=\"&p;\"/></MIDI_MAPPINGS>", true },
        // The framework's tree conversion would reserve whatever the block claims.
        { "a block JUCE would not write", "<MIDI_MAPPINGS base64:x=\"-4.\"><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\"/></MIDI_MAPPINGS>", true },
        // Text ends at a zero byte: this would read as empty.
        { "a zero byte first", std::string ("\0<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\"/></MIDI_MAPPINGS>", 79), true },
        { "readable", "<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\"/></MIDI_MAPPINGS>", false },
        { "empty", "", false },
        { "missing", std::nullopt, false },
    };

    const auto file = mappingsFile();
    const auto copy = file.getSiblingFile ("MIDI Mappings.xml.unreadable");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        copy.deleteFile();
        if (c.text)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (c.text->data(), c.text->size()));
        }

        makeLearn();
        learn->setLearning (true);
        testing::internal::CaptureStderr();
        learnController ("pan", 1, 10);
        const auto said = juce::String (testing::internal::GetCapturedStderr());

        EXPECT_EQ (copy.existsAsFile(), c.kept);
        if (c.kept)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (copy.loadFileAsData (bytes) && bytes == juce::MemoryBlock (c.text->data(), c.text->size()));
            EXPECT_TRUE (said.startsWith ("Brimworth: "));
            EXPECT_EQ (said.trimEnd().indexOfChar ('\n'), -1) << said;
        }
        else
        {
            EXPECT_TRUE (said.isEmpty()) << said;
        }

        // The new file holds the binding; a second save keeps no second copy.
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (file.loadFileAsString().indexOf ("\"pan\""), -1);
        copy.deleteFile();
        learnController ("morph", 1, 11);
        EXPECT_FALSE (copy.exists());
        learn.reset();
    }
    copy.deleteFile();
}

// A copy kept at an earlier start may be the only one of older bindings: a
// later unreadable file is kept under a name of its own beside it, which
// begins with the file's, and the line names it. What is kept is the file as
// it was read, even when something wrote it since; the same bytes found again
// are kept once.
TEST_F (MidiLearnTest, NeverWritesOverAnUnreadableFileKeptBefore)
{
    const auto file = mappingsFile();
    const auto older = file.getSiblingFile ("MIDI Mappings.xml.unreadable");
    const auto second = file.getSiblingFile ("MIDI Mappings.xml.unreadable-2");
    const juce::String olderText ("<MIDI_MAPPINGS><MAPPING channel=\"1\" cc=\"74\" param=\"f1cutoff\"");
    const juce::String text ("<MIDI_MAPPINGS><MAPPING channel=\"2\" cc=\"1\" param=\"pan\"");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (older.replaceWithText (olderText, false, false, "\n"));

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        makeLearn();
        // Written since it was read: the copy is still of what was read.
        ASSERT_TRUE (file.replaceWithText ("<MIDI_MAPPINGS/>", false, false, "\n"));
        learn->setLearning (true);
        testing::internal::CaptureStderr();
        learnController ("pan", 1, 10);
        const auto said = juce::String (testing::internal::GetCapturedStderr());

        EXPECT_EQ (older.loadFileAsString(), olderText);
        EXPECT_EQ (second.loadFileAsString(), text);
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*").size(), 2) << said;
        EXPECT_TRUE (said.contains ("it is kept as MIDI Mappings.xml.unreadable-2 and")) << said;
        learn.reset();
    }
    older.deleteFile();
    second.deleteFile();
}

// Where no whole copy of an unreadable file can be made (here: a disk that
// takes no file as large as it), it is not written over and no short copy
// stays; the binding still works.
TEST_F (MidiLearnTest, LeavesAnUnreadableMappingsFileAsItWasWhenItCannotBeCopied)
{
    const auto file = mappingsFile();
    const auto copy = file.getSiblingFile ("MIDI Mappings.xml.unreadable");
    copy.deleteFile();
    const auto text = "<MIDI_MAPPINGS><!-- " + juce::String::repeatedString ("x", 30000) + " --><MAPPING channel=\"1\" cc=\"74\"";
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));

    makeLearn();
    learn->setLearning (true);
    juce::String said;
    {
        testing_helpers::FileSizeLimit disk (8192);
        ASSERT_TRUE (disk.isSet());
        testing::internal::CaptureStderr();
        learnController ("pan", 1, 10);
        said = testing::internal::GetCapturedStderr();
    }

    EXPECT_TRUE (said.contains ("could not keep the unreadable MIDI mappings file")) << said;
    EXPECT_TRUE (said.contains (" as MIDI Mappings.xml.unreadable;")) << said;
    EXPECT_TRUE (file.loadFileAsString() == text);
    EXPECT_FALSE (copy.exists());
    EXPECT_EQ (bindings().size(), 1u);
    learn.reset();
}

TEST_F (MidiLearnStarted, ALearnedBindingComesBackWithTheNextInstance)
{
    learn->setLearning (true);
    learnController ("morph", 4, 21);
    learn.reset();

    makeLearn();
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { MidiLearn::keyOf (4, 21), "morph" } }));
}

// A small tree with one parameter of every type the change test tells apart.
namespace
{
std::vector<std::unique_ptr<juce::RangedAudioParameter>> everyType()
{
    brim::params::Builder builder;
    builder.add ("exact", "Exact", { 0.0f, 100.0f }, 50.0f, brim::params::twoDecimals);
    builder.addChoice ("choice", "Choice", { "A", "B", "C", "D" }, 0);
    builder.addBool ("switch", "Switch", false);
    auto parameters = std::move (builder.params);
    parameters.push_back (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "count", 1 }, "Count", 0, 4, 0));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "plain", 1 }, "Plain",
                                                                       juce::NormalisableRange<float> (0.0f, 10.0f), 2.0f));
    return parameters;
}
}

TEST (MidiLearnChanges, SendsNothingWhenAControllerWouldNotChangeItsParameter)
{
    mappingsFile().deleteFile();
    testing_helpers::TestProcessor processor { everyType() };
    MidiLearn learn (processor, "Orvane QN-5", processor.tree);

    struct Case
    {
        const char* id;
        int channel;
        std::vector<int> values;   // sent in turn
        int notifications;
    };
    const Case cases[] {
        { "exact", 1, { 20, 20, 21, 21 }, 2 },
        { "plain", 2, { 127, 127, 0, 0 }, 2 },
        { "choice", 3, { 127, 127, 126, 0, 10 }, 2 },   // 126 and 10 round to the index already set
        { "count", 4, { 64, 64, 70, 0 }, 2 },           // 64/127 and 70/127 both round to 2
        { "switch", 5, { 127, 64, 0, 63, 1 }, 2 },      // on, on, off, off, off
    };

    juce::ValueTree mappingsTree ("MIDI_MAPPINGS");
    for (const auto& c : cases)
        mappingsTree.appendChild (juce::ValueTree ("MAPPING", { { "channel", c.channel }, { "cc", 1 }, { "param", c.id } }), nullptr);
    learn.readFrom (mappingsTree);
    learn.mappingsChanged (false);

    for (const auto& c : cases)
    {
        auto& parameter = *processor.tree.getParameter (c.id);
        NotificationCounter notes (parameter);
        onAudioThread ([&] {
            for (auto value : c.values)
                learn.handleController (cc (c.channel, 1, value));
        });
        EXPECT_EQ (notes.count.load(), c.notifications) << c.id;
        EXPECT_EQ (notes.flagged.load(), c.notifications) << c.id;
    }
}

TEST (MidiLearnChanges, IgnoresMalformedControllerEvents)
{
    mappingsFile().deleteFile();
    testing_helpers::TestProcessor processor { everyType() };
    MidiLearn learn (processor, "Orvane QN-5", processor.tree);
    learn.mappings[0] = "exact";
    learn.mappingsChanged (false);

    const auto before = processor.tree.getParameter ("exact")->getValue();
    const juce::uint8 events[][3] {
        { 0x90, 0, 100 },    // a note-on
        { 0xB0, 0x80, 5 },   // a controller number with its top bit set
        { 0xB0, 0, 0xFF },   // a value byte beyond 127
    };
    for (const auto& e : events)
    {
        EXPECT_FALSE (learn.endsSubBlock (e, 3));
        learn.handleController (e, 3);
    }
    const juce::uint8 shortEvent[] { 0xB0, 0 };
    EXPECT_FALSE (learn.endsSubBlock (shortEvent, 2));
    learn.handleController (shortEvent, 2);
    learn.handleController (nullptr, 0);
    EXPECT_EQ (processor.tree.getParameter ("exact")->getValue(), before);
}

TEST_F (MidiLearnStarted, TheAudioSideNeverAllocates)
{
    SKIP_UNLESS_ALLOCATIONS_COUNT();
    learn->setLearning (true);
    learnController ("f1cutoff", 1, 74);
    learnController ("osc1table", 1, 75);
    learnController ("vibOn", 1, 76);

    std::size_t allocations = 0, frees = 0;
    const auto play = [&] {
        testing_helpers::AllocationCounter counter;
        for (int value = 0; value < 128; ++value)
            for (int controller : { 74, 75, 76, 77 })
            {
                const auto message = cc (1, controller, value);
                if (learn->endsSubBlock (message))
                    learn->handleController (message);
            }
        allocations = counter.allocations();
        frees = counter.frees();
    };

    onAudioThread (play);   // learning on, no target: mapped controllers apply
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (parameter ("f1cutoff").getValue(), 1.0f);

    touch ("pan");
    onAudioThread (play);   // a target waits: every controller is captured
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (learn->pendingKey.load(), 77);
}
