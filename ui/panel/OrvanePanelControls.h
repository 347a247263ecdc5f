#pragma once

#include "ui/Theme.h"
#include "ui/WavetableView.h"

#include <array>

class OrvaneProcessor;

// The panel's own controls as data: texts, tooltips, parameters, groups.
// The pages' controls live with the pages.
namespace orvane::panelcontrols
{
struct Row
{
    const char* parameter;
    const char* text;
    const char* tooltip;
};

// level, pan, eraOffset: the top bar's knobs, shown without a value box.
inline constexpr std::array<Row, 3> topKnobs { {
    { "level", "Level", "Output level" },
    { "pan", "Pan", "Stereo position" },
    { "eraOffset", "Era",
      "Era offset: added to every oscillator's Era and to Filter Era (turn it up to take the whole sound back in time)" },
} };

inline constexpr Row limiterRow { "limiter", "LIMIT",
                                  "Output limiter at -0.3 dBFS (lights red while it's reducing), transparent below that. In "
                                  "LIVE an exact ceiling that rounds peaks over softly; out of LIVE a look-ahead brick "
                                  "wall. A setup choice, so presets leave it alone" };

inline constexpr Row liveRow { "live", "LIVE",
                               "LIVE: no added delay when you play (the effects and the limiter don't look ahead). Switch "
                               "it off for the look-ahead versions: the flanger's Through-zero, the harmonic tremolo's "
                               "linear-phase Crossover and Scan, and the limiter that sees peaks coming, at about 9 ms of "
                               "latency (which a host makes up for on playback). A setup choice, saved with the project: "
                               "presets leave it alone" };

// The LIVE key's component identifier: the look-and-feel lights its lamp green.
inline constexpr const char* liveKeyId = "liveKey";

inline constexpr const char* performText = "PERFORM";
inline constexpr const char* performTooltip = "The Perform page: the wavetable, joystick, macros and Morph";

inline constexpr const char* learnText = "MIDI LEARN";
inline constexpr const char* learnTooltip = "Click, touch a control in the synth, then move a knob on your MIDI controller";

inline constexpr const char* helpText = "HELP";
inline constexpr const char* helpTooltip = "Show or hide the instructions printed on the panel";

inline constexpr const char* mappingsName = "MIDI mappings";
inline constexpr const char* mappingsTooltip = "MIDI mappings (click one to remove it)";

inline constexpr const char* outputMeterTooltip = "Output level";

inline constexpr const char* oscillatorViewTooltip =
    "The oscillator shown: its table's frames in 3D (the first at the front), and bright, the cycle it plays now (the "
    "newest note, with its modulation, warp and Era) at its position; with no note, the table at its knobs. Drag to move "
    "Position (up / right = further into the table; Shift = fine; double-click resets)";

// The theme key: the theme in use and where a click takes it, indexed by
// ui::ThemeName (night, panel, vintage).
struct ThemeRow
{
    const char* text;
    const char* tooltip;
};

inline constexpr std::array<ThemeRow, 3> themeRows { {
    { "NIGHT", "Theme: Night. Click for Panel, the light theme" },
    { "PANEL", "Theme: Panel. Click for Vintage, the period cabinet" },
    { "VINTAGE", "Theme: Vintage. Click for Night, the dark theme" },
} };

inline const ThemeRow& themeRowOf (ui::ThemeName theme)
{
    return themeRows[static_cast<size_t> (theme)];
}

inline constexpr std::array<const char*, 4> oscillatorTabTexts { "OSC 1", "OSC 2", "OSC 3", "NOISE" };
inline constexpr std::array<const char*, 5> pageTabTexts { "MATRIX", "ENVELOPES", "INPUTS", "VOICE", "EFFECTS" };
inline constexpr int oscillatorTabGroup = 92;
inline constexpr int pageTabGroup = 1451;

// The on-screen keyboard: A0 to C8, 24 px keys.
inline constexpr int lowestKey = 21, highestKey = 108, keyWidth = 24;

// The edit view's wavetable display is fed from the processor's snapshot of
// the oscillator in view.
void fillOscillatorView (OrvaneProcessor& processor, ui::WavetableView::Snapshot& snapshot, bool full);

// Dragging on a wavetable view moves the Position of the oscillator in view,
// one gesture per drag; a double-click (or Alt-click) resets it.
void attachPositionDrag (ui::WavetableView& view, OrvaneProcessor& processor);

// The perform view's fifth knob.
inline constexpr const char* morphId = "morph";
inline constexpr const char* morphCaption = "Morph";
inline constexpr const char* morphTooltip = "Morph between pin sets A and B";
inline constexpr const char* morphHeading = "MACROS & MORPH";
inline constexpr const char* performDisplayTitle = "WAVETABLE";
}
