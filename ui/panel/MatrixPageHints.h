#pragma once

#include "brim/files/Utf8.h"

#include <array>

namespace orvane
{
// What each matrix page's destinations do with a depth, one hint per page in
// page order, shown under the pin board.
inline constexpr std::array<brim::files::Utf8Literal, 4> matrixPageHints {
    "Pitch: \xc2\xb1" "1 = \xc2\xb1" "24 semitones. Position, Era: +1 = the whole range (Era (all) also moves Filter Era). "
    "Warp adds to its amount; Detune: +1 = 100 cents. Level: positive depth follows the source, negative ducks. "
    "Osc rows: their outputs, at audio rate.",
    "Cutoff: +1 = 5 octaves up. Level: Env 1 and Velocity are pinned at 1 from the start (the amp's shape and touch). "
    "Ext In: how much of the external input goes into the filters.",
    "Times: +1 = 16\xc3\x97 longer, -1 = 16\xc3\x97 shorter. Sustain adds. Dimmed holes: stages the envelope's mode "
    "doesn't use.",
    "Glide: +1 = 16\xc3\x97 longer. Morph adds to the Morph knob for each note (pins into Morph itself use the knob's "
    "position). Effects (global sources only): rates, reverb size / decay +1 = 16\xc3\x97; chorus amount, delay "
    "transform +1 = 2\xc3\x97, -1 = none; the rest add."
};
}
