#pragma once

// The framework's readers of bytes that a player or a host can hand the
// instrument: files, plug-in states, settings, the values inside them, and
// the system's names and variables. Each trusts what it reads (a byte count
// it reserves at once, a nesting it descends, an entity it expands, a count
// it loops over, a stream it reads to an end that a named pipe never
// reaches, a name that is no UTF-8 text, which it reads as another: each
// ill-formed sequence as U+FFFD), so a few bytes can bring the process down,
// hold it for ever or name what is not there. Each is called in one place
// only, its counterpart, which reads the bytes itself or checks them first; everything
// else calls the counterpart. A reader with no place is called nowhere: the
// instrument has no use for it (the framework's XML parser among them: a
// conforming parser reads every XML text from outside).
//
// Two checks of the suite hold every source to this. One reads the sources
// of the instrument and of the standalone application (brim/, orvane/, ui/,
// app/; headers and inline files too) with comments and strings blanked, and
// finds a call written out, through an object or split over lines. The other
// reads the compiled objects of those sources and of the tools that are a
// place (the offline renderer), and finds a call however it was spelled (by
// a macro, in an inline function of a header, through a name the text does
// not show): a call of a function defined out of line leaves that function's
// symbol undefined in the object. A virtual reader called through its base
// leaves no symbol; the symbols that cannot be avoided on the way to it, the
// constructors of the classes that implement it, are in its row or in the
// row of the stream or format that reaches it.
//
// A source may also hold the framework's own call of a reader, built in from
// the framework's headers: the application builds JUCE's standalone window,
// whose holder decodes the saved state and the device setup the settings
// file checked as it read them, and whose options menu would load a state
// file whole, unbounded, but for the application's own menu, which loads it
// through the bounded reader. Such a row names that source too (`builtInto`);
// the object check lets the symbol pass there, the text check does not let
// the source write the call.
//
// A reader that makes text of outside bytes may have a second place, which
// calls it only on bytes checked as its first place checks them (`alsoPlace`):
// the XML reader makes text of what expat reads of a text it found UTF-8.
//
// A source may make one of the framework's formats only to write with it:
// the offline renderer writes its WAV file through the framework's writer.
// Such a row names it (`writesWith`); the object check lets the format's
// constructor pass there, and nothing else of the row, and the source must
// hold the format's writer too.
namespace brim::files
{
struct FrameworkDecoder
{
    const char* call;          // how a call is written in a source: an ECMAScript regular expression
    const char* symbol;        // an undefined symbol, demangled, that a call leaves in its object: likewise
    const char* reader;        // the framework's reader, in words
    const char* counterpart;   // what to call instead
    const char* place;         // the one source that calls it, from the top folder; null: none does
    const char* builtInto;     // a source holding the framework's own call of it, from the framework's headers; or null
    const char* writesWith = nullptr;   // a source that makes the format only to write with it; or null
    const char* alsoPlace = nullptr;    // a second source that calls it, on bytes checked as its place checks them; or null
};

inline constexpr FrameworkDecoder frameworkDecoders[] {
    { R"(\bXmlDocument\b)", R"(^juce::XmlDocument::)",
      "juce::XmlDocument (parse, getDocumentElement)",
      "brim::presets::parseXml (expat reads every XML text from outside)", nullptr, nullptr },
    { R"(\bparseXML(IfTagMatches)?\b)", R"(^juce::parseXML(IfTagMatches)?\()",
      "juce::parseXML, juce::parseXMLIfTagMatches",
      "brim::presets::parseXml", nullptr, nullptr },
    { R"(\bgetXmlFromBinary\b)", R"(^juce::AudioProcessor::getXmlFromBinary\()",
      "juce::AudioProcessor::getXmlFromBinary",
      "brim::presets::parseXmlFromBinary (readStateBlob for a plug-in state)", nullptr, nullptr },
    { R"(\bfromXml\b)", R"(^juce::ValueTree::fromXml\()",
      "juce::ValueTree::fromXml",
      "brim::presets::treeFromXml, or parseTree from text", "brim/presets/XmlReader.cpp", nullptr },
    { R"(\bfromBase64Encoding\b)", R"(^juce::MemoryBlock::fromBase64Encoding\()",
      "juce::MemoryBlock::fromBase64Encoding",
      "brim::files::fromMemoryBlockText", "brim/files/MemoryBlockText.cpp", "app/OrvaneApplication.cpp" },
    { R"(\bconvertFromBase64\b)", R"(^juce::Base64::convertFromBase64\()",
      "juce::Base64::convertFromBase64",
      "brim::files::fromMemoryBlockText (the instrument keeps blocks in JUCE's own form only)", nullptr, nullptr },
    { R"(\bloadFromHexString\b)", R"(^juce::MemoryBlock::loadFromHexString\()",
      "juce::MemoryBlock::loadFromHexString",
      "brim::files::fromMemoryBlockText (the instrument keeps blocks in JUCE's own form only)", nullptr, nullptr },
    { R"(\breadFrom(Data|Stream|GZIPData)\b)", R"(^juce::(ValueTree|var)::readFrom(Data|Stream|GZIPData)\()",
      "juce::ValueTree::readFromData, readFromStream, readFromGZIPData, juce::var::readFromStream",
      "brim::presets::parseTree (the instrument keeps its trees as XML)", nullptr, nullptr },
    { R"(\b(createStringFromData|loadFileAsString|readEntireStreamAsString)\b)",
      R"(^juce::(String::createStringFromData|File::loadFileAsString|\w*InputStream::readEntireStreamAsString)\()",
      "juce::String::createStringFromData (also behind File::loadFileAsString and "
      "InputStream::readEntireStreamAsString), which reads bytes as UTF-8, each ill-formed sequence as U+FFFD, but "
      "UTF-16 after its mark a unit at a time, a pair of surrogates as two characters no UTF-8 holds",
      "brim::files::textOf, Reading::text", nullptr, nullptr },
    { R"(\b(readNextLine|readLines|readAllProcessOutput)\b)",
      R"(^juce::(MemoryBlock::toString|MemoryOutputStream::(toString|toUTF8)|\w*InputStream::(readString|readNextLine)|File::readLines|ChildProcess::readAllProcessOutput)\()",
      "juce::MemoryBlock::toString, MemoryOutputStream::toString and toUTF8, InputStream::readString and readNextLine, "
      "File::readLines, ChildProcess::readAllProcessOutput: bytes read as UTF-8, each ill-formed sequence as U+FFFD, "
      "or as createStringFromData reads them",
      "brim::files::textOf, textOfUtf8", nullptr, nullptr },
    { R"(\bfromUTF8\b|\bCharPointer_UTF8\s*\()",
      R"(^juce::String::(fromUTF8\(|String\((juce::CharPointer_UTF8|std::(__cxx11::)?basic_string<char)))",
      "juce::String::fromUTF8, juce::String (CharPointer_UTF8), juce::String (std::string): bytes read as UTF-8, "
      "each ill-formed sequence as U+FFFD, so that a name or a value that is no text becomes another",
      "brim::files::textOfUtf8, strictText (bytes become text only as UTF-8), Utf8Literal (text of our own, checked as "
      "the program is compiled)", "brim/files/Utf8.cpp", nullptr, nullptr,
      "brim/presets/XmlReader.cpp" },
    { R"(\bgetEnvironmentVariable\b)", R"(^juce::SystemStats::getEnvironmentVariable\()",
      "juce::SystemStats::getEnvironmentVariable, which makes text of a variable's bytes, each ill-formed sequence as U+FFFD",
      "brim::files::environmentText", nullptr, nullptr },
    { R"(\bget(LogonName|FullUserName|UserLanguage|UserRegion|DisplayLanguage|ComputerName)\b)",
      R"(^juce::SystemStats::get(LogonName|FullUserName|UserLanguage|UserRegion|DisplayLanguage|ComputerName)\()",
      "juce::SystemStats' names of the user, the machine and the language, which make text of the system's bytes, "
      "each ill-formed sequence as U+FFFD",
      "none: the instrument asks the system for none of them", nullptr, nullptr },
    { R"(\bgetSpecialLocation\b)", R"(^juce::File::getSpecialLocation\()",
      "juce::File::getSpecialLocation, which reads HOME and TMPDIR, and the desktop's list of folders whole, without "
      "bound, as text of their bytes, each ill-formed sequence as U+FFFD",
      "brim::files::userFolder, homeFolder, temporaryFolder", "brim/files/UserFolders.cpp", "app/OrvaneApplication.cpp" },
    { R"(\bgetCurrentWorkingDirectory\b)", R"(^juce::File::getCurrentWorkingDirectory\()",
      "juce::File::getCurrentWorkingDirectory, which makes text of the folder's name, each ill-formed sequence as U+FFFD",
      "brim::files::workingFolder, fileOfPath", nullptr, nullptr },
    { R"(\b(RangedDirectoryIterator|DirectoryIterator|findChildFiles|getNumberOfChildFiles|containsSubDirectories|DirectoryContentsList)\b)",
      R"(^juce::(RangedDirectoryIterator::|DirectoryIterator::|DirectoryContentsList::|File::(findChildFiles|getNumberOfChildFiles|containsSubDirectories)\())",
      "juce::DirectoryIterator, RangedDirectoryIterator, File::findChildFiles and the other listings, which make text of "
      "each name in a folder, each ill-formed sequence as U+FFFD: a name no file has",
      "brim::files::listFiles", nullptr, nullptr },
    { R"(\bget(Native)?LinkedTarget\b)", R"(^juce::File::get(Native)?LinkedTarget\()",
      "juce::File::getLinkedTarget, getNativeLinkedTarget, which make text of a link's target, each ill-formed sequence as U+FFFD",
      "brim::files::followLinks", nullptr, nullptr },
    { R"(\b(getCommandLineParameters|getCommandLineParameterArray|START_JUCE_APPLICATION|JUCE_MAIN_FUNCTION_DEFINITION)\b|\bJUCEApplicationBase\s*::\s*main\b)",
      R"(^juce::JUCEApplicationBase::(getCommandLineParameter\w*|main)\()",
      "juce::JUCEApplicationBase::main and its command line, which make text of each argument, each ill-formed sequence as U+FFFD",
      "brim::files::argumentsOf (the application's own main hands the framework only arguments that are text)",
      "app/OrvaneApplication.cpp", nullptr },
    { R"(\bJSON\s*::)", R"(^juce::JSON::)",
      "juce::JSON::parse, juce::JSON::fromString",
      "none: the instrument reads no JSON", nullptr, nullptr },
    { R"(\bgetXmlValue\b)", R"(^juce::PropertySet::getXmlValue\()",
      "juce::PropertySet::getXmlValue, which hands a value to the framework's parser",
      "brim::presets::parseXml on the value (a brim::files::SettingsFile reads its values as it reads the file; "
      "JUCE's holder gets the device setup only, which the strict reader took, bounded small, and JUCE wrote again)",
      nullptr, "app/OrvaneApplication.cpp" },
    { R"(\b(PropertiesFile\b(?!\s*::)|ApplicationProperties\b))",
      R"(^juce::(PropertiesFile::(PropertiesFile|reload)\(|ApplicationProperties::))",
      "juce::PropertiesFile and juce::ApplicationProperties, which read their file whole, unbounded, and parse it",
      "brim::files::SettingsFile, brim::files::openSettingsFile", nullptr, nullptr },
    { R"(\bcreateReaderFor\b)",
      R"(^juce::(\w*AudioFormat(Manager)?::createReaderFor\(|AudioFormatManager::register\w*\(|\w+AudioFormat::\w+AudioFormat\())",
      "juce::AudioFormat::createReaderFor, juce::AudioFormatManager::createReaderFor, reached through any of the "
      "framework's audio formats (the WAV reader parses iXML and axml chunks with the framework's XML parser, unchecked)",
      "brim::wavetable::readWavetableFile, readWavetableData (which hide a WAV file's metadata chunks from it)",
      "brim/wavetable/AudioImport.cpp", nullptr, "bench/render/Render.cpp" },
    { R"(\bcreateMemoryMappedReader\b)",
      R"(^juce::(\w*AudioFormat::createMemoryMappedReader\(|(Wav|Aiff)AudioFormat::(Wav|Aiff)AudioFormat\())",
      "juce::WavAudioFormat::createMemoryMappedReader, juce::AiffAudioFormat::createMemoryMappedReader, which map "
      "the file and read its metadata chunks as the other readers do (iXML and axml with the framework's XML parser)",
      "none: the instrument reads audio files whole, through brim::wavetable::readWavetableFile", nullptr, nullptr,
      "bench/render/Render.cpp" },
    { R"(\bMidiFile\b)", R"(^juce::MidiFile::)",
      "juce::MidiFile::readFrom",
      "none in the instrument, which reads no MIDI files; the offline renderer's --midi reads a developer's file, "
      "whole and bounded", "bench/render/Render.cpp", nullptr },
    { R"(\b(ZipFile|GZIPDecompressorInputStream)\b)", R"(^juce::(ZipFile|GZIPDecompressorInputStream)::)",
      "juce::ZipFile, juce::GZIPDecompressorInputStream",
      "none: the instrument reads no compressed data", nullptr, nullptr },
    { R"(\bloadFileAsData\b)", R"(^juce::File::loadFileAsData\()",
      "juce::File::loadFileAsData, which reads any path whole, unbounded (a named pipe blocks for ever)",
      "brim::files::readWhole, readHead", nullptr, "app/OrvaneApplication.cpp" },
    { R"(\breadIntoMemoryBlock\b)", R"(^juce::\w*InputStream::readIntoMemoryBlock\()",
      "juce::InputStream::readIntoMemoryBlock, which reads a stream to its end, unbounded",
      "brim::files::readWhole, readHead", nullptr, nullptr },
    { R"(\b(FileInputStream|createInputStream)\b)", R"(^juce::(FileInputStream::FileInputStream|File::createInputStream)\()",
      "juce::FileInputStream (also behind File::createInputStream), which opens any path: a named pipe blocks for "
      "ever, a device never ends, and a stream read to its end (readIntoMemoryBlock, readEntireStreamAsString) "
      "reads it without bound",
      "brim::files::readWhole, readHead, openRegular", "brim/files/Reading.cpp", nullptr },
    { R"(\bcreateFrom(ImageData(Stream)?|ImageFile|SVG(File)?)\b)", R"(^juce::Drawable::createFrom\w*\()",
      "juce::Drawable::createFromImageData, createFromImageDataStream, createFromImageFile, createFromSVG, "
      "createFromSVGFile, which parse SVG with the framework's XML parser and decode images unchecked",
      "none: the instrument draws no outside pictures", nullptr, nullptr },
    { R"(\bAudioThumbnail(Cache)?\b)", R"(^juce::AudioThumbnail(Cache)?::)",
      "juce::AudioThumbnail (setSource, which reads an audio file through the framework's readers, and loadFrom) "
      "and juce::AudioThumbnailCache, which reads saved thumbnails",
      "none: the instrument draws no audio file's thumbnail", nullptr, nullptr },
};
}
