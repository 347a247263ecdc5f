// The process-wide list of built-in tables, computed once from the recipes.
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/BuiltinRecipes.h"
#include "brim/wavetable/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

namespace brim::wavetable
{
namespace
{
std::atomic<int> buildsSoFar { 0 };
}

namespace detail
{
std::vector<Wavetable> buildTables()
{
    ++buildsSoFar;

    // Families of tables 0 to 31 follow their position, eight tables a family.
    static const char* const familiesByPosition[] { "Classic", "Analogue", "FM Chip", "Digital" };

    const auto& recipes = detail::builtinRecipes();
    auto buildOne = [&recipes] (std::size_t index)
    {
        const auto& recipe = recipes[index];
        switch (recipe.assembly)
        {
            case detail::Assembly::plain:
                return detail::makeTable (recipe.name, recipe.spectra (recipe.frames));
            case detail::Assembly::bank:
                return detail::makeBankTable (recipe.name, recipe.spectra (recipe.frames), detail::bankStarts (recipe.name));
            case detail::Assembly::user:
            {
                auto table = detail::makeTable (recipe.name, recipe.spectra (recipe.frames));
                table.family = "User";
                return table;
            }
            case detail::Assembly::organ:
                break;
        }
        // The organ assembler: the one case left.
        return detail::makeOrganTable (recipe.name, recipe.registrations (recipe.frames));
    };

    // The tables are independent: they are built side by side over the
    // machine's cores, the ones with the most frames first so that no core is
    // left with a long one at the end, and put in index order afterwards.
    std::vector<std::size_t> order (recipes.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&recipes] (std::size_t a, std::size_t b)
    {
        return recipes[a].frames > recipes[b].frames;
    });

    // The transforms are planned on first use, one plan at a time. The two
    // that every table needs are made first, by the task that the first
    // thread takes, while the others sample their shapes.
    std::vector<std::optional<Wavetable>> built (recipes.size());
    detail::parallelFor (static_cast<int> (order.size()) + 1, [&] (int i)
    {
        if (i == 0)
        {
            detail::planTableTransforms();
            return;
        }
        const auto index = order[static_cast<std::size_t> (i - 1)];
        built[index].emplace (buildOne (index));
    });

    std::vector<Wavetable> tables;
    tables.reserve (builtinTableCount);
    for (std::size_t index = 0; index < built.size(); ++index)
    {
        tables.push_back (std::move (*built[index]));
        jassert (tables.back().frames == recipes[index].frames);
        if (index < 32)
            tables.back().family = familiesByPosition[index / 8];
    }
    return tables;
}
}

const std::vector<Wavetable>& getWavetables()
{
    // A function-local static: the first caller builds, concurrent callers
    // wait, and a build that throws leaves the list unbuilt for the next call.
    static const std::vector<Wavetable> tables = detail::buildTables();
    return tables;
}

juce::StringArray getWavetableNames()
{
    juce::StringArray names;
    for (const auto& table : getWavetables())
        names.add (table.name);
    return names;
}

const std::vector<WavetableSection>& getWavetableSections()
{
    static const std::vector<WavetableSection> sections = []
    {
        std::vector<WavetableSection> runs;
        const auto& tables = getWavetables();
        for (int i = 0; i < static_cast<int> (tables.size()); ++i)
        {
            const auto& family = tables[static_cast<std::size_t> (i)].family;
            if (runs.empty() || runs.back().name != family)
                runs.push_back ({ family, i, 0 });
            ++runs.back().count;
        }
        return runs;
    }();
    return sections;
}

const std::vector<OrganFootage>& getOrganFootages()
{
    static const std::vector<OrganFootage> footages {
        { "16'", 1 }, { "5 1/3'", 3 }, { "8'", 2 }, { "4'", 4 }, { "2 2/3'", 6 },
        { "2'", 8 }, { "1 3/5'", 10 }, { "1 1/3'", 12 }, { "1'", 16 },
    };
    return footages;
}

namespace detail
{
int buildCount() noexcept
{
    return buildsSoFar.load();
}
}
}
