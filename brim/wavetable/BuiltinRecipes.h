#pragma once

#include "brim/wavetable/TableGenerators.h"

#include <array>
#include <span>

// The sound design of the built-in tables: one row per table, in index order.
namespace brim::wavetable::detail
{
enum class Assembly
{
    plain,  // makeTable: unaligned, each frame at peak 1
    bank,   // makeBankTable: each frame aligned on its own, matched in loudness at C4
    organ,  // makeOrganTable: one alignment for all frames, matched an octave lower
    user    // the user placeholder: one plain frame, family "User"
};

struct TableRecipe
{
    const char* name;
    int frames;
    Assembly assembly;
    SpectrumList (*spectra) (int frames);                        // plain, bank and user
    std::vector<RegistrationMap> (*registrations) (int frames);  // organ
};

const std::array<TableRecipe, 39>& builtinRecipes();

// Where each frame of a bank table starts, as its upward zero crossing was
// found on JUCE's transform; empty for a table of another assembly. A crossing
// in a near-flat stretch of a cycle moves by far more than a transform's last
// bits, so a start found again on another transform could turn the table's
// phase: the starts are kept, and a test finds them again.
std::span<const double> bankStarts (const char* tableName);
}
