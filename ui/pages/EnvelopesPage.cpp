/*
 * Builds the envelopes page: four columns, one per envelope, whose parameters are named "env",
 * then the 1-based number, then a key. Each column owns mode and sync menus, an editable shape
 * display fed by lambdas that read the tree, the tempo and the telemetry, loop and trigger
 * controls, and ten knobs placed on a grid. Stage-time knobs also get a note-length menu. update()
 * reads the raw mode and sync values: while synced, each stage knob gives way to its menu, and
 * stages the mode does not use are greyed. resized() splits the width into equal columns and
 * stacks the menus, display and knob grid in each.
 */
#include "ui/pages/EnvelopesPage.h"

#include "ui/DrawingHelpers.h"
#include "ui/EnvelopeShapes.h"
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include "brim/envelope/EnvelopeParameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ui
{
namespace
{
// The ten knobs of a column: parameter key, caption, grid cell and the index
// of the stage's note-length parameter in brim::envelope::syncStageIds (-1:
// the knob is no stage time and has no menu).
struct EnvKnob
{
    const char* key;
    const char* caption;
    int column;
    int row;
    int syncStage;
};

// A 4 by 3 grid. The third row fills only cells 0 and 1, and resized() puts loop and trigger in
// the other two.
constexpr EnvKnob envKnobs[EnvelopesPage::knobCount] {
    { "delay", "Delay", 0, 0, 0 },
    { "attack", "Attack", 1, 0, 1 },
    { "hold", "Hold/On", 2, 0, 2 },
    { "decay", "Decay", 3, 0, 3 },
    { "sustain", "Sustain", 0, 1, -1 },
    { "release", "Release", 1, 1, 4 },
    { "off", "Off", 2, 1, 5 },
    { "level", "Level", 3, 1, -1 },
    { "attackCurve", "A Curve", 0, 2, -1 },
    { "curve", "D/R Curve", 1, 2, -1 },
};

// The stages each mode uses: AD, ASR, ADSR, AHDSR, DADSR, Trapezoid. Keys
// not listed are used by every mode.
struct StageUse
{
    const char* key;
    std::array<bool, 6> modes;
};

// Looked up by key: "hold" is used only by AHDSR (mode 3) and Trapezoid (mode 5).
constexpr StageUse stageUses[] {
    { "delay",   { false, false, false, false, true,  false } },
    { "hold",    { false, false, false, true,  false, true  } },
    { "decay",   { true,  false, true,  true,  true,  true  } },
    { "sustain", { false, false, true,  true,  true,  false } },
    { "release", { false, true,  true,  true,  true,  false } },
    { "off",     { false, false, false, false, false, true  } },
};

// The last mode index; stageEnabled() clamps to it, and loop and trigger are greyed below it.
constexpr int trapezoid = 5;

// Stage-time knobs fall through to the last, shared tooltip.
juce::String knobTooltip (const juce::String& key)
{
    if (key == "sustain")
        return "Level while the key is held";
    if (key == "level")
        return "The envelope's output level (Level on the matrix scales it per note)";
    if (key == "curve")
        return "Decay and release shape: 0% = straight, higher = exponential (fast drop, long tail)";
    if (key == "attackCurve")
        return "Attack shape: left = exponential (slow start), centre = linear, right = logarithmic (fast start). "
               "You can also drag the diamond on the attack in the display";
    if (key == "hold")
        return "Hold (AHDSR), or the time at the top (Trapezoid: On)";
    if (key == "off")
        return "Trapezoid: the time at zero before it goes round again";
    return "Stage time (Shift-drag for fine; click the readout to type a value)";
}

// Turns a 0-based column into the 1-based parameter name, e.g. index 0 with "attack" gives
// "env1attack".
juce::String idOf (int index, const juce::String& key)
{
    return "env" + juce::String (index + 1) + key;
}

// A choice's mode from its raw value: the integer part, NaN as AD.
int modeOf (const std::atomic<float>* value)
{
    const float v = value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    // The negated test catches NaN as well as zero and negatives. The cap at 1e6 keeps the cast
    // defined, and 2.7 truncates to 2 (ADSR).
    if (! (v > 0.0f))
        return 0;
    return static_cast<int> (std::min (v, 1.0e6f));
}

// A missing parameter, or a value at or below 0.5, counts as free time.
bool syncedOf (const std::atomic<float>* value)
{
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}

juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}
} // namespace

//==============================================================================
EnvelopesPage::Column::Column (juce::AudioProcessorValueTreeState& tree, int columnIndex,
                               const brim::envelope::Telemetry& telemetry, std::function<double()> tempo)
    : index (columnIndex),
      mode (tree, idOf (columnIndex, "mode"), brim::envelope::modeNames(), "Envelope shape"),
      sync (tree, idOf (columnIndex, "sync"), brim::envelope::syncNames(),
            "Stage times in seconds, or as note lengths at the tempo"),
      loop (tree, idOf (columnIndex, "loop"), "Loop", palette().violet,
            "Trapezoid: repeat attack, on, decay, off while the key is held"),
      trigger (tree, idOf (columnIndex, "trigger"), brim::envelope::triggerNames(),
               "Trapezoid: Key restarts with every note; Free runs all the time and every note joins it where it is")
{
    display.setLineColour (palette().violet);
    display.setShowStageNames (true);
    display.setEditable (true);
    // The display takes clicks for its handles; its children do not.
    display.setInterceptsMouseClicks (true, false);
    display.layOut();
    display.repaint();
    display.setTooltip ("Drag the handles: stage ends sideways for their times, the sustain up / down, a diamond "
                        "up / down to bend the attack (Shift = fine, double-click = default)");

    // One darkened violet skirt shared by all ten knobs.
    const auto skirt = darkenedBy (palette().violet, 0.45f);
    for (const auto& row : envKnobs)
    {
        auto knob = std::make_unique<LabelledKnob> (tree, idOf (index, row.key), row.caption, knobTooltip (row.key));
        setSkirtColour (knob->knob, skirt);
        knob->knob.repaint();
        knobs.push_back (std::move (knob));

        // divisions runs parallel to knobs, with null for knobs that are not stage times, so the
        // same index k works in update() and resized(). "release" uses syncStageIds[4].
        if (row.syncStage >= 0)
            divisions.push_back (std::make_unique<AttachedChoice> (
                tree, idOf (index, brim::envelope::syncStageIds[row.syncStage]), brim::envelope::divisionNames(),
                "Note length"));
        else
            divisions.push_back (nullptr);
    }

    // Captures the tree by reference and the tempo function by copy; it draws at 120 when there is
    // no tempo function.
    display.shapeSource = [&tree, n = index, tempo]
    {
        return envelopeShapes::modulationEnvelope (tree, n, tempo ? tempo() : 120.0);
    };
    // Holds the telemetry by reference, so the telemetry must outlive the column.
    display.playheadSource = [&telemetry, n = index] { return envelopeShapes::playheadOf (telemetry, n); };

    // Cached once for update(); they may be null, which modeOf() and syncedOf() handle.
    modeValue = tree.getRawParameterValue (idOf (index, "mode"));
    syncValue = tree.getRawParameterValue (idOf (index, "sync"));
}

//==============================================================================
EnvelopesPage::EnvelopesPage (juce::AudioProcessorValueTreeState& tree, const brim::envelope::Telemetry& telemetry,
                              std::function<double()> tempo)
    : FamilyPage (tree)
{
    // Four columns, env1 to env4.
    for (int i = 0; i < 4; ++i)
    {
        columns.push_back (std::make_unique<Column> (tree, i, telemetry, tempo));
        auto& c = *columns.back();

        for (juce::Component* child : { (juce::Component*) &c.mode, (juce::Component*) &c.sync,
                                        (juce::Component*) &c.display, (juce::Component*) &c.loop,
                                        (juce::Component*) &c.trigger })
            addAndMakeVisible (child);
        for (auto& knob : c.knobs)
            addAndMakeVisible (*knob);
        for (auto& menu : c.divisions)
            if (menu != nullptr)
                addAndMakeVisible (*menu);
    }
}

const char* EnvelopesPage::knobKey (int k)
{
    // Clamps k into the table, so any index yields some key.
    return envKnobs[juce::jlimit (0, knobCount - 1, k)].key;
}

// Keys missing from stageUses are enabled in every mode; the mode is clamped to 0 to 5. For k = 4
// ("sustain") in AD (mode 0) the result is false.
bool EnvelopesPage::stageEnabled (int k, int mode)
{
    const juce::String key = knobKey (k);
    const auto m = static_cast<std::size_t> (juce::jlimit (0, trapezoid, mode));
    for (const auto& use : stageUses)
        if (key == use.key)
            return use.modes[m];
    return true;
}

void EnvelopesPage::showInstruction (const juce::String& text)
{
    // Under the vintage theme the displays stop showing stage times while an instruction is up.
    if (themeInUse == ThemeName::vintage)
    {
        for (auto& c : columns)
        {
            c->display.setShowStageTimes (false);
            c->display.layOut();
        }
    }

    styleHelp (help, text);
    help.setJustificationType (juce::Justification::centredLeft);
    help.setVisible (true);
    addAndMakeVisible (help);
    help.setVisible (helpWanted (help.getText()));
    // resized() reserves the help strip only while the help text is non-empty, so the layout must
    // be redone.
    resized();
}

void EnvelopesPage::update()
{
    help.setVisible (helpWanted (help.getText()));

    for (auto& c : columns)
    {
        const bool synced = syncedOf (c->syncValue);
        const int m = modeOf (c->modeValue);

        for (int k = 0; k < knobCount; ++k)
        {
            auto& knob = *c->knobs[(std::size_t) k];
            auto* menu = c->divisions[(std::size_t) k].get();
            // A knob without a menu stays shown even while synced.
            const bool asMenu = synced && menu != nullptr;

            knob.setVisible (! asMenu);
            if (menu != nullptr)
                menu->setVisible (asMenu);

            // Greys the knob and its menu alike, so whichever one is shown reflects the mode.
            const bool greyed = ! stageEnabled (k, m);
            setGreyed (knob, greyed);
            if (menu != nullptr)
                setGreyed (*menu, greyed);
        }

        // Loop and trigger apply only to Trapezoid.
        setGreyed (c->loop, m < trapezoid);
        setGreyed (c->trigger, m < trapezoid);
    }
}

void EnvelopesPage::resized()
{
    const int W = getWidth();
    int H = getHeight();

    if (help.getText().isNotEmpty())
    {
        const int h = std::min (H, 22);
        help.setBounds (box (10, H - h, W - 20, h));
        H -= h;
    }

    const int n = static_cast<int> (columns.size());
    // Equal columns with 10 px gaps: at W = 1000, c = 242 and the columns start at 0, 252, 504 and
    // 756.
    const int c = n > 0 ? std::max ((W - 10 * (n - 1)) / n, 0) : 0;

    columnAreas.clear();
    for (int k = 0; k < n; ++k)
        columnAreas.push_back (box (k * (c + 10), 0, c, H));

    for (int k = 0; k < n; ++k)
    {
        auto& col = *columns[(std::size_t) k];
        const auto area = columnAreas[(std::size_t) k];
        const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

        // u and v are the inner size inside 6 px margins; t reserves up to 26 px for the header,
        // and the menus start below it with height r.
        const int u = std::max (w - 12, 0);
        const int v = std::max (h - 12, 0);
        const int x0 = x + 6;
        const int t = std::min (v, 26);
        const int y1 = y + t + 6;
        const int r = std::min (v - t, 22);

        // Mode takes three fifths of the width and sync the rest after a gap of up to 4 px: at u =
        // 230 that is 138, 4 and 88.
        const int modeWidth = u * 3 / 5;
        const int g = std::min (u - modeWidth, 4);
        col.mode.setBounds (box (x0, y1, modeWidth, r));
        col.sync.setBounds (box (x0 + modeWidth + g, y1, u - modeWidth - g, r));

        // The display takes what is left below the menus first (80 px, or a
        // third of a tall column up to 130 px); the knob grid gets the rest.
        const int a = v - t - r;
        const int gap = std::min (a, 6);
        const int below = a - gap;
        // E.g. below = 200 gives 80, and below = 300 gives 100.
        int d = below < 240 ? 80 : std::min (below / 3, 130);
        d = std::min (d, below);
        const int displayTop = y1 + r + gap;
        col.display.setBounds (box (x0, displayTop, u, d));

        const int rest = below - d;
        const int gap2 = std::min (rest, 6);
        const int gridTop = displayTop + d + gap2;
        const int gridHeight = rest - gap2;
        // Four cell columns of q and three cell rows of p.
        const int q = u / 4;
        const int p = gridHeight / 3;

        for (int j = 0; j < knobCount; ++j)
        {
            const auto& row = envKnobs[j];
            col.knobs[(std::size_t) j]->setBounds (box (x0 + row.column * q, gridTop + row.row * p, q, p));
            if (auto* menu = col.divisions[(std::size_t) j].get())
                menu->setBounds (box (x + 9 + row.column * q, gridTop + row.row * p + (std::max (p, 16) - 38) / 2 + 16,
                                      q - 6, 22));
        }

        // Loop and trigger share the two free cells of the third row, the
        // pair (24 + 6 + 22 px) centred in it.
        const int ux = x0 + 2 * q, uy = gridTop + 2 * p;
        // Spans both free cells less 8 px.
        const int s = std::max (2 * q - 8, 0);
        const int ty = uy + (std::max (p, 0) - 52) / 2;
        col.loop.setBounds (box (ux + 4, ty, s, 24));
        col.trigger.setBounds (box (ux + 4, ty + 30, s, 22));
    }
}

// Header plates are 20 px tall and read "ENV 1" to "ENV 4", drawn at the areas from the last
// resized().
void EnvelopesPage::paint (juce::Graphics& g)
{
    for (std::size_t k = 0; k < columnAreas.size(); ++k)
    {
        const auto area = columnAreas[k];
        paintColumn (g, area);
        const juce::Rectangle<float> plate ((float) area.getX() + 6.0f, (float) area.getY() + 6.0f,
                                            (float) std::max (area.getWidth() - 12, 0), 20.0f);
        drawHeaderPlate (g, plate, "ENV " + juce::String ((int) k + 1), palette().violet);
    }
}
} // namespace ui
