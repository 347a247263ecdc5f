#pragma once

#include "ui/EditorShell.h"
#include "ui/Palette.h"

#include <functional>

class OrvaneProcessor;

// The instrument's editor: the kit's editor frame configured for Orvane, with
// its vintage character, the kit's look switches and a factory for the one
// panel. It adds no members; the frame deletes the panel first.
class OrvaneEditor : public ui::EditorShell
{
public:
    explicit OrvaneEditor (OrvaneProcessor& owner);

    // The product's vintage look, applied on top of the vintage theme: navy
    // cabinet, ruled headings, screen-style displays. Captures nothing.
    static std::function<void (ui::Palette&)> withVintageCharacter (OrvaneProcessor& processor);

    // The product name: the settings file and the window carry it.
    static constexpr const char* applicationName = "Orvane QN-5";
};
