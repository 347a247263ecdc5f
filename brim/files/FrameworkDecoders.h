#pragma once

// The framework's readers of bytes that a player or a host can hand the
// instrument: files, plug-in states, settings, the values inside them. Each
// trusts what it reads (a byte count it reserves at once, a nesting it
// descends, an entity it expands, a count it loops over), so a few bytes can
// bring the process down or hold it for hours. Each is called in one place
// only, its checked counterpart, which checks the bytes the way the reader
// will read them; everything else calls the counterpart. A reader with no
// place is called nowhere: the instrument has no use for it. A test of the
// suite fails when any source of the instrument calls one outside its place.
// A place may be one of the instrument's tools (bench/), which write their
// own fixtures with the framework and are not read by the check.
namespace brim::files
{
struct FrameworkDecoder
{
    const char* call;          // how a call is written in a source: an ECMAScript regular expression
    const char* reader;        // the framework's reader, in words
    const char* counterpart;   // what to call instead
    const char* place;         // the one source that calls it, from the top folder; null: none does
};

inline constexpr FrameworkDecoder frameworkDecoders[] {
    { R"(\bXmlDocument\b)", "juce::XmlDocument (parse, getDocumentElement)",
      "brim::presets::parseXml", "brim/presets/XmlChecks.cpp" },
    { R"(\bparseXML(IfTagMatches)?\b)", "juce::parseXML, juce::parseXMLIfTagMatches",
      "brim::presets::parseXml", nullptr },
    { R"(\bgetXmlFromBinary\b)", "juce::AudioProcessor::getXmlFromBinary",
      "brim::presets::parseXmlFromBinary (readStateBlob for a plug-in state)", nullptr },
    { R"(::\s*fromXml\b)", "juce::ValueTree::fromXml",
      "brim::presets::treeFromXml, or parseTree from text", "brim/presets/XmlChecks.cpp" },
    { R"(\bfromBase64Encoding\b)", "juce::MemoryBlock::fromBase64Encoding",
      "brim::files::fromMemoryBlockText", "brim/files/MemoryBlockText.cpp" },
    { R"(\bconvertFromBase64\b)", "juce::Base64::convertFromBase64",
      "brim::files::fromMemoryBlockText (the instrument keeps blocks in JUCE's own form only)", nullptr },
    { R"(\bloadFromHexString\b)", "juce::MemoryBlock::loadFromHexString",
      "brim::files::fromMemoryBlockText (the instrument keeps blocks in JUCE's own form only)", nullptr },
    { R"(\breadFrom(Data|Stream|GZIPData)\b)",
      "juce::ValueTree::readFromData, readFromStream, readFromGZIPData, juce::var::readFromStream",
      "brim::presets::parseTree (the instrument keeps its trees as XML)", nullptr },
    { R"(\b(createStringFromData|loadFileAsString|readEntireStreamAsString)\b)",
      "juce::String::createStringFromData (also behind File::loadFileAsString and "
      "InputStream::readEntireStreamAsString), which reads a byte past a text that is a UTF-8 mark alone",
      "brim::files::textOf, Reading::text", "brim/files/UserFile.cpp" },
    { R"(\bJSON\s*::)", "juce::JSON::parse, juce::JSON::fromString",
      "none: the instrument reads no JSON", nullptr },
    { R"(\bgetXmlValue\b)", "juce::PropertySet::getXmlValue, which hands a value to the framework's parser",
      "brim::presets::parseXml on the value (a brim::files::SettingsFile checks its values as it reads them)", nullptr },
    { R"(\b(PropertiesFile\b(?!\s*::)|ApplicationProperties\b))",
      "juce::PropertiesFile and juce::ApplicationProperties, which read their file whole, unbounded, and parse it",
      "brim::files::SettingsFile, brim::files::openSettingsFile", nullptr },
    { R"(\bcreateReaderFor\b)", "juce::AudioFormat::createReaderFor, juce::AudioFormatManager::createReaderFor "
      "(the WAV reader parses iXML and axml chunks with the framework's XML parser, unchecked)",
      "brim::wavetable::readWavetableFile, readWavetableData (which hide a WAV file's metadata chunks from it)", "brim/wavetable/AudioImport.cpp" },
    { R"(\bMidiFile\b)", "juce::MidiFile::readFrom",
      "none in the instrument, which reads no MIDI files; the offline renderer's --midi reads a developer's file, "
      "whole and bounded", "bench/render/Render.cpp" },
    { R"(\b(ZipFile|GZIPDecompressorInputStream)\b)", "juce::ZipFile, juce::GZIPDecompressorInputStream",
      "none: the instrument reads no compressed data", nullptr },
};
}
