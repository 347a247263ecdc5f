/*
 * Fills a buffer with uniform noise from a seeded Mersenne Twister.
 */
#pragma once

#include <random>
#include <vector>

namespace testing_helpers
{
// Repeatable white noise, uniform in [-amplitude, amplitude].
inline std::vector<float> whiteNoise (int count, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (static_cast<std::size_t> (count));
    // Samples are drawn in order, so with one seed a longer buffer begins with a shorter one's
    // samples.
    for (auto& v : x)
        v = dist (rng);
    return x;
}
}
