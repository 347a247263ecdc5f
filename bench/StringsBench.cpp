// The framework's strings made of UTF-8 bytes, as the build compiles them
// (cmake/patches): well-formed text is checked in one pass and copied as
// the framework copied it; text that is not is made well-formed first. Per
// string, by the text's shape (0: ASCII, 1: letters of two, three and four
// bytes among ASCII, 2: overlong forms only) and its length in bytes.
#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string textOf (const benchmark::State& state)
{
    static const char* const pieces[] { "Pad Warm 1 ", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 ", "\xe0\x80\xbc" };
    const std::string piece = pieces[state.range (0)];
    std::string text;
    while (text.size() + piece.size() <= static_cast<std::size_t> (state.range (1)))
        text += piece;
    return text;
}

// A name or a value from outside: String (CharPointer_UTF8), to its zero.
void stringOfBytes (benchmark::State& state)
{
    const auto text = textOf (state);
    for (auto _ : state)
    {
        const juce::String made (juce::CharPointer_UTF8 (text.c_str()));
        benchmark::DoNotOptimize (made.getCharPointer().getAddress());
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (text.size()));
}
BENCHMARK (stringOfBytes)->ArgsProduct ({ { 0, 1, 2 }, { 16, 4096 } });

// Counted bytes, as a stream's or a block's: String::fromUTF8 with a size.
void stringOfCountedBytes (benchmark::State& state)
{
    const auto text = textOf (state);
    for (auto _ : state)
    {
        const auto made = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
        benchmark::DoNotOptimize (made.getCharPointer().getAddress());
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (text.size()));
}
BENCHMARK (stringOfCountedBytes)->ArgsProduct ({ { 0, 1, 2 }, { 16, 4096 } });

// What the interface does most: a string of its own appended to another,
// and a part of one taken.
void stringsOfStrings (benchmark::State& state)
{
    const auto text = juce::String::fromUTF8 (textOf (state).c_str());
    for (auto _ : state)
    {
        auto joined = text + text;
        const auto part = joined.substring (1);
        benchmark::DoNotOptimize (part.getCharPointer().getAddress());
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (text.getNumBytesAsUTF8() * 4));
}
BENCHMARK (stringsOfStrings)->ArgsProduct ({ { 0, 1 }, { 16, 4096 } });
}
