// Replays the fuzz corpus through every reader in the plain build: the
// checked-in files, each cut short at many lengths and with bytes flipped.
#include "fuzz/FuzzTargets.h"
#include "helpers/CharacterLocale.h"
#include "helpers/StandardError.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string_view>

namespace
{
juce::File corpusFolder()
{
    return juce::File (ORVANE_TEST_SOURCE_DIR).getChildFile ("fuzz/corpus");
}

void replay (fuzz_targets::Target target, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    target (data, size);

    const std::size_t step = std::max<std::size_t> (1, size / 16);
    for (std::size_t cut = 0; cut < size; cut += step)
        target (data, cut);

    juce::MemoryBlock flipped (bytes);
    auto* f = static_cast<std::uint8_t*> (flipped.getData());
    for (std::size_t i = 0; i < size; i += step)
        f[i] = static_cast<std::uint8_t> (f[i] ^ 0xA5);
    target (f, size);
}
}

// The settings files also in a UTF-8 locale, where JUCE's parser takes
// names beyond ASCII that the C locale refuses.
TEST (FuzzReplay, EveryReaderSurvivesItsCorpus)
{
    for (const auto& [name, target] : fuzz_targets::all)
    {
        SCOPED_TRACE (name);
        const auto folder = corpusFolder().getChildFile (name);
        const auto files = folder.findChildFiles (juce::File::findFiles, false);
        EXPECT_FALSE (files.isEmpty()) << folder.getFullPathName();
        for (const auto* locale : { "C", "C.UTF-8" })
        {
            if (std::string_view (locale) != "C" && std::string_view (name) != "settingsFile")
                continue;
            SCOPED_TRACE (locale);
            const testing_helpers::CharacterLocale characters (locale);
            ASSERT_TRUE (characters.isSet());
            for (const auto& file : files)
            {
                SCOPED_TRACE (file.getFileName().toStdString());
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                // The readers explain what they refuse; here that is expected.
                testing_helpers::stderrLinesOf ([&, run = target] { replay (run, bytes); });
            }
        }
    }
}

// The tree targets see what the instrument would read, nothing more: the same
// tree as XML text reaches them, its binary form (which the framework would
// read for seconds when a count lies) does not.
TEST (FuzzReplay, TreeTargetsReadOnlyXml)
{
    const juce::ValueTree motion ("JOYSTICK_MOTION", { { "length", 0.5 }, { "beats", 2.0 } });

    const auto text = motion.toXmlString();
    const auto fromText = fuzz_targets::treeOf (reinterpret_cast<const std::uint8_t*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    EXPECT_TRUE (fromText.isEquivalentTo (motion));

    juce::MemoryOutputStream binary;
    motion.writeToStream (binary);
    EXPECT_FALSE (fuzz_targets::treeOf (static_cast<const std::uint8_t*> (binary.getData()), binary.getDataSize()).isValid());

    juce::MemoryBlock slow;
    ASSERT_TRUE (corpusFolder().getChildFile ("recorderTree/not-xml-lying-count-1").loadFileAsData (slow));
    EXPECT_FALSE (fuzz_targets::treeOf (static_cast<const std::uint8_t*> (slow.getData()), slow.getSize()).isValid());
}
