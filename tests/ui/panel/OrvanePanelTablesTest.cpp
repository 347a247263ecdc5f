/*
 * Drives the panel's wavetable load and save paths against a real processor, checking what each
 * path leaves behind: the parameters, the loaded-table slots, the host notices and the alerts. The
 * Tables fixture swaps the global alert sink for a recorder before it opens the panel, and puts
 * the previous sink back in its destructor, so every alert lands in `alerts` instead of opening a
 * window. It also listens to the processor through HostWatch to count notices that flag only state
 * changes. Test files come from two builders, both writing into a temporary folder: sineWav writes
 * a one-cycle audio file, and tableFile writes a named table file with a chosen number of frames.
 */
#include "brim/files/Utf8.h"
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/TableFile.h"
#include "ui/panel/OrvanePanelPages.h"
#include "ui/panel/PanelAlerts.h"

#include "PanelRig.h"
#include "helpers/StandardError.h"
#include "helpers/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using testing_helpers::PanelRig;
using testing_helpers::TempFolder;

// Counts the host notifications that only flag a change outside the parameters.
struct HostWatch : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only a notice that flags non-parameter state alone counts; one that also reports
        // parameter info, program or latency is left out. The tests expect exactly one after a
        // user-table load and none after a failure.
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged
            && ! details.latencyChanged)
            ++stateChanges;
    }
    int stateChanges = 0;
};

// A panel over a fresh processor, with the alerts recorded instead of shown.
struct Tables : ::testing::Test
{
    Tables()
    {
        // The previous sink is kept here and restored in the destructor. The recorder captures
        // `this`, so leaving it installed past this fixture would hand later alerts to a destroyed
        // object.
        saved = orvane::alertSink();
        orvane::alertSink() = [this] (const orvane::Alert& alert) { alerts.push_back (alert); };
        // The panel opens after the recorder is installed, so any alert raised while it is built
        // is recorded too. The listener is added afterwards, so stateChanges counts only what the
        // test itself does.
        panel = &rig.openPanel();
        rig.processor->addListener (&host);
    }

    ~Tables() override
    {
        // Members are destroyed after this body, in reverse order, so `host` goes before `rig`.
        // The listener must come off the processor here, or the processor would keep a pointer to
        // a destroyed listener.
        rig.processor->removeListener (&host);
        orvane::alertSink() = saved;
    }

    // Reads the parameter in its own units, for example 32.0 for the table choice, not in its
    // normalised 0..1 form.
    float plain (const juce::String& id) const { return rig.processor->parameters.getRawParameterValue (id)->load(); }

    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = rig.processor->parameters.getParameter (id);
        // convertTo0to1 first maps the plain value into the 0..1 range, so setPlain ("osc1table",
        // 5.0f) selects table 5. The change then reaches the processor as a host edit would.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::File sineWav (const juce::String& name) const
    {
        testing_helpers::WavFixture wav;
        wav.channels.resize (1);
        // One cycle of 2048 samples at amplitude 0.8; for instance i = 512 gives 0.8 × sin (π/2) =
        // 0.8.
        for (int i = 0; i < 2048; ++i)
            wav.channels[0].push_back (0.8f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * i / 2048.0)));
        return wav.writeTo (folder.file (name));
    }

    // A table file of `frames` sine frames under the given name.
    juce::File tableFile (const juce::String& fileName, int frames, const juce::String& tableName) const
    {
        brim::wavetable::WavetableFrames f;
        f.name = tableName;
        f.frames = frames;
        // Frame k peaks at 10000 + 50k, so frame 0 peaks at 10000 and frame 2 at 10100. Because
        // every frame differs, a table read back can be compared sample by sample with the one
        // written.
        for (int k = 0; k < frames; ++k)
            for (int i = 0; i < brim::wavetable::WavetableFrames::frameLength; ++i)
                f.samples.push_back (static_cast<std::int16_t> (
                    (10000 + 50 * k) * std::sin (juce::MathConstants<double>::twoPi * i / 2048.0)));
        brim::wavetable::TableInfo info;
        info.name = tableName;
        const auto file = folder.file (fileName);
        // EXPECT rather than ASSERT: gtest's ASSERT macros return void, so they cannot be used in
        // a function that returns a File. A failed write is reported, and the test carries on with
        // the path.
        EXPECT_TRUE (brim::wavetable::writeTableFile (file, f, info).wasOk());
        return file;
    }

    // Declared first, so it is destroyed last: the processor and the panel outlive the folder, the
    // listener and the recorded alerts.
    PanelRig rig;
    OrvanePanel* panel = nullptr;
    TempFolder folder;
    HostWatch host;
    std::vector<orvane::Alert> alerts;
    std::function<void (const orvane::Alert&)> saved;
};

TEST_F (Tables, LoadingAnAudioFilePlaysItAsTheUserTable)
{
    // The era is set before the load to show that loading an audio file leaves it alone.
    setPlain ("osc1era", 0.25f);
    panel->loadTableFrom (0, sineWav ("Soft Sine.wav"));

    EXPECT_TRUE (alerts.empty());
    // 32 is the "User" entry of the table choice; loading any file switches the oscillator to it.
    EXPECT_EQ (plain ("osc1table"), 32.0f);
    EXPECT_FLOAT_EQ (plain ("osc1era"), 0.25f) << "an audio file carries no era";
    ASSERT_TRUE (rig.processor->loadedTables.hasUserTable (0));
    EXPECT_EQ (rig.processor->loadedTables.publishedTable (0)->name, "Soft Sine");
    EXPECT_FALSE (rig.processor->loadedTables.hasUserTable (1));
    EXPECT_EQ (host.stateChanges, 1);

    auto& page = *panel->oscillatorPages[0];
    // Refreshed by hand so that the caption reflects the new table when it is read.
    page.update();
    EXPECT_EQ (page.userCaption, "Soft Sine");

    // A second load replaces the slot's table.
    panel->loadTableFrom (0, sineWav ("Other.wav"));
    EXPECT_EQ (rig.processor->loadedTables.publishedTable (0)->name, "Other");
}

TEST_F (Tables, SavedBuiltInLoadsBackAsThatBuiltIn)
{
    setPlain ("osc2table", 5.0f);
    setPlain ("osc2era", 0.6f);
    const auto file = folder.file ("saved.wav");
    // Saving a built-in table writes a file whose info refers to the built-in by its index, as the
    // next check reads back.
    panel->saveTableTo (1, file);
    ASSERT_TRUE (alerts.empty());
    EXPECT_EQ (brim::wavetable::readTableInfo (file).builtInIndex, 5);

    setPlain ("osc2table", 0.0f);
    setPlain ("osc2era", 0.0f);
    // Both parameters are zeroed first, so the table index and era read afterwards can only have
    // come from the file.
    panel->loadTableFrom (1, file);

    EXPECT_TRUE (alerts.empty());
    EXPECT_EQ (plain ("osc2table"), 5.0f);
    EXPECT_NEAR (plain ("osc2era"), 0.6f, 1e-4f) << "the file's era";
    EXPECT_FALSE (rig.processor->loadedTables.hasUserTable (1)) << "the slot keeps what it had";
    // The file is read as a reference to a built-in table, not as frames, which is why the slot
    // gets no user table.
    EXPECT_EQ (rig.processor->loadedTables.lastRead.kind, brim::wavetable::TableRead::builtInReference);
    EXPECT_EQ (rig.processor->loadedTables.lastRead.builtInIndex, 5);
}

TEST_F (Tables, SavesWhatTheOscillatorPlays)
{
    // The "User" entry with nothing loaded: the one-frame placeholder.
    setPlain ("osc3table", 32.0f);
    const auto placeholder = folder.file ("placeholder.wav");
    // Saved while the User entry has nothing loaded, which writes the one-frame placeholder.
    panel->saveTableTo (2, placeholder);
    ASSERT_TRUE (alerts.empty());
    brim::wavetable::TableRead read;
    ASSERT_TRUE (brim::wavetable::readTable (placeholder, read, 256).wasOk());
    EXPECT_EQ (read.frames.frames, 1);
    EXPECT_EQ (read.info.name, "User");

    // A loaded user table: its own frames, under its name, whatever was typed.
    panel->loadTableFrom (2, sineWav ("Bell.wav"));
    const auto typed = folder.file ("bell.aiff");
    // The typed .aiff name is not used as it stands; the file is written with a .wav extension,
    // and the table keeps its own name "Bell".
    panel->saveTableTo (2, typed);
    ASSERT_TRUE (alerts.empty());
    EXPECT_FALSE (typed.exists());
    const auto written = folder.file ("bell.wav");
    EXPECT_EQ (brim::wavetable::readTableInfo (written).name, "Bell");
    // An index of -1 marks a file holding frames of its own rather than a reference to a built-in
    // table.
    EXPECT_EQ (brim::wavetable::readTableInfo (written).builtInIndex, -1);
}

// A user table whose details name a built-in table (a crafted state or
// preset) keeps its own frames through the state and a saved file.
TEST_F (Tables, AUserTableNeverComesBackAsABuiltIn)
{
    panel->loadTableFrom (0, tableFile ("mine.wav", 3, "Mine"));
    const auto frames = rig.processor->loadedTables.framesOf (0);
    auto child = rig.processor->parameters.state.getChildWithName ("LOADED_WAVETABLES").getChild (0);
    // The stored details are rewritten to claim a built-in table before the state round trip
    // below.
    child.setProperty ("details", "<details builtIn=\"Organ\" builtInIndex=\"5\" take=\"7\"/>", nullptr);

    juce::MemoryBlock state;
    rig.processor->getStateInformation (state);
    rig.processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_TRUE (rig.processor->loadedTables.hasUserTable (0));
    // After the restore only the "take" key is left, so the claim to be a built-in table was
    // dropped while the frames were kept.
    EXPECT_EQ (rig.processor->loadedTables.framesOf (0).details.getAllKeys(), juce::StringArray { "take" });

    const auto file = folder.file ("saved.wav");
    panel->saveTableTo (0, file);
    setPlain ("osc1table", 0.0f);
    panel->loadTableFrom (0, file);

    EXPECT_TRUE (alerts.empty());
    // The reload reads sixteen-bit frames, not a built-in reference, and gives back the same
    // samples.
    EXPECT_EQ (rig.processor->loadedTables.lastRead.kind, brim::wavetable::TableRead::sixteenBitFrames);
    EXPECT_EQ (plain ("osc1table"), 32.0f);
    EXPECT_EQ (rig.processor->loadedTables.framesOf (0).samples, frames.samples);
    EXPECT_EQ (rig.processor->loadedTables.publishedTable (0)->name, "Mine");
}

TEST_F (Tables, FailuresAreToldAndChangeNothing)
{
    setPlain ("osc1table", 3.0f);
    const auto garbage = folder.file ("garbage.wav");
    // Ten bytes of text under a .wav name, which no audio reader accepts.
    garbage.replaceWithText ("0123456789");

    // Collects the lines written to standard error while the lambda runs, so the logged reason can
    // be compared with the alert's message.
    const auto lines = testing_helpers::stderrLinesOf ([&] { panel->loadTableFrom (0, garbage); });
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].warning);
    EXPECT_EQ (alerts[0].title, "Couldn't load the wavetable");
    EXPECT_EQ (alerts[0].message, "This file isn't an audio file this plug-in can read (use WAV, AIFF or FLAC).");
    EXPECT_EQ (lines, juce::StringArray ("Brimworth: \"garbage.wav\" was not loaded: " + alerts[0].message));
    EXPECT_EQ (plain ("osc1table"), 3.0f);
    EXPECT_FALSE (rig.processor->loadedTables.hasUserTable (0));
    // A failed load sends no state notice, in the same way that it leaves the table choice and the
    // slot untouched.
    EXPECT_EQ (host.stateChanges, 0);

    // A file whose name is no text, picked in the dialog, which names it with
    // U+FFFD: loaded, it was read as missing ("not an audio file"); saved
    // over, a new file stood beside it under the name shown. A folder of such
    // a name, typed into, was made again under that name.
    const auto place = folder.file ("x").getParentDirectory().getFullPathName().toStdString();
    ASSERT_TRUE (sineWav ("Pad.wav").existsAsFile());
    // The names that are not text are made with POSIX calls, which take the bytes as given. The
    // panel, on the other hand, receives the names as brim::files::textOfUtf8 turns them into
    // text.
    ASSERT_EQ (::rename ((place + "/Pad.wav").c_str(), (place + "/Pad\xc0\xae.wav").c_str()), 0);
    ASSERT_EQ (::mkdir ((place + "/Mine\xc0\xaf").c_str(), 0755), 0);
    const auto notText = folder.file (brim::files::textOfUtf8 ("Pad\xc0\xae.wav"));
    const auto inNotText = folder.file (brim::files::textOfUtf8 ("Mine\xc0\xaf")).getChildFile ("typed.wav");
    const auto notTextLines = testing_helpers::stderrLinesOf ([&]
    {
        panel->loadTableFrom (0, notText);
        panel->saveTableTo (0, notText);
        panel->saveTableTo (0, inNotText);
    });
    // One alert from the earlier failure, then one from each of the three calls in the lambda: the
    // load and the two saves.
    ASSERT_EQ (alerts.size(), 4u);
    EXPECT_EQ (alerts[1].message, "\"" + notText.getFileName() + "\" can't be read: its name is not UTF-8 text.");
    EXPECT_EQ (alerts[2].title, "Couldn't save the wavetable");
    EXPECT_EQ (alerts[2].message, "Couldn't write " + notText.getFullPathName() + ": its name is not UTF-8 text.");
    const auto inFolder = "the folder \"" + inNotText.getParentDirectory().getFullPathName() + "\" on its path has a name that is not UTF-8 text";
    EXPECT_EQ (alerts[3].message, "Couldn't write " + inNotText.getFullPathName() + ": " + inFolder + ".");
    EXPECT_EQ (notTextLines.joinIntoString ("\n"),
               "Brimworth: the wavetable file \"" + notText.getFullPathName() + "\" was not read: its name is not UTF-8 text\n"
               "Brimworth: the wavetable file \"" + notText.getFullPathName() + "\" was not written: its name is not UTF-8 text\n"
               "Brimworth: the wavetable file \"" + inNotText.getFullPathName() + "\" was not written: " + inFolder);
    // Neither save created anything, neither under the name shown nor as a folder along the path.
    EXPECT_FALSE (notText.exists() || inNotText.getParentDirectory().exists());
    EXPECT_EQ (plain ("osc1table"), 3.0f);
    EXPECT_EQ (host.stateChanges, 0);
    // The error_code overload reports a failure through `ignored` instead of throwing, so this
    // clean-up cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove ((place + "/Pad\xc0\xae.wav").c_str(), ignored);
    std::filesystem::remove ((place + "/Mine\xc0\xaf").c_str(), ignored);
    // Only the first alert is kept, so the next failure is checked at index 1.
    alerts.erase (alerts.begin() + 1, alerts.end());

    // A folder that cannot hold the file.
    const auto blocker = folder.file ("not a folder");
    // A plain file stands where the target's folder would have to be, so the folder cannot be
    // created. The text in brackets is the system's description of that error.
    blocker.replaceWithText ("x");
    const auto target = blocker.getChildFile ("table.wav");
    panel->saveTableTo (0, target);
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[1].title, "Couldn't save the wavetable");
    EXPECT_EQ (alerts[1].message, "Couldn't write " + target.getFullPathName() + ": its folder cannot be made (File exists).");
    EXPECT_TRUE (alerts[1].warning);
}

TEST_F (Tables, ALongTableIsThinnedAndSaysSo)
{
    const auto file = tableFile ("long.wav", 300, "Long Sweep");
    // 300 frames are more than a slot holds; the load thins them to 256 and raises a notice, not a
    // warning, that names the original count.
    panel->loadTableFrom (0, file);

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_FALSE (alerts[0].warning);
    EXPECT_EQ (alerts[0].title, "Wavetable loaded");
    EXPECT_EQ (alerts[0].message, rig.processor->loadedTables.lastRead.notice);
    EXPECT_TRUE (alerts[0].message.contains ("300"));
    EXPECT_EQ (alerts[0].attachedTo, panel);
    EXPECT_EQ (plain ("osc1table"), 32.0f);
    EXPECT_EQ (rig.processor->loadedTables.framesOf (0).frames, 256);
}

TEST_F (Tables, ReplacingTheWavFileTheExtensionMakesIsAskedFirst)
{
    setPlain ("osc1table", 7.0f);
    const auto existing = folder.file ("pad.wav");
    // Placeholder text, so that any write over the file shows up as a changed string.
    existing.replaceWithText ("the player's own file");

    // Typed "pad.aiff": the dialog had nothing to warn about, but "pad.wav" exists.
    panel->saveTableTo (0, folder.file ("pad.aiff"));
    ASSERT_EQ (alerts.size(), 1u);
    // The save stops at a question, and the answer arrives through onAnswer; nothing is written
    // before that answer.
    ASSERT_NE (alerts[0].onAnswer, nullptr);
    EXPECT_TRUE (alerts[0].message.contains ("pad.wav"));
    EXPECT_EQ (existing.loadFileAsString(), "the player's own file");

    // Answering no leaves the file alone, while answering yes then writes the table over it.
    alerts[0].onAnswer (false);
    EXPECT_EQ (existing.loadFileAsString(), "the player's own file");

    alerts[0].onAnswer (true);
    EXPECT_EQ (brim::wavetable::readTableInfo (existing).builtInIndex, 7);

    // The file the dialog itself chose was already confirmed there.
    existing.replaceWithText ("again");
    // Saving to the .wav name itself raises no new question, so the alert count stays at one.
    panel->saveTableTo (0, existing);
    EXPECT_EQ (alerts.size(), 1u);
    EXPECT_EQ (brim::wavetable::readTableInfo (existing).builtInIndex, 7);
}

TEST_F (Tables, SuggestedNameStaysInTheDialogsFolder)
{
    setPlain ("osc1table", 5.0f);
    // The suggestion is the table's name plus ".wav", in this case built-in table 5.
    EXPECT_EQ (panel->suggestedSaveFile (0).getFileName(), brim::wavetable::getWavetables()[5].name + ".wav");

    // A table named by a file's metadata may name other folders.
    const auto sneaky = tableFile ("sneaky.wav", 2, "../../elsewhere/trick");
    panel->loadTableFrom (0, sneaky);
    ASSERT_EQ (rig.processor->loadedTables.publishedTable (0)->name, "../../elsewhere/trick");
    const auto suggested = panel->suggestedSaveFile (0);
    // The path separators in the name do not lead outside the folder the file was loaded from;
    // only a file name containing "trick" is kept.
    EXPECT_EQ (suggested.getParentDirectory(), sneaky.getParentDirectory());
    EXPECT_TRUE (suggested.getFileName().endsWith (".wav"));
    EXPECT_TRUE (suggested.getFileName().contains ("trick"));
}

TEST_F (Tables, DialogsOpenInTheFolderLastUsedWhileItExists)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Documents is made to exist, so the save fallback can be checked first; it is deleted further
    // down to check the fallback to home.
    ASSERT_TRUE (documents.createDirectory());
    setPlain ("osc1table", 5.0f);

    const auto wav = sineWav ("ramp.wav");
    panel->loadTableFrom (0, wav);
    // tableFolder is static, so the folder is shared by every panel, including the ones opened
    // further down.
    EXPECT_EQ (OrvanePanel::tableFolder(), wav.getParentDirectory());
    EXPECT_EQ (panel->suggestedSaveFile (0).getParentDirectory(), wav.getParentDirectory());

    {
        // This folder no longer exists once the scope ends, which sets up the checks after the
        // block.
        TempFolder other;
        setPlain ("osc1table", 5.0f);
        panel->saveTableTo (0, other.file ("kept.wav"));
        ASSERT_TRUE (other.file ("kept.wav").existsAsFile());
        EXPECT_EQ (OrvanePanel::tableFolder(), other.file ("kept.wav").getParentDirectory());

        // A panel built anew (as on a theme change) opens there too.
        EXPECT_EQ (rig.openPanel().suggestedSaveFile (0).getParentDirectory(), other.file ("kept.wav").getParentDirectory());
    }

    // The folder has gone: loading starts at home and saving in Documents,
    // or at home where there is no Documents folder; never in the working
    // directory.
    EXPECT_EQ (OrvanePanel::tableFolder(), home);
    EXPECT_EQ (rig.openPanel().suggestedSaveFile (0).getParentDirectory(), documents);
    ASSERT_TRUE (documents.deleteRecursively());
    EXPECT_EQ (rig.openPanel().suggestedSaveFile (0).getParentDirectory(), home);
}
}
