#pragma once

#include "brim/presets/JoystickRecorder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <vector>

namespace ui
{
// The XY pad: a square screen with a grid and a glowing knob that sets two
// parameters (plain values -1 to 1, y upwards) at once, with a fading trail
// and a readout. Connected to a recorder it also draws the recorded gesture
// and offers REC, PLAY and SYNC. Message thread only.
class Joystick : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    Joystick (juce::AudioProcessorValueTreeState& tree, const juce::String& xParameterId, const juce::String& yParameterId);
    ~Joystick() override;

    void setRecorder (brim::JoystickRecorder* recorder);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    struct Geometry
    {
        float padHeight = 0;
        juce::Rectangle<float> screen; // the screen square, side S
        juce::Rectangle<float> travel; // the travel square, side T
        juce::Point<float> centre;     // the travel square's centre

        juce::Point<float> toPixels (juce::Point<float> position) const;
    };

    Geometry geometry() const;

    juce::Point<float> shownPosition() const { return shown; }
    const std::deque<juce::Point<float>>& trailPoints() const { return trail; }
    const std::vector<juce::Point<float>>& pathPoints() const { return path; }

    juce::TextButton recButton { "REC" }, playButton { "PLAY" }, syncButton { "SYNC" };

private:
    float plainValue (juce::RangedAudioParameter*) const;
    void setPlain (juce::RangedAudioParameter*, float value);
    void setBoth (float x, float y);
    void beginGestures();
    void endGestures();
    juce::Point<float> positionAt (juce::Point<float> pointer) const;

    juce::RangedAudioParameter* xParameter = nullptr;
    juce::RangedAudioParameter* yParameter = nullptr;
    juce::Point<float> shown;
    juce::Point<float> dragOrigin;
    juce::Point<float> dragStart;
    std::deque<juce::Point<float>> trail;
    brim::JoystickRecorder* recorder = nullptr;
    std::vector<juce::Point<float>> path;
    int pathGeneration = -1;
};
} // namespace ui
