/*
 * Builds the matrix page around a PinMatrix board. The nested Model adapts the pin state and the
 * shared view state to the board. It turns a column of the page in view into a destination index,
 * and sends every read and write to the set the view state marks as edited. It caches nothing, so
 * the board's polling sees changes at once. Tabs, edit keys and copy keys write the view state or
 * the pins, then tell the board: modelChanged when the columns change, a repaint when only values
 * do. Finished pin edits and copies reach the owner through onChanged.
 */
#include "ui/matrix/MatrixPanel.h"

#include "brim/files/Utf8.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <algorithm>

namespace ui
{
namespace
{
using Set = brim::matrix::PinState::Set;

const juce::String generalHint = brim::files::Utf8Literal (
    "Click a hole to insert a pin \xc2\xb7 drag to set depth (Shift = fine) \xc2\xb7 double-click to remove \xc2\xb7 "
    "right-click for more \xc2\xb7 red ring = negative");
const juce::String dot = brim::files::Utf8Literal (" \xc2\xb7 B ");

struct KeyRow
{
    brim::files::Utf8Literal text;
    const char* tooltip;
};

const KeyRow editARow { "A", "Edit pin set A (Morph at 0 plays A)" };
const KeyRow editBRow { "B", "Edit pin set B (Morph at 1 plays B)" };
const KeyRow copyAToBRow { "A \xe2\x86\x92 B", "Copy every pin of set A into set B" };
const KeyRow copyBToARow { "B \xe2\x86\x92 A", "Copy every pin of set B into set A" };
const char* const morphTooltip = "Morph between pin sets A and B: every depth slides from its A value to its B value";

constexpr int topStrip = 50;
constexpr int morphWidth = 64;
constexpr int buttonGap = 16;
constexpr int keyHeight = 26;
constexpr int copyWidth = 64;
constexpr int editWidth = 34;
constexpr int tabsLeft = 84;
constexpr int tabSlot = 128;

void applyKey (juce::TextButton& button, const KeyRow& row)
{
    button.setButtonText (row.text);
    button.setTooltip (row.tooltip);
}

// A depth with its sign: "+" above 0, a negative value carries its own "-".
juce::String signedDepth (float value)
{
    // juce::String (value, 2) gives two decimals: 0.5 becomes "+0.50", -0.25 stays "-0.25", and 0
    // is "0.00" with no sign.
    return (value > 0.0f ? "+" : "") + juce::String (value, 2);
}

// A rectangle `width` wide ending at `right`, never wider than what is left
// of 0.
juce::Rectangle<int> endingAt (int right, int width, int y, int height)
{
    // With right 30 and width 64 this gives x 0 and width 30; a negative right gives a zero-width
    // rectangle at 0.
    const auto r = std::max (right, 0);
    const auto w = std::min (r, width);
    return { r - w, y, w, height };
}
}

//==============================================================================
MatrixPanel::Model::Model (brim::matrix::PinState& p, ViewState& v) : pins (p), view (v) {}

int MatrixPanel::Model::page() const
{
    // Clamped on every read, so a stored page outside the layout's range still names a real page.
    return std::clamp (view.page, 0, brim::matrix::Layout::pageCount - 1);
}

int MatrixPanel::Model::destinationOf (int column) const
{
    const auto& columns = layout().pageColumns[static_cast<size_t> (page())];
    // Columns outside the page's list give -1, which is then passed as it is to the layout and pin
    // state calls below.
    return column >= 0 && column < static_cast<int> (columns.size()) ? columns[static_cast<size_t> (column)] : -1;
}

Set MatrixPanel::Model::editedSet() const
{
    return view.editB ? Set::B : Set::A;
}

int MatrixPanel::Model::getNumRows() const
{
    return layout().sourceCount();
}

int MatrixPanel::Model::getNumColumns() const
{
    return static_cast<int> (layout().pageColumns[static_cast<size_t> (page())].size());
}

juce::String MatrixPanel::Model::getRowName (int row) const
{
    return layout().sources[static_cast<size_t> (row)].name;
}

juce::Colour MatrixPanel::Model::getRowColour (int row) const
{
    return kindColour (getRowSection (row));
}

int MatrixPanel::Model::getRowSection (int row) const
{
    return layout().sources[static_cast<size_t> (row)].kind;
}

juce::String MatrixPanel::Model::getColumnName (int column) const
{
    const auto d = destinationOf (column);
    return d < 0 ? juce::String() : layout().destinations[static_cast<size_t> (d)].shortName;
}

juce::String MatrixPanel::Model::getColumnGroup (int column) const
{
    const auto d = destinationOf (column);
    return d < 0 ? juce::String() : layout().destinations[static_cast<size_t> (d)].section;
}

juce::String MatrixPanel::Model::getColumnTitle (int column) const
{
    const auto d = destinationOf (column);
    return d < 0 ? juce::String() : layout().destinations[static_cast<size_t> (d)].name;
}

juce::Colour MatrixPanel::Model::getColumnGroupColour (int) const
{
    return pageColour (page());
}

bool MatrixPanel::Model::hasHole (int row, int column) const
{
    // A cell has a hole exactly when the layout gives no blank reason for it.
    return layout().blankReasonOf (row, destinationOf (column)).isEmpty();
}

float MatrixPanel::Model::getHoleValue (int row, int column) const
{
    return pins.cell (editedSet(), row, destinationOf (column));
}

void MatrixPanel::Model::setHoleValue (int row, int column, float value)
{
    // The pin state clamps, keeps blank cells at 0 and moves the version on.
    pins.setCell (editedSet(), row, destinationOf (column), value);
}

float MatrixPanel::Model::getHoleDefault (int row, int column) const
{
    return layout().defaultOf (row, destinationOf (column));
}

juce::Range<float> MatrixPanel::Model::getHoleRange (int, int) const
{
    return { -1.0f, 1.0f };
}

void MatrixPanel::Model::beginHoleGesture (int, int) {}

// Only the end of a gesture is reported, so a drag notifies the owner once, on release, not on
// every step.
void MatrixPanel::Model::endHoleGesture (int, int)
{
    if (onEdited)
        onEdited();
}

bool MatrixPanel::Model::isDimmed (int row, int column) const
{
    return layout().isDimmed (row, destinationOf (column));
}

juce::String MatrixPanel::Model::getNote (int row, int column) const
{
    if (! hasHole (row, column))
        return {};

    const auto d = destinationOf (column);
    const auto a = pins.cell (Set::A, row, d);
    const auto b = pins.cell (Set::B, row, d);
    // A cell empty in both sets has no note; otherwise both depths are given, such as A +0.50 and
    // B -0.25 with the separator between them.
    if (a == 0.0f && b == 0.0f)
        return {};

    return "A " + signedDepth (a) + dot + signedDepth (b);
}

juce::String MatrixPanel::Model::getBlankedReason (int row, int column) const
{
    return layout().blankReasonOf (row, destinationOf (column));
}

std::uint64_t MatrixPanel::Model::getAppearanceKey() const
{
    const auto dimming = static_cast<std::uint64_t> (layout().currentDimmingVersion());
    // Packs everything that changes the board's look. Bit 0 is the edited set, bit 1 the dark
    // palette, page times 4 starts at bit 2 and the dimming version at bit 4. Dimming 3, page 2,
    // dark palette and editing B give 48 + 8 = 56, then | 2 | 1 = 59. The board repaints whole
    // whenever this number changes.
    return ((dimming << 4) + static_cast<std::uint64_t> (page() * 4)) | (palette().dark ? 2u : 0u)
           | (view.editB ? 1u : 0u);
}

//==============================================================================
MatrixPanel::MatrixPanel (brim::matrix::PinState& p, ViewState& v, juce::AudioProcessorValueTreeState& parameters,
                          const juce::String& morphParameterId)
    : pins (p),
      view (v),
      model (std::make_unique<Model> (p, v)),
      morph (parameters, morphParameterId, "Morph", morphTooltip)
{
    // onChanged is read when the gesture ends, not captured here, so the owner may assign it after
    // construction.
    model->onEdited = [this]
    {
        if (onChanged)
            onChanged();
    };

    board.setModel (model.get());
    board.setRowLabelWidth (rowLabelWidth);
    addAndMakeVisible (board);

    const auto& names = pins.layout->pageNames;
    for (int i = 0; i < static_cast<int> (pageTabs.size()); ++i)
    {
        auto& tab = pageTabs[static_cast<size_t> (i)];
        // Tabs past the layout's page names get no text.
        tab.setButtonText (i < names.size() ? names[i] : juce::String());
        tab.setClickingTogglesState (true);
        tab.setRadioGroupId (tabGroup);
        tab.onClick = [this, i, &tab]
        {
            // Acts only when this tab ends up down, so a click that leaves it up selects nothing.
            if (tab.getToggleState())
                selectPage (i);
        };
        addAndMakeVisible (tab);
    }

    applyKey (editA, editARow);
    applyKey (editB, editBRow);
    // The edit keys form a radio pair; the one pressed down decides whether set B is edited.
    for (auto* key : { &editA, &editB })
    {
        key->setClickingTogglesState (true);
        key->setRadioGroupId (editGroup);
        key->onClick = [this, key]
        {
            if (key->getToggleState())
                selectSet (key == &editB);
        };
        addAndMakeVisible (*key);
    }

    applyKey (copyAToB, copyAToBRow);
    applyKey (copyBToA, copyBToARow);
    copyAToB.onClick = [this] { copy (Set::A, Set::B); };
    copyBToA.onClick = [this] { copy (Set::B, Set::A); };
    addAndMakeVisible (copyAToB);
    addAndMakeVisible (copyBToA);

    // The knob's value box and slider text box are turned off, then the knob is laid out again so
    // the change holds before its first bounds arrive.
    morph.showValueBox = false;
    morph.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 14);
    morph.resized();
    addAndMakeVisible (morph);

    // The view state may hold any page, so it is clamped before it indexes the tabs.
    // dontSendNotification keeps the restored toggles from running the click handlers. The board
    // picks up the page's columns before the hints and the repaint.
    view.page = std::clamp (view.page, 0, brim::matrix::Layout::pageCount - 1);
    pageTabs[static_cast<size_t> (view.page)].setToggleState (true, juce::dontSendNotification);
    board.modelChanged();
    updateHints();
    (view.editB ? editB : editA).setToggleState (true, juce::dontSendNotification);
    board.repaint();
}

MatrixPanel::~MatrixPanel()
{
    // The board polls its model; it must let go of it before the model goes.
    board.setModel (nullptr);
}

void MatrixPanel::selectPage (int page)
{
    view.page = page;
    // A new page changes the columns, so the board must hear modelChanged, which drops its hover
    // and drag cells and lays it out again.
    pageTabs[static_cast<size_t> (page)].setToggleState (true, juce::dontSendNotification);
    board.modelChanged();
    updateHints();
}

void MatrixPanel::selectSet (bool b)
{
    view.editB = b;
    (b ? editB : editA).setToggleState (true, juce::dontSendNotification);
    // Switching sets changes only the values shown, so a repaint is enough; the board's appearance
    // key also changes with it.
    board.repaint();
}

void MatrixPanel::copy (Set from, Set to)
{
    // A copy is not a board gesture, so the owner is notified here instead of through the model.
    pins.copySet (from, to);
    board.repaint();
    if (onChanged)
        onChanged();
}

void MatrixPanel::updateHints()
{
    juce::StringArray lines { generalHint };
    // pageHints may be shorter than the page count or hold empty lines; those pages show only the
    // general hint.
    if (view.page >= 0 && view.page < pageHints.size() && pageHints[view.page].isNotEmpty())
        lines.add (pageHints[view.page]);
    board.setHints (lines);
}

juce::Colour MatrixPanel::pageColour (int page)
{
    const auto& p = palette();
    // Pages beyond 3 all take the last colour.
    switch (std::clamp (page, 0, 3))
    {
        case 0: return p.orange;
        case 1: return p.blue;
        case 2: return p.violet;
        default: return p.green;
    }
}

juce::Colour MatrixPanel::kindColour (int kind)
{
    const auto& p = palette();
    switch (kind)
    {
        case 0: return p.orange;
        case 1: return p.blue;
        case 2: return p.violet;
        case 3: return p.cyan;
        case 4: return p.pink;
        // Any kind outside 0 to 4 takes the text colour.
        default: return p.text;
    }
}

void MatrixPanel::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto vintage = themeInUse == ThemeName::vintage;

    g.setColour (p.text);
    g.setFont (fonts::engraved (15.0f, true));
    g.drawText ("MATRIX", juce::Rectangle<int> (0, 0, std::min (getWidth(), 80), std::min (getHeight(), topStrip)),
                juce::Justification::centredLeft, false);

    g.setColour (p.textDim);
    g.setFont (fonts::engraved (vintage ? 13.0f : 12.0f, false));
    // The EDIT and COPY labels are placed from the key bounds set in resized, in the space it
    // leaves left of editA and copyAToB, so they follow the keys when the panel is resized.
    g.drawText ("EDIT", juce::Rectangle<int> (editA.getX() - 44, editA.getY(), 40, editA.getHeight()),
                juce::Justification::centredRight, false);
    g.drawText ("COPY", juce::Rectangle<int> (copyAToB.getX() - 50, copyAToB.getY(), 46, copyAToB.getHeight()),
                juce::Justification::centredRight, false);

    if (p.ruledHeaders)
    {
        g.setColour (p.text.withAlpha (static_cast<juce::uint8> (0xe6)));
        // A one-pixel rule near the foot of the top strip, stopping 8 px short of the morph knob.
        g.fillRect (juce::Rectangle<int> (0, 47, std::max (morph.getX() - 8, 0), 1));
    }
}

void MatrixPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto top = std::min (h, topStrip);
    const auto k = std::min (w, morphWidth);

    // The board takes everything under the top strip; the morph knob takes the strip's right end.
    board.setBounds (0, top, w, h - top);
    morph.setBounds (w - k, 0, k, top);

    const auto right = std::max (w - k - buttonGap, 0);
    const auto y = (top - keyHeight) / 2;
    // Keys are laid out right to left from right. With a width of 800, the knob starts at 736 and
    // right is 720, with keys at y 12. copyBToA spans 656 to 720 and copyAToB 588 to 652. editB
    // ends at 518, leaving 70 px for the COPY label, and editA ends 4 px before editB.
    copyBToA.setBounds (endingAt (right, copyWidth, y, keyHeight));
    copyAToB.setBounds (endingAt (copyBToA.getX() - 4, copyWidth, y, keyHeight));
    editB.setBounds (endingAt (copyAToB.getX() - 70, editWidth, y, keyHeight));
    editA.setBounds (endingAt (editB.getX() - 4, editWidth, y, keyHeight));

    auto x = std::min (tabsLeft, right);
    for (auto& tab : pageTabs)
    {
        // Each tab gets a slot of up to 128 px, 6 of them left as a gap, and no slot passes right.
        // With right at 300, tabs start at 84 and 212, the second only 82 px wide, and later tabs
        // are 0 px wide.
        const auto slot = std::clamp (right - x, 0, tabSlot);
        tab.setBounds (x, y, std::max (slot - 6, 0), keyHeight);
        x += slot;
    }
}
}
