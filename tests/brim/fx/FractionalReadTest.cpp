#include "brim/fx/FractionalRead.h"

#include <gtest/gtest.h>

// The weight form must be the same cubic as the nested form, and exact at
// t = 0 so that whole positions return the stored sample.
TEST (CatmullRomWeights, SameCubicAsNestedForm)
{
    const float p0 = 0.3f, p1 = -0.7f, p2 = 0.9f, p3 = 0.1f;
    for (float t : { 0.0f, 0.125f, 0.3f, 0.5f, 0.77f, 0.999f })
    {
        float w[4];
        brim::fx::catmullRomWeights (t, w);
        const float viaWeights = w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3;
        EXPECT_NEAR (viaWeights, brim::fx::catmullRom (p0, p1, p2, p3, t), 1.0e-6f) << "t " << t;
        EXPECT_NEAR (w[0] + w[1] + w[2] + w[3], 1.0f, 1.0e-6f);
    }

    float atZero[4];
    brim::fx::catmullRomWeights (0.0f, atZero);
    EXPECT_EQ (atZero[0], 0.0f);
    EXPECT_EQ (atZero[1], 1.0f);
    EXPECT_EQ (atZero[2], 0.0f);
    EXPECT_EQ (atZero[3], 0.0f);
}
