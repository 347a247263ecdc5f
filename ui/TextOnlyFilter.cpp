#include "ui/TextOnlyFilter.h"

#include "brim/files/Utf8.h"

#include <cstring>

namespace ui
{
juce::String TextOnlyFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    // The bytes as the string holds them; measured as bytes, not as the
    // characters JUCE would decode them to.
    const char* bytes = newInput.toRawUTF8();
    return brim::files::textOfUtf8 ({ bytes, std::strlen (bytes) });
}
}
