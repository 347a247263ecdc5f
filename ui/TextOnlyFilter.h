#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// What a text box lets in of what is pasted into it. JUCE reads the
// clipboard as another program offers it, bytes it calls UTF-8 as a string
// of its own: JUCE as it comes copied an overlong form among them past the
// end of their buffer at the box's first edit (the build mends its strings:
// cmake/patches). This filter lets in only the text they can be, each
// ill-formed sequence as U+FFFD (see brim/files/Utf8.h).
class TextOnlyFilter final : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;
};
}
