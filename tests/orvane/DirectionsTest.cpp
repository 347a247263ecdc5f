// Controls move the sound the way their names promise: one line per control,
// the measure a listener would use, and the direction it must move.
#include "helpers/InstrumentRender.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_helpers::render;

constexpr int order = 15;   // 32768-point spectra: 1.5 Hz a bin at 48 kHz
const int skipAttack = at (0.05);

double hzOfBin (double bin)
{
    return bin * sampleRate / (1 << order);
}

// Energy of the spectrum above 1 kHz.
double energyAbove1k (const juce::AudioBuffer<float>& x)
{
    const auto s = spectrum (x, skipAttack, order);
    double sum = 0.0;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (hzOfBin (static_cast<double> (k)) > 1000.0)
            sum += static_cast<double> (s[k]) * s[k];
    return sum;
}

// Seconds until the output first reaches half its peak.
double onset (const juce::AudioBuffer<float>& x)
{
    const float peak = std::max (x.getMagnitude (0, 0, x.getNumSamples()), x.getMagnitude (1, 0, x.getNumSamples()));
    for (int i = 0; i < x.getNumSamples(); ++i)
        if (std::abs (x.getSample (0, i)) >= 0.5f * peak || std::abs (x.getSample (1, i)) >= 0.5f * peak)
            return i / sampleRate;
    return INFINITY;
}

// Spectral peaks within 60 Hz of A4 no more than 20 dB under the strongest.
double peaksAroundA4 (const juce::AudioBuffer<float>& x)
{
    const auto s = spectrum (x, skipAttack, order);
    const auto first = static_cast<std::size_t> (380.0 / hzOfBin (1.0));
    const auto last = static_cast<std::size_t> (500.0 / hzOfBin (1.0));
    const float top = *std::max_element (s.begin() + static_cast<long> (first), s.begin() + static_cast<long> (last));
    int peaks = 0;
    for (auto k = first; k < last; ++k)
        if (s[k] > s[k - 1] && s[k] >= s[k + 1] && s[k] > 0.1f * top)
            ++peaks;
    return peaks;
}

// The strongest frequency between 50 Hz and 4 kHz, between bins by a parabola.
double fundamental (const juce::AudioBuffer<float>& x)
{
    const auto s = spectrum (x, skipAttack, order);
    std::size_t best = 1;
    for (std::size_t k = 1; k + 1 < s.size() && hzOfBin (static_cast<double> (k)) < 4000.0; ++k)
        if (hzOfBin (static_cast<double> (k)) > 50.0 && s[k] > s[best])
            best = k;
    const double a = std::log (s[best - 1]), b = std::log (s[best]), c = std::log (s[best + 1]);
    return hzOfBin (static_cast<double> (best) + 0.5 * (a - c) / (a - 2.0 * b + c));
}

double quietness (const juce::AudioBuffer<float>& x)
{
    return -levelDb (x);
}

// Right over left, in dB.
double rightOverLeft (const juce::AudioBuffer<float>& x)
{
    return 10.0 * std::log10 (energy (x, 1) / energy (x, 0));
}

// When the left channel's echo of a short note is loudest, in seconds: the
// loudest 5 ms window after the note and its release are over.
double echoTime (const juce::AudioBuffer<float>& x)
{
    const int window = at (0.005);
    int best = 0;
    double bestEnergy = -1.0;
    for (int start = at (0.06); start + window <= x.getNumSamples(); start += window)
    {
        double e = 0.0;
        for (int i = start; i < start + window; ++i)
            e += static_cast<double> (x.getSample (0, i)) * x.getSample (0, i);
        if (e > bestEnergy)
        {
            bestEnergy = e;
            best = start;
        }
    }
    return best / sampleRate;
}

enum class Moves
{
    up,        // the measure grows
    doubles    // the measure doubles, within 1 %
};

struct Direction
{
    const char* what;
    Patch patch;
    const char* id;
    float from, to;
    double (*measure) (const juce::AudioBuffer<float>&);
    Moves moves;
};

const Patch held { {}, {}, false, false, Phrase::held };
const Patch blip { { { "env1release", 0.005f }, { "dlOn", 1.0f }, { "dlSync", 0.0f }, { "dlFeedback", 0.0f }, { "dlMix", 0.5f } },
                   {}, false, false, Phrase::blip };

const Direction directions[] {
    { "cutoff up: more energy above it",  held, "f1cutoff",    500.0f, 4000.0f, energyAbove1k, Moves::up },
    { "attack longer: later onset",       held, "env1attack",  0.005f, 0.3f,   onset,          Moves::up },
    { "unison copies up: more peaks",     held + with ({ { "osc1detune", 100.0f } }), "osc1unison", 0.0f, 3.0f, peaksAroundA4, Moves::up },
    { "level down: quieter",              held, "level",       0.0f,   -20.0f, quietness,      Moves::up },
    { "pan right: right louder",          held, "pan",         0.0f,   1.0f,   rightOverLeft,  Moves::up },
    { "coarse +12: fundamental doubled",  held, "osc1coarse",  0.0f,   12.0f,  fundamental,    Moves::doubles },
    { "delay time longer: later echo",    blip, "dlTimeL",     100.0f, 300.0f, echoTime,       Moves::up },
};
}

TEST (Directions, ControlsMoveTheWayTheirNamesSay)
{
    for (const auto& d : directions)
    {
        SCOPED_TRACE (d.what);
        const double before = d.measure (play (d.patch, d.id, d.from));
        const double after = d.measure (play (d.patch, d.id, d.to));
        if (d.moves == Moves::doubles)
            EXPECT_NEAR (after / before, 2.0, 0.02) << before << " -> " << after;
        else
            EXPECT_GT (after, before);
    }
}
