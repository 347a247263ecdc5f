#include "brim/files/Utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The characters handed on and where the walk ended, for units of either
// order: a pair is one character, at its first byte. Faults refused, a
// surrogate out of a pair and a byte left over end the walk there, with
// nothing after them handed on; replaced, a surrogate out of a pair is
// U+FFFD and the walk goes on, and a byte left over ends it after every
// whole unit. What `each` stops at ends the walk either way.
TEST (Utf16, HandsOnEachCharacterAndStopsAtTheFirstFault)
{
    using Ending = brim::files::Utf16Walk::Ending;
    using Faults = brim::files::Utf16Faults;
    struct Walked
    {
        std::vector<std::pair<char32_t, std::size_t>> handed;   // each character and its first byte
        Ending ending;
        std::size_t at;
    };
    const struct
    {
        const char* what;
        std::string littleEndian;   // the big-endian form is made from it
        Walked refused, replaced;
    } cases[] {
        { "nothing", std::string(), { {}, Ending::whole, 0 }, { {}, Ending::whole, 0 } },
        { "letters and a pair", std::string ("a\0\x2d\x4e\x3c\xd8\xb9\xdf", 8),
          { { { U'a', 0 }, { U'\x4e2d', 2 }, { U'\x1f3b9', 4 } }, Ending::whole, 8 },
          { { { U'a', 0 }, { U'\x4e2d', 2 }, { U'\x1f3b9', 4 } }, Ending::whole, 8 } },
        { "a character of the stand-ins' range", std::string ("\xd0\xfd", 2), { { { U'\xfdd0', 0 } }, Ending::whole, 2 },
          { { { U'\xfdd0', 0 } }, Ending::whole, 2 } },
        { "a byte left over", std::string ("a\0b", 3), { {}, Ending::oddLength, 2 }, { { { U'a', 0 } }, Ending::oddLength, 2 } },
        { "a high surrogate last", std::string ("a\0\x3c\xd8", 4), { { { U'a', 0 } }, Ending::loneSurrogate, 2 },
          { { { U'a', 0 }, { U'\xfffd', 2 } }, Ending::whole, 4 } },
        { "a high surrogate before a letter", std::string ("\x3c\xd8" "a\0", 4), { {}, Ending::loneSurrogate, 0 },
          { { { U'\xfffd', 0 }, { U'a', 2 } }, Ending::whole, 4 } },
        { "a low surrogate before a high one", std::string ("a\0\xb9\xdf\x3c\xd8", 6), { { { U'a', 0 } }, Ending::loneSurrogate, 2 },
          { { { U'a', 0 }, { U'\xfffd', 2 }, { U'\xfffd', 4 } }, Ending::whole, 6 } },
        { "a zero, where `each` stops", std::string ("a\0\0\0b\0", 6), { { { U'a', 0 } }, Ending::stopped, 2 },
          { { { U'a', 0 } }, Ending::stopped, 2 } },
    };
    for (const auto& c : cases)
    {
        for (const bool bigEndian : { false, true })
            for (const auto faults : { Faults::refused, Faults::replaced })
            {
                SCOPED_TRACE (std::string (c.what) + (bigEndian ? ", the larger byte first" : "")
                              + (faults == Faults::refused ? ", faults refused" : ", faults replaced"));
                auto bytes = c.littleEndian;
                for (std::size_t i = 0; bigEndian && i + 1 < bytes.size(); i += 2)
                    std::swap (bytes[i], bytes[i + 1]);

                std::vector<std::pair<char32_t, std::size_t>> handed;
                const auto walk = brim::files::decodeUtf16 (bytes, bigEndian, faults,
                                                            [&] (char32_t character, std::size_t at)
                                                            {
                                                                if (character == 0)
                                                                    return false;
                                                                handed.emplace_back (character, at);
                                                                return true;
                                                            });
                const auto& expected = faults == Faults::refused ? c.refused : c.replaced;
                EXPECT_EQ (walk.ending, expected.ending);
                EXPECT_EQ (walk.at, expected.at);
                EXPECT_EQ (handed, expected.handed);
            }
    }
}
