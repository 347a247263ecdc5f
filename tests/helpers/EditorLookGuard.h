#pragma once

#include "ui/EndCheeks.h"
#include "ui/PanelLookAndFeel.h"

#include "helpers/ThemeGuard.h"

#include <utility>

namespace testing_helpers
{
// Opening the instrument's editor sets process-wide looks for good: the
// theme and palette with the vintage hook, the help switch, the vintage
// knob caps, the menu headings and the cheeks' wood. Construct one before
// opening an editor in a test; it puts all of them back when it ends.
class EditorLookGuard
{
public:
    EditorLookGuard() = default;

    ~EditorLookGuard()
    {
        ui::vintageKnob = knobs;
        ui::familyMenuHeadingsEverywhere() = headings;
        ui::EndCheeks::setWood (wood.first, wood.second);
    }

    EditorLookGuard (const EditorLookGuard&) = delete;
    EditorLookGuard& operator= (const EditorLookGuard&) = delete;

private:
    ThemeGuard theme;
    bool knobs = ui::vintageKnob;
    bool headings = ui::familyMenuHeadingsEverywhere();
    std::pair<const void*, size_t> wood { ui::EndCheeks::wood().data, ui::EndCheeks::wood().size };
};
}
