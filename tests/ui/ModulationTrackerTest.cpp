/*
 * Checks a tracker that keeps a value and a min/max band over the newest `window` readings, and
 * calls `onChange` only when what it shows moves by more than 0.001. A reading of `std::nullopt`
 * removes the value and empties the ring, and a `true` second argument starts the window again at
 * the reading given. `Tracked` counts the callbacks, so each test reads the notification count
 * after a set of updates.
 */
#include "ui/ModulationTracker.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Reading = ui::ModulationTracker::Reading;

struct Tracked
{
    // The callback captures `this`, so a copy of a `Tracked` would still count into the original;
    // each test builds one in place.
    Tracked() { tracker.onChange = [this] { ++notifications; }; }

    ui::ModulationTracker tracker;
    int notifications = 0;
};

TEST (ModulationTracker, TheFirstReadingShowsItsBandAndNotifiesOnce)
{
    Tracked t;
    t.tracker.update (Reading { 0.5f, 0.4f, 0.7f }, false);
    EXPECT_TRUE (t.tracker.hasValue);
    EXPECT_EQ (t.tracker.value, 0.5f);
    EXPECT_EQ (t.tracker.min, 0.4f);
    EXPECT_EQ (t.tracker.max, 0.7f);
    EXPECT_EQ (t.notifications, 1);

    t.tracker.update (Reading { 0.5f, 0.4f, 0.7f }, false);
    EXPECT_EQ (t.notifications, 1); // nothing moved
}

TEST (ModulationTracker, TheBandAlwaysHoldsTheNewestValue)
{
    Tracked t;
    // The reading's low of 0.6 lies above its value of 0.5, so the band is pulled down to 0.5 to
    // hold the value.
    t.tracker.update (Reading { 0.5f, 0.6f, 0.7f }, false); // a low above the value
    EXPECT_EQ (t.tracker.min, 0.5f);
    // The window holds the highs 0.7 and 0.2, so its high stays 0.7, and the value 0.8 then lifts
    // it to 0.8; the low is min(0.5, 0.1) = 0.1.
    t.tracker.update (Reading { 0.8f, 0.1f, 0.2f }, false); // a high below the value
    EXPECT_EQ (t.tracker.max, 0.8f);
    EXPECT_EQ (t.tracker.min, 0.1f);
}

TEST (ModulationTracker, TheWindowKeepsTheLast36Readings)
{
    Tracked t;
    t.tracker.update (Reading { 0.5f, 0.0f, 1.0f }, false);
    // The first reading and `window - 1` more fill all 36 slots, so `next` wraps back to slot 0.
    for (int i = 1; i < ui::ModulationTracker::window; ++i)
        t.tracker.update (Reading { 0.5f, 0.5f, 0.5f }, false);
    EXPECT_EQ (t.tracker.count, 36);
    EXPECT_EQ (t.tracker.next, 0);
    EXPECT_EQ (t.tracker.min, 0.0f);
    EXPECT_EQ (t.tracker.max, 1.0f);

    const auto before = t.notifications;
    // Slot 0 held the only 0.0 low and 1.0 high, so once it is overwritten the band narrows to
    // 0.5..0.5, and that move notifies once.
    t.tracker.update (Reading { 0.5f, 0.5f, 0.5f }, false); // the 37th overwrites the first
    EXPECT_EQ (t.tracker.count, 36);
    EXPECT_EQ (t.tracker.next, 1);
    EXPECT_EQ (t.tracker.min, 0.5f);
    EXPECT_EQ (t.tracker.max, 0.5f);
    EXPECT_EQ (t.notifications, before + 1);
}

TEST (ModulationTracker, OnlyMovesBeyondAThousandthNotify)
{
    struct Case { Reading second; bool notifies; };
    // Each case follows an all-zero first reading. A move of exactly 0.001 stays quiet, so only a
    // larger move counts, and a NaN value counts as a move.
    const Case cases[] = {
        { { 0.001f, 0.001f, 0.001f }, false }, // exactly 0.001 (the band widens by as much)
        { { 0.0011f, 0.0011f, 0.0011f }, true },
        { { 0.0f, 0.0f, 0.0015f }, true },      // only the top moved
        { { 0.0f, -0.0015f, 0.0f }, true },     // only the bottom moved
        { { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f }, true },
    };
    for (const auto& c : cases)
    {
        Tracked t;
        t.tracker.update (Reading { 0.0f, 0.0f, 0.0f }, false);
        t.tracker.update (c.second, false);
        EXPECT_EQ (t.notifications, c.notifies ? 2 : 1) << c.second.value << " " << c.second.min << " " << c.second.max;
    }
}

TEST (ModulationTracker, NoReadingRemovesTheRingOnce)
{
    Tracked t;
    // Nothing was shown yet, so removing it calls no one.
    t.tracker.update (std::nullopt, false);
    EXPECT_EQ (t.notifications, 0); // there was no ring to remove

    t.tracker.update (Reading { 0.3f, 0.2f, 0.4f }, false);
    t.tracker.update (std::nullopt, false);
    // The ring is already gone, so this second removal, even with a reset, adds no third
    // notification.
    t.tracker.update (std::nullopt, true);
    EXPECT_EQ (t.notifications, 2);
    EXPECT_FALSE (t.tracker.hasValue);
    EXPECT_EQ (t.tracker.count, 0);

    // The history went with the ring.
    t.tracker.update (Reading { 0.6f, 0.6f, 0.6f }, false);
    EXPECT_EQ (t.tracker.min, 0.6f);
}

TEST (ModulationTracker, AResetStartsAWindowOfOne)
{
    Tracked t;
    t.tracker.update (Reading { 0.5f, 0.1f, 0.9f }, false);
    t.tracker.update (Reading { 0.5f, 0.2f, 0.8f }, false);
    // Before this update the band was 0.1..0.9, since the second reading fell inside the first and
    // so did not notify. The reset drops both earlier readings, so the band becomes 0.45..0.55,
    // which is the second notification.
    t.tracker.update (Reading { 0.5f, 0.45f, 0.55f }, true);
    EXPECT_EQ (t.tracker.count, 1);
    EXPECT_EQ (t.tracker.min, 0.45f);
    EXPECT_EQ (t.tracker.max, 0.55f);
    EXPECT_EQ (t.notifications, 2);
}
}
