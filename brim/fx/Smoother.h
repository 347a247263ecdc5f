#pragma once

#include <cmath>

namespace brim::fx
{
// A one-pole control smoother: value += coefficient x (target - value). The
// first step after a preparation takes the target unchanged, and a value
// within 1e-9 of its target lands on it: a plain one-pole only creeps toward
// its target, so a faded-out mix would never reach 0 and a switched-off
// effect never become a plain delay again.
struct Smoother
{
    double value = 0.0;
    bool started = false;

    double next (double target, double coefficient) noexcept
    {
        if (! started)
        {
            value = target;
            started = true;
            return value;
        }

        value += coefficient * (target - value);
        if (std::abs (target - value) < 1.0e-9)
            value = target;
        return value;
    }
};
}
