// libFuzzer's entry for one target, chosen at compile time by scripts/fuzz
// (-DORVANE_FUZZ_TARGET=stateBlob and so on). Empty in the plain build.
#ifdef ORVANE_FUZZ_TARGET
 #include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_targets::ORVANE_FUZZ_TARGET (data, size);
    return 0;
}
#endif
