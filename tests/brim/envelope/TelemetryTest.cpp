/*
 * Tests envelope Telemetry: publish turns the note's sample counts into seconds at the given rate
 * and stores four values, a release count of -1 means the note is still held, and clear marks the
 * data invalid again.
 */
#include "brim/envelope/Telemetry.h"

#include <gtest/gtest.h>

using brim::envelope::Telemetry;

TEST (EnvelopeTelemetry, PublishesTheNewestNote)
{
    Telemetry t;
    EXPECT_FALSE (t.valid.load());   // nothing sounds yet

    const float held[4] { 0.1f, 0.2f, 0.3f, 0.4f };
    // 24000 samples at 48 kHz is 0.5 s since the start.
    t.publish (24000, -1, 48000.0, held);
    EXPECT_TRUE (t.valid.load());
    EXPECT_EQ (t.sinceStart.load(), 0.5);
    EXPECT_EQ (t.sinceRelease.load(), -1.0);   // still held
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (t.values[static_cast<std::size_t> (i)].load(), held[i]);

    const float released[4] { 0, 0, 0, 0 };
    // 96000 / 48000 gives 2 s since the start, and 12000 / 48000 gives 0.25 s since the release.
    t.publish (96000, 12000, 48000.0, released);
    EXPECT_EQ (t.sinceStart.load(), 2.0);
    EXPECT_EQ (t.sinceRelease.load(), 0.25);

    t.clear();
    EXPECT_FALSE (t.valid.load());
}
