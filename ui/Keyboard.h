#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace ui
{
// The playable on-screen keyboard: JUCE's keyboard, drawn its own way only
// in the vintage theme (ivory caps, dark black keys, names on the C keys);
// in the other themes exactly as JUCE draws it.
class Keyboard : public juce::MidiKeyboardComponent
{
public:
    using juce::MidiKeyboardComponent::MidiKeyboardComponent;

    void drawUpDownButton (juce::Graphics&, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp) override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
};
} // namespace ui
