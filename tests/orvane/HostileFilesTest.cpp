// Files that are not what they seem, where the instrument reads: a named pipe
// (opening one for reading waits for a writer), a link to an endless device,
// a folder by the file's name, a file larger than any the reader takes, and
// files that cannot be read. Each reader refuses them at once with one line
// on standard error naming the file and the reason, and the instrument still
// starts and plays.
#include "brim/files/UserFolders.h"
#include "brim/midi/MidiLearn.h"
#include "brim/wavetable/TableFile.h"
#include "orvane/OrvaneProcessor.h"
#include "ui/Settings.h"

#include "helpers/HostileFile.h"
#include "helpers/PresetRig.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/ThreadClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

using Kind = testing_helpers::HostileKind;
using testing_helpers::makeHostile;

struct Hostile
{
    Kind kind;
    const char* what;
    const char* reason;   // how the line says why (the start of it)
};

const Hostile hostiles[] {
    { Kind::pipe, "a named pipe", "it is a named pipe, not a file" },
    { Kind::endlessDevice, "a link to /dev/zero", "it is a device, not a file" },
    { Kind::folder, "a folder", "it is a folder, not a file" },
    { Kind::overCap, "a file over the cap", "it is larger than " },
    { Kind::failingRead, "a link to a file whose reads fail", "it cannot be read (Input/output error)" },
    { Kind::noPermission, "a file without read permission", "it cannot be read (Permission denied)" },
};

struct Guarded
{
    bool inTime = false;   // finished by itself before the deadline
    double cpuSeconds = 0.0;   // this thread's processor time
    long long bytesRead = -1;   // what this thread read from files, pipes and devices; -1 when not known
    juce::StringArray lines;
};

// Runs fn on this thread, capturing standard error. Should it still run at
// the deadline (a reader stuck opening a named pipe), a watchdog opens the
// pipes for writing until it returns, so that the test fails instead of
// hanging.
// What this thread has read so far through read calls, of any file, pipe or
// device, as the kernel counts it; -1 where the count is not kept.
long long bytesReadByThisThread()
{
    std::ifstream io ("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

Guarded guarded (const std::function<void()>& fn, const std::vector<juce::File>& pipes, std::chrono::milliseconds deadline)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, released = false;

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> hold (mutex);
        if (finished.wait_for (hold, deadline, [&] { return done; }))
            return;
        released = true;
        while (! done)
        {
            hold.unlock();
            for (const auto& pipe : pipes)
                if (const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);
            std::this_thread::sleep_for (10ms);
            hold.lock();
        }
    });

    testing::internal::CaptureStderr();
    const auto readBefore = bytesReadByThisThread();
    const auto took = testing_helpers::threadCpuSecondsOf (fn);
    const auto readAfter = bytesReadByThisThread();
    const juce::String errors (testing::internal::GetCapturedStderr());

    {
        const std::lock_guard<std::mutex> hold (mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    Guarded result;
    result.inTime = ! released;
    result.cpuSeconds = took;
    if (readBefore >= 0 && readAfter >= 0)
        result.bytesRead = readAfter - readBefore;
    result.lines.addLines (errors);
    result.lines.removeEmptyStrings();
    return result;
}

juce::File mappingsFile()
{
    return brim::files::userFolder (juce::File::userApplicationDataDirectory)
        .getChildFile ("Brimworth")
        .getChildFile ("Orvane QN-5")
        .getChildFile ("MIDI Mappings.xml");
}

juce::File presetFolder()
{
    return brim::presets::userPresetFolder ("Orvane QN-5");
}

constexpr int factoryCount = 27;

// The largest files the readers take: 1 MiB of mappings, 64 KiB of settings,
// 32 MiB of preset, 64 MiB of audio for a wavetable, 64 KiB of the list of
// user folders.
constexpr std::size_t mappingsCap = std::size_t { 1 } << 20, settingsCap = std::size_t { 64 } << 10;
constexpr std::size_t presetCap = std::size_t { 32 } << 20, tableCap = std::size_t { 64 } << 20;
constexpr std::size_t userFoldersCap = std::size_t { 64 } << 10;

struct HostileFiles : ::testing::Test
{
    HostileFiles() { clean(); }
    ~HostileFiles() override { clean(); }

    static void clean()
    {
        for (const auto& file : { mappingsFile(), presetFolder().getChildFile ("Hostile.orvane"),
                                  ui::settingsFile ("Hostile Files Test"), brim::files::UserFolders::defaultList() })
        {
            ::chmod (file.getFullPathName().toRawUTF8(), 0600);
            file.deleteRecursively();
        }
        presetFolder().deleteRecursively();
    }
};

// What each reader does with the file and what it says. A reader may pass a
// kind over without a word (the preset scan lists no folder), which
// `refuses` tells.
struct Reader
{
    const char* name;
    juce::File file;
    std::size_t cap;
    std::function<juce::String (const Hostile&)> expectedLine;   // the line's start, with the reason
    std::function<bool (Kind)> refuses;
    std::function<void()> setUp;   // before the hostile file is made
    std::function<void()> read;
    std::function<void (const Hostile&)> check;   // afterwards
};
}

TEST_F (HostileFiles, EveryReaderRefusesEachAtOnceWithOneLine)
{
    testing_helpers::PresetRig rig;
    const auto everything = [] (Kind) { return true; };
    const auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };

    // What a load that did not happen must leave: the preset current before it.
    juce::String nameBefore;
    float levelBefore = 0.0f;

    const auto preset = presetFolder().getChildFile ("Hostile.orvane");
    const auto table = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("hostile.wav");

    const Reader readers[] {
        { "MIDI mappings", mappingsFile(), mappingsCap,
          [&] (const Hostile& h) { return "Brimworth: the MIDI mappings file " + quoted (mappingsFile()) + " was not read: " + h.reason; },
          everything, {},
          [&] { brim::MidiLearn learn (rig.processor, "Orvane QN-5", rig.tree); EXPECT_TRUE (learn.mappings.empty()); },
          {} },
        // A file over the cap has its head read, which is zeros here.
        { "preset scan", preset, presetCap,
          [&] (const Hostile& h)
          {
              return "Brimworth: the preset file " + quoted (preset) + " was not read: "
                     + (h.kind == Kind::overCap ? juce::String ("it is not XML (it holds a zero byte at byte 1)") : h.reason);
          },
          [] (Kind k) { return k != Kind::folder; }, {},
          [&] { rig.manager.refreshUserPresets(); },
          [&] (const Hostile& h)
          {
              EXPECT_EQ (rig.manager.getNumPresets(), factoryCount + (h.kind == Kind::folder ? 0 : 1));
              EXPECT_EQ (rig.manager.getPresetCategory (factoryCount), "");
          } },
        { "preset load", preset, presetCap,
          [&] (const Hostile& h) { return "Brimworth: the preset file " + quoted (preset) + " was not loaded: " + h.reason; },
          everything,
          [&]
          {
              ASSERT_TRUE (preset.getParentDirectory().createDirectory().wasOk());
              ASSERT_TRUE (preset.replaceWithText ("<OrvanePreset><PARAM id=\"level\" value=\"-30\"/></OrvanePreset>"));
              rig.manager.refreshUserPresets();
              rig.manager.loadPreset (3);
              nameBefore = rig.manager.currentName;
              levelBefore = rig.raw ("level");
          },
          [&] { rig.manager.loadPreset (factoryCount); },
          [&] (const Hostile&)
          {
              EXPECT_EQ (rig.manager.currentIndex, 3);
              EXPECT_EQ (rig.manager.currentName, nameBefore);
              EXPECT_EQ (rig.tree.state["presetName"].toString(), nameBefore);
              EXPECT_EQ (rig.raw ("level"), levelBefore);
          } },
        { "settings", ui::settingsFile ("Hostile Files Test"), settingsCap,
          [&] (const Hostile& h) { return "Brimworth: the settings file " + quoted (ui::settingsFile ("Hostile Files Test")) + " was not read: " + h.reason; },
          everything, {},
          [&] { EXPECT_EQ (ui::readThemeSetting ("Hostile Files Test"), ui::ThemeName::vintage); },
          {} },
        { "list of user folders", brim::files::UserFolders::defaultList(), userFoldersCap,
          [&] (const Hostile& h)
          { return "Brimworth: the list of user folders " + quoted (brim::files::UserFolders::defaultList()) + " was not read: " + h.reason; },
          everything, {},
          [&]
          {
              // The folders JUCE gives when there is no list.
              const auto folders = brim::files::UserFolders::read (brim::files::UserFolders::defaultList());
              const juce::File home ("~");
              EXPECT_EQ (folders.folder (juce::File::userDocumentsDirectory), home.getChildFile ("Documents"));
              EXPECT_EQ (folders.folder (juce::File::userMusicDirectory), home.getChildFile ("Music"));
              EXPECT_EQ (folders.folder (juce::File::userMoviesDirectory), home.getChildFile ("Videos"));
              EXPECT_EQ (folders.folder (juce::File::userPicturesDirectory), home.getChildFile ("Pictures"));
              EXPECT_EQ (folders.folder (juce::File::userDesktopDirectory), home.getChildFile ("Desktop"));
              EXPECT_EQ (folders.folder (juce::File::userApplicationDataDirectory), home.getChildFile (".config"));
          },
          {} },
        { "wavetable", table, tableCap,
          [&] (const Hostile& h) { return "Brimworth: the wavetable file " + quoted (table) + " was not read: " + h.reason; },
          everything, {},
          [&]
          {
              brim::wavetable::TableRead read;
              const auto result = brim::wavetable::readTable (table, read, 256);
              EXPECT_TRUE (result.failed());
              EXPECT_TRUE (result.getErrorMessage().startsWith ("\"hostile.wav\" can't be read: ")) << result.getErrorMessage();
          },
          {} },
    };

    for (const auto& reader : readers)
        for (const auto& hostile : hostiles)
        {
            SCOPED_TRACE (juce::String (reader.name) + ", " + hostile.what);
            clean();
            if (reader.setUp)
                reader.setUp();
            if (! makeHostile (hostile.kind, reader.file, reader.cap))
            {
                std::cout << "[ SKIPPED  ] " << reader.name << ", " << hostile.what
                          << ": cannot be made here (root reads any file whatever its permissions)\n";
                continue;
            }

            // A refusal reads at most the head the preset scan looks at (8 KiB
            // of a file over the cap, some 100 bytes for the rest), where a
            // reader that read the file to its cap before refusing it read
            // 64 KiB for the settings and 32 MiB for a preset: the count of
            // bytes read tells the two apart however busy the machine is.
            // The thread's time is some 0.3 ms for most and up to 2.5 ms at
            // load (the settings file over its cap, moved aside and its folder
            // synced); a reader held by a pipe waits for ever.
            const auto run = guarded (reader.read, { reader.file }, 2000ms);
            EXPECT_TRUE (run.inTime) << "the reader waited on the file";
            if (run.bytesRead >= 0)
            {
                EXPECT_LT (run.bytesRead, 16 << 10);
            }
            EXPECT_LT (run.cpuSeconds, testing_helpers::cpuBound (0.025));

            if (reader.refuses (hostile.kind))
            {
                EXPECT_EQ (run.lines.size(), 1) << run.lines.joinIntoString ("\n");
                EXPECT_TRUE (run.lines[0].startsWith (reader.expectedLine (hostile))) << run.lines.joinIntoString ("\n");
            }
            else
            {
                EXPECT_EQ (run.lines.size(), 0) << run.lines.joinIntoString ("\n");
            }

            if (reader.check)
                reader.check (hostile);
        }
    clean();
    table.deleteFile();
}

// All of them at once where the instrument looks as it starts: it starts, and
// a note sounds.
TEST_F (HostileFiles, TheInstrumentStartsAndPlaysAmongThem)
{
    const auto pipe = presetFolder().getChildFile ("Pipe.orvane");
    ASSERT_TRUE (makeHostile (Kind::pipe, mappingsFile(), 0));
    ASSERT_TRUE (makeHostile (Kind::pipe, pipe, 0));
    ASSERT_TRUE (makeHostile (Kind::endlessDevice, presetFolder().getChildFile ("Zero.orvane"), 0));
    ASSERT_TRUE (makeHostile (Kind::folder, presetFolder().getChildFile ("Folder.orvane"), 0));
    ASSERT_TRUE (makeHostile (Kind::failingRead, presetFolder().getChildFile ("Failing.orvane"), 0));

    // Construction takes 0.1 s on a quiet machine; held by a pipe, it would
    // wait for ever.
    std::unique_ptr<OrvaneProcessor> processor;
    const auto run = guarded ([&] { processor = std::make_unique<OrvaneProcessor>(); }, { mappingsFile(), pipe }, 30000ms);
    ASSERT_TRUE (run.inTime) << "construction waited on a named pipe";
    EXPECT_EQ (run.lines.size(), 4) << run.lines.joinIntoString ("\n");   // the mappings file and three presets
    EXPECT_EQ (processor->presetManager.getNumPresets(), factoryCount + 3);

    testing_helpers::prepareProcessor (*processor, 48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    double energy = 0.0;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            energy += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);
    }
    EXPECT_GT (energy, 1e-3);

    // Loading one of them keeps the preset that was current (in under a
    // millisecond; held by the pipe, for ever).
    const auto lines = guarded ([&] { processor->presetManager.loadPreset (factoryCount + 1); }, { pipe }, 2000ms);
    EXPECT_TRUE (lines.inTime);
    EXPECT_EQ (processor->presetManager.currentIndex, 0);
    EXPECT_EQ (processor->presetManager.currentName, "Init");
}
