/*
 * Tests the matrix Layout that family::makeLayout builds: the instrument's own sources and
 * destinations come first, with the family's entries after them. The tests cover the counts, the
 * pages and their ascending column runs, and the blank and default rules that find family entries
 * by offset. They also check that copied and moved layouts keep answering after the original is
 * gone, that a Layout without callbacks reads as nothing, and that identifiers are found by exact
 * match.
 */
#include "brim/matrix/Layout.h"

#include <gtest/gtest.h>

#include <memory>

using namespace brim::matrix;

namespace
{
// An instrument of one source and two destinations on its own page, so every
// family entry sits one row and two columns further than its family index.
Layout smallLayout()
{
    // A single own source, which shifts every family source by one.
    std::vector<Source> own { { "lfo", "LFO", kindOf (SourceKind::Control), true } };
    std::vector<Destination> ownDestinations {
        { "tone", "Tone", "Tone", "VOICE", 0, kindOf (DestinationKind::Linear), {} },
        { "width", "Width", "Width", "VOICE", 0, kindOf (DestinationKind::Linear), {} },
    };
    // The page name given here becomes the first page, which holds the own destinations.
    return family::makeLayout (std::move (own), std::move (ownDestinations), "VOICE");
}

// These offsets equal the counts of the own sources and own destinations.
constexpr int shiftS = 1, shiftD = 2;
}

TEST (MatrixLayout, FamilyEntriesFollowTheInstrumentsOwn)
{
    const auto layout = smallLayout();

    // 21 sources = 1 own + 20 family entries; 73 destinations = 2 own + 71 family entries.
    ASSERT_EQ (layout.sourceCount(), 21);
    ASSERT_EQ (layout.destinationCount(), 73);
    EXPECT_EQ (layout.productSources, 1);
    EXPECT_EQ (layout.productDestinations, 2);
    EXPECT_EQ (layout.sources[0].id, "lfo");
    EXPECT_EQ (layout.sources[shiftS].id, "noise");
    EXPECT_EQ (layout.destinations[shiftD].id, "f1cutoff");
    EXPECT_EQ (layout.destinations.back().id, "rvshimmer");

    EXPECT_EQ (layout.pageNames, juce::StringArray ({ "VOICE", "FILTERS & AMP", "MODULATORS", "FX & PERFORM" }));
    // 2 + 13 + 38 + 20 = 73, so every destination falls on exactly one page; the 2 on VOICE are
    // the instrument's own.
    const std::size_t sizes[] { 2, 13, 38, 20 };
    for (std::size_t page = 0; page < 4; ++page)
    {
        const auto& columns = layout.pageColumns[page];
        ASSERT_EQ (columns.size(), sizes[page]) << page;
        for (std::size_t i = 0; i < columns.size(); ++i)
        {
            // A column's destination group must equal the page index it is listed under.
            EXPECT_EQ (layout.destinations[static_cast<std::size_t> (columns[i])].group, static_cast<int> (page));
            if (i > 0)
            {
                EXPECT_EQ (columns[i], columns[i - 1] + 1);   // each page is one ascending run here
            }
        }
    }
}

// The family's rules find their entries by offset from the instrument's
// counts, whatever stands in front.
TEST (MatrixLayout, FamilyRulesFollowTheOffset)
{
    const auto layout = smallLayout();
    // slide sits at family index 19, so it lands at 20, matching findSource("slide") below.
    const int ext = shiftS + 1, env1 = shiftS + family::envelopeSource, vel = shiftS + family::velocitySource,
              slide = shiftS + 19;
    const int level = shiftD + family::levelDestination, fol1attack = shiftD + family::followerTimeDestination,
              htdepth = shiftD + family::effectDestination;

    struct Case
    {
        int s, d;
        const juce::String& reason;
    };
    const juce::String none;
    const Case cases[] {
        { 0, htdepth, family::effectsBlankText() },     // the instrument's own source is per voice
        { 0, 0, none },
        { ext, htdepth, none },
        { ext, fol1attack, none },
        { env1, fol1attack, family::followerBlankText() },
        { env1, fol1attack + 5, family::followerBlankText() },
        { env1, fol1attack + 6, none },                 // glide
        { env1, fol1attack - 1, none },                 // env4level
        { slide, htdepth + 17, family::effectsBlankText() },
        { vel, level, none },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (layout.blankReasonOf (c.s, c.d), c.reason) << c.s << " -> " << c.d;
        // isBlank must agree with whether a reason text exists.
        EXPECT_EQ (layout.isBlank (c.s, c.d), c.reason.isNotEmpty()) << c.s << " -> " << c.d;
    }

    for (int s = 0; s < layout.sourceCount(); ++s)
        for (int d = 0; d < layout.destinationCount(); ++d)
        {
            // Only env1 and velocity into level default to 1; every other cell defaults to 0.
            const bool pinned = d == level && (s == env1 || s == vel);
            EXPECT_EQ (layout.defaultOf (s, d), pinned ? 1.0f : 0.0f) << s << " -> " << d;
        }
}

// The callbacks hold their own copies of what they read, so a copy of a
// layout answers alike after the original is gone.
TEST (MatrixLayout, CopiesOutliveTheOriginal)
{
    // The original lives on the heap so reset() really destroys it before the copies are queried.
    auto original = std::make_unique<Layout> (smallLayout());
    const Layout copy = *original;
    const Layout moved = std::move (*original);
    original.reset();

    const int env1 = shiftS + family::envelopeSource, level = shiftD + family::levelDestination;
    for (const auto* layout : { &copy, &moved })
    {
        EXPECT_EQ (layout->defaultOf (env1, level), 1.0f);
        EXPECT_EQ (layout->blankReasonOf (env1, shiftD + family::effectDestination), family::effectsBlankText());
    }
}

TEST (MatrixLayout, EmptyCallbacksReadAsNothing)
{
    // A default Layout with family entries but no callbacks: no blank reason, no dimming, dimming
    // version 0, and default 0 everywhere.
    Layout layout;
    layout.sources = family::sources();
    layout.destinations = family::destinations();

    EXPECT_EQ (layout.blankReasonOf (0, 60), juce::String());
    EXPECT_FALSE (layout.isBlank (0, 60));
    EXPECT_FALSE (layout.isDimmed (0, 13));
    EXPECT_EQ (layout.currentDimmingVersion(), 0);
    EXPECT_EQ (layout.defaultOf (2, 11), 0.0f);
}

TEST (MatrixLayout, FindsIdentifiersExactly)
{
    auto layout = smallLayout();
    // Lookup is exact and case-sensitive; an empty or unknown identifier gives -1.
    EXPECT_EQ (layout.findSource ("lfo"), 0);
    EXPECT_EQ (layout.findSource ("slide"), 20);
    EXPECT_EQ (layout.findSource ("Slide"), -1);
    EXPECT_EQ (layout.findSource (""), -1);
    EXPECT_EQ (layout.findDestination ("level"), shiftD + family::levelDestination);
    EXPECT_EQ (layout.findDestination ("noiseLevel"), -1);

    // The first of two equal identifiers wins.
    layout.destinations.push_back (layout.destinations[0]);
    EXPECT_EQ (layout.findDestination ("tone"), 0);
}
