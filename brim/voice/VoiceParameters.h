#pragma once

namespace brim::params { class Builder; }

namespace brim
{
// Semitones of each "bendRange" entry; the parameter holds the index.
inline constexpr int bendRangeSemitones[] { 1, 2, 3, 4, 5, 7, 12, 24 };

// Semitones of each "mpeBendRange" entry.
inline constexpr int mpeBendRangeSemitones[] { 12, 24, 48, 96 };

// Appends the 14 voice parameters: voice mode, glide, unison, bend ranges,
// MPE and vibrato.
void addVoiceParameters (params::Builder& builder);
}
