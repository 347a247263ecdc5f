// The process-wide list of built-in tables, computed once from the recipes.
#include "brim/wavetable/BuiltinTables.h"
#include "brim/wavetable/BuiltinRecipes.h"

#include <atomic>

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

    std::vector<Wavetable> tables;
    tables.reserve (builtinTableCount);
    for (const auto& recipe : detail::builtinRecipes())
    {
        switch (recipe.assembly)
        {
            case detail::Assembly::plain:
                tables.push_back (detail::makeTable (recipe.name, recipe.spectra (recipe.frames)));
                break;
            case detail::Assembly::bank:
                tables.push_back (detail::makeBankTable (recipe.name, recipe.spectra (recipe.frames)));
                break;
            case detail::Assembly::user:
                tables.push_back (detail::makeTable (recipe.name, recipe.spectra (recipe.frames)));
                tables.back().family = "User";
                break;
            case detail::Assembly::organ:
                tables.push_back (detail::makeOrganTable (recipe.name, recipe.registrations (recipe.frames)));
                break;
        }
        jassert (tables.back().frames == recipe.frames);

        const auto index = tables.size() - 1;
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
