#pragma once

#include <clocale>
#include <string>

namespace testing_helpers
{
// The C library's character classes (LC_CTYPE) set to another locale for as
// long as this lives, and back after: JUCE's XML parser asks them which
// characters beyond ASCII are letters, so in a UTF-8 locale it takes names
// that the C locale refuses. Process-wide: only for a test that runs alone.
class CharacterLocale
{
public:
    explicit CharacterLocale (const char* name)
        : previous (std::setlocale (LC_CTYPE, nullptr)),
          set (std::setlocale (LC_CTYPE, name) != nullptr)
    {
    }

    ~CharacterLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }

    CharacterLocale (const CharacterLocale&) = delete;
    CharacterLocale& operator= (const CharacterLocale&) = delete;

    // Whether the locale exists here and is in use.
    bool isSet() const { return set; }

private:
    std::string previous;
    bool set;
};
}
