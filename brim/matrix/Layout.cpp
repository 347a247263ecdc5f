/*
 * Answers the matrix's questions through optional callbacks, giving neutral answers when a
 * callback is unset, and builds a family layout. makeLayout puts the product's own sources and
 * destinations first and appends the family's shared ones after them. The product counts it
 * records let the callbacks turn a matrix index into a family-relative one by subtraction. It then
 * files each destination into the column list of its page group.
 */
#include "brim/matrix/Layout.h"

namespace brim::matrix
{
juce::String Layout::blankReasonOf (int source, int destination) const
{
    return blankReason ? blankReason (source, destination) : juce::String();
}

bool Layout::isBlank (int source, int destination) const
{
    // A cell is blank exactly when its reason text is non-empty, so both questions share one
    // callback.
    return blankReason && blankReason (source, destination).isNotEmpty();
}

bool Layout::isDimmed (int source, int destination) const
{
    return dimmed && dimmed (source, destination);
}

std::int64_t Layout::currentDimmingVersion() const
{
    return dimmingVersion ? dimmingVersion() : 0;
}

float Layout::defaultOf (int source, int destination) const
{
    return defaultValue ? defaultValue (source, destination) : 0.0f;
}

int Layout::findSource (const juce::String& id) const
{
    // A linear search; with duplicate ids the first match wins, and −1 means none.
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id == id)
            return static_cast<int> (i);
    return -1;
}

int Layout::findDestination (const juce::String& id) const
{
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (destinations[i].id == id)
            return static_cast<int> (i);
    return -1;
}

namespace family
{
const juce::String& effectsBlankText()
{
    // Built once on first use and then shared, so later calls return the same text without
    // building it again.
    static const juce::String text ("the effects are shared by all notes: only Ext In, the followers, "
                                    "the joystick, the mod wheel and the macros can reach them");
    return text;
}

const juce::String& followerBlankText()
{
    static const juce::String text ("a follower is shared by all notes: only Ext In, the followers, "
                                    "the joystick, the mod wheel and the macros can set its timing");
    return text;
}

Layout makeLayout (std::vector<Source> productSources, std::vector<Destination> productDestinations,
                   const juce::String& productPageName)
{
    Layout layout;
    layout.sources = std::move (productSources);
    layout.destinations = std::move (productDestinations);
    // The counts are taken before the family entries are appended, so they mark where the family
    // ranges begin.
    layout.productSources = static_cast<std::int32_t> (layout.sources.size());
    layout.productDestinations = static_cast<std::int32_t> (layout.destinations.size());

    const auto& familySources = sources();
    const auto& familyDestinations = destinations();
    layout.sources.insert (layout.sources.end(), familySources.begin(), familySources.end());
    layout.destinations.insert (layout.destinations.end(), familyDestinations.begin(), familyDestinations.end());

    layout.pageNames.add (productPageName);
    // The product's page name comes first, followed by the family's page names.
    layout.pageNames.addArray (familyPageNames());

    // Destinations are filed in index order, so each page column lists its destinations in
    // ascending order; a group out of range is skipped once assertions are off.
    for (int d = 0; d < layout.destinationCount(); ++d)
    {
        const auto group = layout.destinations[static_cast<std::size_t> (d)].group;
        jassert (group >= 0 && group < Layout::pageCount);
        if (group >= 0 && group < Layout::pageCount)
            layout.pageColumns[static_cast<std::size_t> (group)].push_back (d);
    }

    // The callbacks keep their own copies of the counts and texts: returning a
    // text only shares it, so the route list may ask from the audio thread.
    const int firstSource = layout.productSources;
    const int firstDestination = layout.productDestinations;

    layout.blankReason = [firstSource, firstDestination,
                          effects = effectsBlankText(), follower = followerBlankText()] (int s, int d)
    {
        // A global source reaches everything; a per-voice one cannot reach
        // what the global router alone computes.
        if (isGlobalSource (s - firstSource))
            return juce::String();

        // The tests below work on family-relative destination indices.
        const int e = d - firstDestination;
        if (e >= effectDestination)
            return effects;
        if (e >= followerTimeDestination && e < followerTimeDestination + followerTimeCount)
            return follower;
        return juce::String();
    };

    layout.defaultValue = [firstSource, firstDestination] (int s, int d)
    {
        // The default is 1 only for the envelope or velocity source routed to the level
        // destination; every other cell starts at 0.
        const int f = s - firstSource;
        const bool toLevel = d - firstDestination == levelDestination;
        return toLevel && (f == envelopeSource || f == velocitySource) ? 1.0f : 0.0f;
    };

    return layout;
}
}
}
