/*
 * Shows an overlay card with a search box, separate factory and user preset lists, and a row of
 * action buttons. It learns everything through a Source of optional callbacks, and each use checks
 * the callback first. updateFilter is the central step: it splits presets by the search text and
 * isFactory, turns each side into header and preset rows with buildRows, and restores the list
 * selection to the current preset. Clicks, the return key and the buttons go through presetClicked
 * or the Source, then afterAction rebuilds the rows. The collapsed set holds category keys,
 * including otherCategory, that persist while the browser lives.
 */
#include "ui/presets/PresetBrowser.h"

#include "brim/files/Utf8.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <algorithm>

namespace ui
{
// Key of the group that collects presets whose category is not among the listed categories; it can
// be collapsed like any other key.
const juce::String PresetBrowser::otherCategory { "#other" };

namespace
{
constexpr int rowHeight = 24;
constexpr int titleHeight = 22;

const juce::String openArrow = brim::files::Utf8Literal ("\xe2\x96\xbe  ");
const juce::String closedArrow = brim::files::Utf8Literal ("\xe2\x96\xb8  ");
const juce::String middleDot = brim::files::Utf8Literal ("  \xc2\xb7  ");

bool vintage()
{
    return themeInUse == ThemeName::vintage;
}

// Takes `size` off the front of what is left, never more than there is.
int take (int& left, int size)
{
    // Example: 50 left with a size of 80 takes 50 and leaves 0; a negative size takes nothing.
    const auto taken = std::clamp (size, 0, std::max (0, left));
    left -= taken;
    return taken;
}
}

//==============================================================================
void PresetBrowser::SearchBox::setHint (const juce::String& text, juce::Colour colour)
{
    setTextToShowWhenEmpty (text, colour);
    // Kept for painting the hint while the box has focus, where this class draws it itself.
    hintColour = colour;
}

void PresetBrowser::SearchBox::paintOverChildren (juce::Graphics& g)
{
    // The outline, and the hint while the box has no focus.
    juce::TextEditor::paintOverChildren (g);

    // Only the focused, empty case is handled here; other cases are left to the base class.
    if (! hasKeyboardFocus (false) || ! isEmpty())
        return;

    // Where JUCE puts the hint: at the text's indents, across the text area.
    const juce::Rectangle<int> area (getLeftIndent(), getTopIndent(),
                                     getWidth() - getBorder().getLeftAndRight() - getLeftIndent(),
                                     getHeight() - getTopIndent());
    if (area.isEmpty())
        return;

    g.setColour (hintColour);
    g.setFont (getFont());
    g.drawText (getTextToShowWhenEmpty(), area, getJustificationType(), true);
}

//==============================================================================
PresetBrowser::PresetBrowser (Source s)
    : source (std::move (s))
{
    // The lists hold a reference to this browser, which calls back into it; a true flag makes the
    // factory list.
    factoryList = std::make_unique<List> (*this, true);
    userList = std::make_unique<List> (*this, false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*factoryList);
    addAndMakeVisible (*userList);

    search.setHint ("Search presets", palette().screenTextDim);   // the box is a screen in every theme
    search.setFont (fonts::legend (15.0f, false));
    search.onTextChange = [this] { updateFilter(); };
    // Return loads the first preset listed and closes, so typing a filter and pressing Return
    // picks the top match.
    search.onReturnKey = [this] { loadFirstListed(); };
    search.onEscapeKey = [this] { setVisible (false); };
    addAndMakeVisible (search);

    saveButton.onClick = [this]
    {
        if (source.save)
            source.save();
        // The save runs synchronously, so lists and the Save button's state are rebuilt right
        // after it. Save As only opens a dialog, and its result arrives later through refresh().
        afterAction();
    };
    saveAsButton.onClick = [this]
    {
        if (source.saveAs)
            source.saveAs();
    };
    showFolderButton.onClick = [this]
    {
        if (source.reveal)
            source.reveal();
    };
    rescanButton.onClick = [this]
    {
        if (source.refresh)
            source.refresh();
        afterAction();
    };
    closeButton.onClick = [this] { setVisible (false); };

    saveButton.setTooltip ("Overwrite the current user preset with the current sound");
    saveAsButton.setTooltip ("Save the current sound as a new user preset");
    showFolderButton.setTooltip ("Show the user preset folder in Finder");
    rescanButton.setTooltip ("Re-read the user preset folder (after adding or removing files)");
    for (auto* button : { &saveButton, &saveAsButton, &showFolderButton, &rescanButton, &closeButton })
        addAndMakeVisible (*button);

    // Hidden until open() is called.
    setVisible (false);
}

PresetBrowser::~PresetBrowser() = default;

int PresetBrowser::presetCount() const
{
    // A missing callback or a negative count both give 0, which every index check below relies on.
    return source.count ? std::max (0, source.count()) : 0;
}

int PresetBrowser::currentPreset() const
{
    return source.current ? source.current() : -1;
}

void PresetBrowser::updateSaveButton()
{
    // The source is only asked about an index it has.
    const auto current = currentPreset();
    // Enabled only for an in-range preset that isFactory says is a user preset, and never when
    // isFactory is missing.
    saveButton.setEnabled (current >= 0 && current < presetCount() && source.isFactory && ! source.isFactory (current));
}

void PresetBrowser::afterAction()
{
    updateFilter();
    updateSaveButton();
    repaint();
}

void PresetBrowser::open()
{
    const auto current = currentPreset();
    // Expands the group holding the current preset so it is visible; a category key that is not
    // listed opens the Other group instead.
    if (source.category && current >= 0 && current < presetCount())
    {
        const auto key = source.category (current);
        const auto listed = source.categories ? source.categories() : std::vector<Category> {};
        const auto known = std::any_of (listed.begin(), listed.end(), [&key] (const Category& c) { return c.key == key; });
        collapsed.erase (known ? key : otherCategory);
    }

    afterAction();
    setVisible (true);
    toFront (false);
    // Keyboard focus is requested only when the browser is actually on screen; the owner may not
    // have added it yet.
    if (isShowing())
        search.grabKeyboardFocus();
}

void PresetBrowser::refresh()
{
    afterAction();
}

void PresetBrowser::updateFilter()
{
    const auto filter = search.getText().trim();
    std::vector<int> factoryIndexes, userIndexes;
    const auto count = presetCount();
    for (int i = 0; i < count; ++i)
    {
        // Case-insensitive substring match on the name; with a filter but no name callback, every
        // preset is left out.
        if (filter.isNotEmpty() && (! source.name || source.name (i).indexOfIgnoreCase (filter) < 0))
            continue;
        (source.isFactory && source.isFactory (i) ? factoryIndexes : userIndexes).push_back (i);
    }

    const auto categories = source.categories ? source.categories() : std::vector<Category> {};
    const auto current = currentPreset();
    for (auto* list : { factoryList.get(), userList.get() })
    {
        // A non-empty filter forces every group open, so matches are never hidden under a folded
        // header.
        list->rows = buildRows (list->factory ? factoryIndexes : userIndexes, source.category, categories, collapsed, filter.isNotEmpty());
        list->box.updateContent();
        list->repaint();

        const auto found = std::find_if (list->rows.begin(), list->rows.end(),
                                         [current] (const Row& r) { return ! r.header && r.preset == current; });
        // The current preset's row is selected if it is listed; if it is filtered out or folded,
        // nothing is selected.
        if (found != list->rows.end())
            list->box.selectRow ((int) std::distance (list->rows.begin(), found));
        else
            list->box.deselectAllRows();
    }
    repaint();
}

std::vector<PresetBrowser::Row> PresetBrowser::buildRows (const std::vector<int>& presets,
                                                          const std::function<juce::String (int)>& categoryOf,
                                                          const std::vector<Category>& categories,
                                                          const std::set<juce::String>& collapsedKeys, bool forceOpen)
{
    std::vector<Row> rows;
    // Without categories or a categoryOf callback, the list is flat and has no headers.
    if (categories.empty() || ! categoryOf)
    {
        for (auto i : presets)
            rows.push_back ({ false, i, {}, {}, 0, false });
        return rows;
    }

    // Each listed key forms one group, the first time it is listed; a key
    // listed twice would otherwise show its presets twice.
    std::vector<Category> groups;
    std::set<juce::String> keys;
    for (const auto& c : categories)
        if (keys.insert (c.key).second)
            groups.push_back (c);

    std::vector<juce::String> presetKeys;
    // Each preset's key is looked up once here instead of once per group.
    presetKeys.reserve (presets.size());
    for (auto i : presets)
        presetKeys.push_back (categoryOf (i));

    const auto addGroup = [&] (const juce::String& key, const juce::String& label, bool withHeader, auto belongs)
    {
        std::vector<int> members;
        for (size_t n = 0; n < presets.size(); ++n)
            if (belongs (presetKeys[n]))
                members.push_back (presets[n]);
        // A group with no matching presets gets no header at all.
        if (members.empty())
            return;

        auto open = true;
        if (withHeader)
        {
            const auto folded = ! forceOpen && collapsedKeys.count (key) > 0;
            // Header rows carry preset -1; count is the number of presets passing the filter, not
            // the total in that category.
            rows.push_back ({ true, -1, key, label.toUpperCase(), (int) members.size(), folded });
            open = ! folded;
        }
        if (open)
            for (auto i : members)
                rows.push_back ({ false, i, {}, {}, 0, false });
    };

    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto& key = groups[g].key;
        // A first listed group keyed "init" gets no header, so its presets always show. Example:
        // categories init, pads, bass and presets keyed init, pads and lead give the init preset,
        // a PADS header with its preset, then an OTHER header with the lead preset; bass has no
        // members and gives nothing.
        addGroup (key, groups[g].name, ! (g == 0 && key == "init"), [&key] (const juce::String& k) { return k == key; });
    }
    // Other always comes last and takes every preset whose key is not listed.
    addGroup (otherCategory, "Other", true, [&keys] (const juce::String& k) { return keys.count (k) == 0; });
    return rows;
}

void PresetBrowser::toggleCategory (const juce::String& key)
{
    // erase returns 0 when the key was not collapsed, so the call toggles the key.
    if (! collapsed.erase (key))
        collapsed.insert (key);
    updateFilter();
}

// Only this group open, or, when it already is the only one, every group.
void PresetBrowser::solo (const juce::String& key)
{
    std::set<juce::String> others;
    if (source.categories)
        for (const auto& c : source.categories())
            if (c.key != key)
                others.insert (c.key);
    // Example: with keys pads and bass, soloing pads collapses bass and Other; soloing pads again,
    // when collapsed already equals that set, clears it and opens everything.
    if (key != otherCategory)
        others.insert (otherCategory);

    if (collapsed == others)
        collapsed.clear();
    else
        collapsed = others;
    updateFilter();
}

void PresetBrowser::presetClicked (int index, bool close)
{
    // The index is checked before it reaches load; afterAction runs even when nothing was loaded.
    if (source.load && index >= 0 && index < presetCount())
        source.load (index);
    afterAction();
    if (close)
        setVisible (false);
}

void PresetBrowser::loadFirstListed()
{
    // The factory list is searched first; folded groups contribute no preset rows, so only visible
    // presets can be picked. With nothing listed, nothing happens.
    for (auto* list : { factoryList.get(), userList.get() })
        for (const auto& row : list->rows)
            if (! row.header)
            {
                presetClicked (row.preset, true);
                return;
            }
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto corner = p.ruledHeaders ? 1.5f : 8.0f;
    const auto area = card.toFloat();

    // Dims the whole component behind the card, then draws a shadow offset 4 px down beneath the
    // card.
    g.fillAll (p.shadow.withAlpha ((juce::uint8) 0x59));
    g.setColour (p.shadow.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (area.translated (0.0f, 4.0f), corner);
    g.setColour (p.background);
    g.fillRoundedRectangle (area, corner);
    g.setColour (vintage() ? p.textDim : p.outline);
    // Inset by half a pixel so the 1 px outline falls on pixel centres.
    g.drawRoundedRectangle ({ area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1.0f, 0.0f),
                              std::max (area.getHeight() - 1.0f, 0.0f) },
                            corner, 1.0f);

    g.setColour (p.text);
    g.setFont (fonts::engraved (16.0f, true));
    // Uses the same 16 px side and 12 px top padding as resized, so the title sits left of the
    // search box.
    g.drawText ("PRESETS", juce::Rectangle<int> (card.getX() + 16, card.getY() + 12, std::max (card.getWidth() - 32, 0), 26),
                juce::Justification::centredLeft, true);
}

void PresetBrowser::resized()
{
    const auto X = card.getX() + 16;
    const auto Y = card.getY() + 12;
    const auto W = std::max (0, card.getWidth() - 32);
    // Padding of 12 px top and bottom. Example: a card 400 px high leaves 376; after the search
    // (26), a gap (12), the buttons (28) and a gap (12), the lists get 298.
    auto heightLeft = std::max (0, card.getHeight() - 24);

    auto widthLeft = std::max (0, W - 100);
    // The search box starts 100 px in, after the title, and is at most 300 px wide.
    search.setBounds (X + 100, Y, take (widthLeft, 300), take (heightLeft, 26));
    take (heightLeft, 12);

    // The button row sits at the bottom, the lists fill what lies between.
    const auto buttonHeight = take (heightLeft, 28);
    // The button row is aligned to the bottom of the padded area: Y + 376 - 28 in the example.
    const auto buttonY = Y + std::max (0, card.getHeight() - 24) - buttonHeight;
    take (heightLeft, 12);
    const auto listHeight = heightLeft;

    auto left = W;
    auto x = X;
    // Example with W 600: the four buttons and their 8 px gaps take 444 px from the left, and
    // Close sits right-aligned at 510 to 600.
    for (const auto& [button, width] : { std::pair { &saveButton, 96 }, { &saveAsButton, 96 }, { &showFolderButton, 124 }, { &rescanButton, 96 } })
    {
        const auto w = take (left, width);
        button->setBounds (x, buttonY, w, buttonHeight);
        x += w;
        x += take (left, 8);
    }
    const auto closeWidth = std::min (90, W);
    closeButton.setBounds (X + W - closeWidth, buttonY, closeWidth, buttonHeight);

    // Example with W 600: the factory list is 294 wide, there is a 12 px gap, and the user list
    // gets the remaining 294.
    const auto factoryWidth = std::max (0, std::min (W, W / 2 - 6));
    factoryList->setBounds (X, Y + 38, factoryWidth, listHeight);
    const auto userX = X + factoryWidth + std::min (12, W - factoryWidth);
    userList->setBounds (userX, Y + 38, std::max (0, X + W - userX), listHeight);
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    // A click outside the card closes the browser; clicks inside the card but on no control do
    // nothing.
    if (! card.contains (e.getPosition()))
        setVisible (false);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only Escape with no modifiers closes; every other key is returned unhandled.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && ! mods.isCommandDown())
    {
        setVisible (false);
        return true;
    }
    return false;
}

//==============================================================================
PresetBrowser::List::List (PresetBrowser& owner, bool isFactoryList)
    : browser (owner), factory (isFactoryList)
{
    const auto& p = palette();
    box.setModel (this);
    box.setRowHeight (rowHeight);
    box.setColour (juce::ListBox::backgroundColourId, p.screen);
    box.setColour (juce::ListBox::outlineColourId, vintage() ? p.bezel : p.outline);
    box.setOutlineThickness (1);
    addAndMakeVisible (box);
}

PresetBrowser::List::~List()
{
    // Clears the model so the box holds no pointer to this List while the List's members are torn
    // down.
    box.setModel (nullptr);
}

const PresetBrowser::Row* PresetBrowser::List::rowAt (int row) const
{
    // Returns null for an out-of-range index, since the ListBox may ask to paint rows past the
    // end.
    return row >= 0 && (size_t) row < rows.size() ? &rows[(size_t) row] : nullptr;
}

juce::String PresetBrowser::List::getEmptyText() const
{
    if (! rows.empty())
        return {};
    // Shown only when no rows are present, whether because of the filter or because the list is
    // empty.
    return factory ? "No matches" : "No user presets yet: use Save As...";
}

void PresetBrowser::List::paint (juce::Graphics& g)
{
    g.setColour (palette().text.withAlpha ((juce::uint8) 0xD9));
    g.setFont (fonts::engraved (13.0f, true));
    // The title occupies the 22 px strip above the list box (titleHeight), clipped to 18 px.
    g.drawText (factory ? "FACTORY" : "USER", juce::Rectangle<int> (0, 0, getWidth(), std::min (getHeight(), 18)),
                juce::Justification::centredLeft, false);
}

// Over the list box, which would otherwise paint its background over it.
void PresetBrowser::List::paintOverChildren (juce::Graphics& g)
{
    const auto text = getEmptyText();
    if (text.isEmpty())
        return;
    g.setColour (palette().screenTextDim);
    g.setFont (fonts::legend (14.0f, false));
    // Drawn 8 px inside the box's bounds, at the top centre.
    g.drawText (text, box.getBounds().reduced (8), juce::Justification::centredTop, true);
}

void PresetBrowser::List::resized()
{
    box.setBounds (0, titleHeight, getWidth(), std::max (0, getHeight() - titleHeight));
}

int PresetBrowser::List::getNumRows()
{
    return (int) rows.size();
}

void PresetBrowser::List::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* r = rowAt (row);
    if (r == nullptr)
        return;

    const auto& p = palette();
    const juce::Rectangle<int> textArea (10, 0, width - 14, height);

    if (r->header)
    {
        g.setColour (p.screenTextDim);
        g.setFont (fonts::engraved (13.0f, true));
        // A header shows the closed or open marker, the uppercased label, a separator and the
        // member count, with a faint rule beneath.
        g.drawText ((r->collapsed ? closedArrow : openArrow) + r->name + middleDot + juce::String (r->count), textArea,
                    juce::Justification::centredLeft, true);
        g.setColour (p.screenTextDim.withAlpha ((juce::uint8) 0x54));
        g.fillRect (6, height - 1, width - 12, 1);
        return;
    }

    const juce::Rectangle<float> fill (2.0f, 1.0f, (float) std::max (width - 4, 0), (float) std::max (height - 2, 0));
    // The current preset is highlighted whether or not it is selected; a selected row that is not
    // current gets only a faint fill.
    const auto current = r->preset == browser.currentPreset();
    if (current)
    {
        g.setColour (vintage() ? p.keyCapOn : p.accent.withAlpha ((juce::uint8) 0xE6));
        g.fillRoundedRectangle (fill, 3.0f);
        g.setColour (vintage() ? p.keyLegend : p.onAccent);
    }
    else
    {
        if (selected)
        {
            g.setColour (p.screenTextDim.withAlpha ((juce::uint8) 0x40));
            g.fillRoundedRectangle (fill, 3.0f);
        }
        g.setColour (p.screenText);
    }

    g.setFont (fonts::legend (15.0f, current));
    // The index is checked against the count, because the source may have shrunk since the rows
    // were built.
    const auto name = browser.source.name && r->preset < browser.presetCount() ? browser.source.name (r->preset) : juce::String();
    g.drawText (name, textArea, juce::Justification::centredLeft, true);
}

void PresetBrowser::List::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto* r = rowAt (row);
    if (r == nullptr)
        return;

    // Copied because each branch reaches updateFilter, which replaces rows and leaves r dangling.
    const auto key = r->key;
    const auto preset = r->preset;
    // A single click loads the preset but keeps the browser open; Alt-clicking a header solos that
    // group and a plain click folds or unfolds it.
    if (! r->header)
        browser.presetClicked (preset, false);
    else if (e.mods.isAltDown())
        browser.solo (key);
    else
        browser.toggleCategory (key);
}

void PresetBrowser::List::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* r = rowAt (row); r != nullptr && ! r->header)
        browser.presetClicked (r->preset, true);
}

void PresetBrowser::List::returnKeyPressed (int row)
{
    const auto* r = rowAt (row);
    if (r == nullptr)
        return;

    // Copied for the same reason as in listBoxItemClicked: each branch rebuilds rows.
    const auto key = r->key;
    const auto preset = r->preset;
    if (r->header)
        browser.toggleCategory (key);
    else
        browser.presetClicked (preset, true);
}
}
