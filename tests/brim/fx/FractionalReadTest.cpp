#include "brim/fx/FractionalRead.h"

#include <gtest/gtest.h>

// The weight form must be the same cubic as the nested form, and exact at
// t = 0 so that whole positions return the stored sample.
TEST (CatmullRomWeights, SameCubicAsNestedForm)
{
    const float p0 = 0.3f, p1 = -0.7f, p2 = 0.9f, p3 = 0.1f;
    for (float t : { 0.0f, 0.125f, 0.3f, 0.5f, 0.77f, 0.999f })
    {
        const auto w = brim::fx::catmullRomWeights (t);
        const float viaWeights = w.w0 * p0 + w.w1 * p1 + w.w2 * p2 + w.w3 * p3;
        EXPECT_NEAR (viaWeights, brim::fx::catmullRom (p0, p1, p2, p3, t), 1.0e-6f) << "t " << t;
        EXPECT_NEAR (w.w0 + w.w1 + w.w2 + w.w3, 1.0f, 1.0e-6f);
    }

    const auto atZero = brim::fx::catmullRomWeights (0.0f);
    EXPECT_EQ (atZero.w0, 0.0f);
    EXPECT_EQ (atZero.w1, 1.0f);
    EXPECT_EQ (atZero.w2, 0.0f);
    EXPECT_EQ (atZero.w3, 0.0f);
}
