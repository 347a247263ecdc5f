#pragma once

#include "brim/fx/Context.h"
#include "brim/fx/Modulation.h"
#include "brim/fx/Parameters.h"

namespace brim::fx
{
// The six effects share one shape, so that the chain can run each without
// knowing what it does:
//
//   void prepare (const Setup&);          sizes everything, clears the audio state
//   void reset() noexcept;                clears the audio state, keeps the sizes
//   void process (const Piece&) noexcept; runs one piece in place
//   int getLookAhead() const noexcept;    samples by which it delays its input
//
// A piece is a run of samples over which the effect's parameters and its
// modulation fields stay constant: the chain cuts pieces where a parameter
// event falls due or a modulation field changes, so an effect computes its
// coefficients once per piece. An effect that is switched off leaves its
// pieces untouched unless it must keep a delay running.
//
// Effects with tempo-following oscillators also have requestRelock(); the
// two that look ahead (harmonic tremolo, flanger) have setLive (bool).

// What preparation hands every effect.
struct Setup
{
    double sampleRate = 48000.0;
    int maxBlock = 0;             // longest sub-block the chain will be given
    int splitterSize = 256;       // N: the band splitters' size, the harmonic tremolo's look-ahead
    int flangerLookAhead = 120;   // L
    double c20 = 0.001;           // one-pole coefficient of a 20 ms smoother: 1 - exp(-1 / (0.02 fs))
    double c50 = 0.001;           // and of a 50 ms smoother
};

// One piece of one effect.
struct Piece
{
    float* left;                    // the piece's first sample of each channel
    float* right;
    int length;                     // at least 1
    const Parameters& parameters;   // the effect's private copy, current for the whole piece
    const Modulation& modulation;   // this effect's fields hold for the whole piece
    const Context& context;         // timeline and notes from the piece's first sample on
};
}
