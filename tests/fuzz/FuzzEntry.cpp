// libFuzzer's entry for one target, chosen at compile time by scripts/fuzz
// (-DORVANE_FUZZ_TARGET=stateBlob and so on). Empty in the plain build.
#ifdef ORVANE_FUZZ_TARGET
 #include "fuzz/FuzzTargets.h"

 #include <clocale>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// The character classes of the locale the environment names (LC_ALL,
// LC_CTYPE, LANG), as a process that takes the user's locale has them: in a
// UTF-8 locale JUCE's XML parser takes letters beyond ASCII in names.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::setlocale (LC_CTYPE, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_targets::ORVANE_FUZZ_TARGET (data, size);
    return 0;
}
#endif
