#include "brim/profile/StageProfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace profile = brim::profile;

// The report walks the stages as a tree from the whole block: every stage
// has a name of its own and hangs under one listed before it.
TEST (StageProfile, EveryStageIsNamedAndHangsUnderAnEarlierOne)
{
    std::set<std::string> names;
    for (int stage = 0; stage < profile::stageCount; ++stage)
    {
        const auto& info = profile::stageInfo[static_cast<std::size_t> (stage)];
        ASSERT_NE (info.name, nullptr) << "stage " << stage;
        EXPECT_GT (std::strlen (info.name), 0u) << "stage " << stage;
        EXPECT_TRUE (names.insert (info.name).second) << info.name;
        if (stage == profile::block)
            EXPECT_EQ (info.parent, -1);
        else
            EXPECT_TRUE (info.parent >= 0 && info.parent < stage) << info.name;
    }
}

// Scopes and laps charge their stage once per use; with no record they do nothing.
TEST (StageProfile, TimersChargeTheirStagesAndNothingWithoutARecord)
{
    profile::Record record;
    {
        const profile::Scope whole (&record, profile::voices);
        profile::Lap lap (&record);
        lap.mark (profile::sources);
        lap.skip();
        lap.mark (profile::routes);
        lap.mark (profile::routes);
    }
    EXPECT_EQ (record.calls[profile::voices], 1u);
    EXPECT_EQ (record.calls[profile::sources], 1u);
    EXPECT_EQ (record.calls[profile::routes], 2u);
    EXPECT_GE (record.spent[profile::voices], record.spent[profile::sources] + record.spent[profile::routes]);

    const auto before = record;
    {
        const profile::Scope whole (nullptr, profile::voices);
        profile::Lap lap (nullptr);
        lap.mark (profile::sources);
    }
    EXPECT_EQ (record.calls, before.calls);
    EXPECT_EQ (record.spent, before.spent);

    record.clear();
    for (int stage = 0; stage < profile::stageCount; ++stage)
        EXPECT_EQ (record.calls[static_cast<std::size_t> (stage)], 0u);
}
