/*
 * Checks that the process-wide half-band design record holds, for each stage's up and down lists,
 * the expected direct coefficients followed by the delayed ones, with zeros in every slot after
 * them up to maxCoefficients. Each row compares against the live list by reference, and the final
 * check confirms that designs() hands back the same record on each call.
 */
#include "brim/filters/HalfBand.h"

#include <gtest/gtest.h>

#include <vector>

using brim::filters::HalfBand;

TEST (HalfBand, DesignsMatchTheirCoefficientTable)
{
    struct Row
    {
        const char* name;
        // A reference into the design record, so each check reads the stored list itself and not a
        // copy.
        const HalfBand::List& list;
        std::vector<float> direct, delayed;
    };

    const auto& d = HalfBand::designs();
    const Row rows[] {
        { "stage 0 up", d.stages[0].up, { 0.0747230f, 0.488018f, 0.899166f }, { 0.261946f, 0.702383f } },
        { "stage 0 down", d.stages[0].down, { 0.0956944f, 0.595637f }, { 0.326969f, 0.859627f } },
        { "stage 1 up", d.stages[1].up, { 0.0707659f, 0.513168f }, { 0.257853f, 0.817317f } },
        { "stage 1 down", d.stages[1].down, { 0.0988619f, 0.743755f }, { 0.360364f } },
    };

    for (const auto& row : rows)
    {
        const auto expectedCount = static_cast<int> (row.direct.size() + row.delayed.size());
        ASSERT_EQ (row.list.count, expectedCount) << row.name;
        ASSERT_EQ (row.list.directCount(), static_cast<int> (row.direct.size())) << row.name;

        // Direct coefficients fill the first slots of the array and delayed ones follow at offset
        // direct.size(); stage 1 down, for example, has 0.0988619 and 0.743755 in slots 0 and 1
        // and 0.360364 in slot 2.
        for (std::size_t i = 0; i < row.direct.size(); ++i)
            EXPECT_NEAR (row.list.coefficients[i], row.direct[i], 1.0e-6) << row.name << " direct " << i;
        for (std::size_t i = 0; i < row.delayed.size(); ++i)
            EXPECT_NEAR (row.list.coefficients[row.direct.size() + i], row.delayed[i], 1.0e-6) << row.name << " delayed " << i;
        // Slots past count must stay exactly zero.
        for (int i = expectedCount; i < HalfBand::maxCoefficients; ++i)
            EXPECT_EQ (row.list.coefficients[i], 0.0f) << row.name;
    }

    // One record for the whole process.
    EXPECT_EQ (&HalfBand::designs(), &d);
}
