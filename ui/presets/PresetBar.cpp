/*
 * Puts the current preset's name, two arrows and a SAVE button in a strip, and drives preset
 * loading and saving through the manager. The constructor wires each control to a method and
 * builds a hidden browser whose callbacks call back into this bar. synchronise copies the
 * manager's current index and name into shownIndex and shownName, refreshing the plate and any
 * open browser. A timer compares those copies with the manager to pick up changes made elsewhere.
 * Saving goes through a dialog that this bar owns, then a replace prompt if the name already
 * exists, then save.
 */
#include "ui/presets/PresetBar.h"

#include "brim/presets/PresetWriter.h"
#include "ui/DrawingHelpers.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/TextOnlyFilter.h"
#include "ui/Theme.h"
#include "ui/panel/PanelAlerts.h"

#include <algorithm>

namespace ui
{
namespace
{
// Tooltip for the name plate.
const char* const plateTooltip = "Orvane QN-5 1.0.0, build 483 (b6a4049). Browse presets";

struct ArrowRow
{
    const char* name;
    float direction;
};
// In JUCE's ArrowButton a direction of 0.5 points left and 0.0 points right.
const ArrowRow previousRow { "Previous preset", 0.5f };
const ArrowRow nextRow { "Next preset", 0.0f };

const char* const saveTooltip = "Save the current sound as a user preset";
const char* const failureTitle = "Couldn't Save Preset";
const char* const failureText = "The preset couldn't be written to:\n";

constexpr int saveWidth = 56;
constexpr int arrowWidth = 18;

juce::Colour arrowColour()
{
    // The theme's text colour at a fixed, partly transparent alpha, shared by both arrows.
    return palette().text.withAlpha (static_cast<juce::uint8> (0xcc));
}

// Each of red, green and blue moved towards white: 255 - (255 - c) / (1 + amount).
juce::Colour brightened (juce::Colour c, float amount)
{
    // Example: a channel of 100 with amount 0.06 becomes 255 - 155 / 1.06, about 108.8, truncated
    // to 108.
    const auto up = [amount] (juce::uint8 v)
    { return static_cast<juce::uint8> (255.0f - (255.0f - static_cast<float> (v)) / (1.0f + amount)); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

void strokeChevron (juce::Graphics& g, juce::Point<float> centre, float thickness)
{
    // A downward V, 7 px wide and 3.5 px tall, centred on `centre`.
    juce::Path chevron;
    chevron.startNewSubPath (centre.x - 3.5f, centre.y - 1.5f);
    chevron.lineTo (centre.x, centre.y + 2.0f);
    chevron.lineTo (centre.x + 3.5f, centre.y - 1.5f);
    g.strokePath (chevron, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The rectangle `width` wide ending at `right`, never wider than what is left.
juce::Rectangle<int> endingAt (int right, int width, int y, int height)
{
    // Example: right 10 with width 18 gives x 0 and width 10, and a negative height becomes 0.
    const auto r = std::max (right, 0);
    const auto w = std::min (r, width);
    return { r - w, y, w, std::max (height, 0) };
}
}

//==============================================================================
PresetBar::NamePlate::NamePlate() : juce::Button ("Preset") {}

void PresetBar::NamePlate::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto font = fonts::legend (15.5f, true);

    if (themeInUse == ThemeName::vintage)
    {
        // The vintage theme draws an LCD face and ignores the highlighted and down states.
        const auto face = drawLcd (g, getLocalBounds().toFloat(), true);
        // Keeps 7 px on the left and 21 px on the right for the chevron: a 120 px face leaves 92
        // px of text.
        const auto textWidth = std::max (std::max (face.getWidth() - 14.0f, 0.0f) - 14.0f, 0.0f);
        drawLcdText (g, getButtonText(), { face.getX() + 7.0f, face.getY(), textWidth, face.getHeight() }, font,
                     juce::Justification::centredLeft, 0.8f, 1.0f, true);
        g.setColour (p.lcdLitText);
        strokeChevron (g, { face.getX() + face.getWidth() - 9.0f, face.getCentreY() }, 1.6f);
        return;
    }

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // Inset by half a pixel so the 1 px outline falls on pixel centres; the max calls stop a tiny
    // button getting a negative size.
    const juce::Rectangle<float> plate (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));

    // Hovering lightens the plate slightly, using brightened above.
    g.setColour (highlighted ? brightened (p.inset, 0.06f) : p.inset);
    g.fillRoundedRectangle (plate, 3.0f);
    g.setColour (p.shadow.withAlpha (static_cast<juce::uint8> (0x40)));
    g.fillRect (juce::Rectangle<float> (3.5f, 0.5f, std::max (w - 7.0f, 0.0f), 1.0f));

    // The outline is drawn at 80% of the palette alpha at rest and full alpha while pressed: an
    // alpha of 200 becomes 160 at rest.
    const auto outlineAlpha = std::min (255, juce::roundToInt (p.outline.getAlpha() * (down ? 1.0f : 0.8f)));
    g.setColour (p.outline.withAlpha (static_cast<juce::uint8> (outlineAlpha)));
    g.drawRoundedRectangle (plate, 3.0f, 1.0f);

    g.setColour (p.text);
    g.setFont (font);
    // The text runs from x 8 to w - 22, clear of the chevron at w - 10.5; it stays on one line and
    // may squeeze to 80% width before truncating.
    g.drawFittedText (getButtonText(), juce::Rectangle<float> (8.0f, 0.0f, std::max (w - 30.0f, 0.0f), h).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);

    g.setColour (p.textDim);
    strokeChevron (g, { w - 10.5f, h / 2.0f }, 1.5f);
}

//==============================================================================
PresetBar::PresetBar (brim::presets::Manager& m)
    : manager (m),
      previousButton (previousRow.name, previousRow.direction, arrowColour()),
      nextButton (nextRow.name, nextRow.direction, arrowColour()),
      saveButton ("SAVE")
{
    // Clicking the plate opens the browser; the browser is never added here, so whatever adds it
    // decides where it shows.
    namePlate.setTooltip (plateTooltip);
    namePlate.onClick = [this]
    {
        if (browser != nullptr)
            browser->open();
    };
    previousButton.setTooltip (previousRow.name);
    previousButton.onClick = [this] { previous(); };
    nextButton.setTooltip (nextRow.name);
    nextButton.onClick = [this] { next(); };
    saveButton.setTooltip (saveTooltip);
    saveButton.onClick = [this] { showSaveDialog(); };

    // The browser is created after the controls are added, and hidden, so it only appears through
    // open().
    for (auto* control : std::initializer_list<juce::Component*> { &namePlate, &previousButton, &nextButton, &saveButton })
        addAndMakeVisible (control);

    browser = std::make_unique<PresetBrowser> (makeSource());
    browser->setVisible (false);

    // The first synchronise fills the plate before the timer starts; shownIndex starts at -2,
    // which differs from any index the manager reports.
    synchronise();
    startTimer (pollMilliseconds);
}

PresetBar::~PresetBar()
{
    // Stopping the timer first keeps timerCallback from running while members are destroyed.
    stopTimer();
    // The browser is owned here but parented elsewhere, so it is detached from that parent before
    // the unique_ptr deletes it; otherwise the parent would keep a pointer to a deleted child.
    if (browser != nullptr)
        if (auto* parent = browser->getParentComponent())
            parent->removeChildComponent (browser.get());
}

PresetBrowser::Source PresetBar::makeSource()
{
    PresetBrowser::Source source;
    // Each callback captures this; they are safe to call only because the browser they go into is
    // a member and dies with the bar.
    source.count = [this] { return manager.getNumPresets(); };
    source.name = [this] (int i) { return manager.getPresetName (i); };
    source.isFactory = [this] (int i) { return manager.isFactoryPreset (i); };
    source.current = [this] { return manager.currentIndex; };
    source.load = [this] (int i) { load (i); };
    source.save = [this]
    {
        // A factory preset cannot be rewritten: saving it asks for a new name.
        if (manager.isFactoryPreset (manager.currentIndex))
            showSaveDialog();
        else
            save (manager.currentName, manager.currentCategory);
    };
    source.saveAs = [this] { showSaveDialog(); };
    source.reveal = [this]
    {
        const auto folder = manager.getUserPresetFolder();
        // The folder is created if it is missing; if that fails, nothing is revealed and nothing
        // is reported.
        if (folder.createDirectory().wasOk())
            folder.revealToUser();
    };
    source.refresh = [this]
    {
        manager.refreshUserPresets();
        synchronise();
    };
    source.category = [this] (int i) { return manager.getPresetCategory (i); };
    source.categories = [this]
    {
        std::vector<PresetBrowser::Category> categories;
        // Copies the manager's id and label pairs into the browser's key and name pairs, in the
        // manager's order.
        for (const auto& c : manager.config.categories)
            categories.push_back ({ c.id, c.label });
        return categories;
    };
    return source;
}

void PresetBar::synchronise()
{
    shownIndex = manager.currentIndex;
    shownName = manager.currentName;
    // The text is only reset when it has changed; the plate is repainted either way.
    if (namePlate.getButtonText() != shownName)
        namePlate.setButtonText (shownName);
    namePlate.repaint();
    // A hidden browser is not refreshed; open() rebuilds its lists when it is shown.
    if (browser != nullptr && browser->isVisible())
        browser->refresh();
}

void PresetBar::timerCallback()
{
    // Runs every pollMilliseconds; this is a cheap check, and redrawing happens only when the
    // index or name has moved.
    if (manager.currentIndex == shownIndex && manager.currentName == shownName)
        return;
    synchronise();
}

int PresetBar::previousIndex (int count, int current)
{
    // Wraps around: with 5 presets, previous from 0 is (5 + 0 - 1) % 5 = 4, and next from 4 is (5
    // + 4 + 1) % 5 = 0. A negative current counts as 0.
    return count <= 0 ? -1 : (count + std::max (current, 0) - 1) % count;
}

int PresetBar::nextIndex (int count, int current)
{
    return count <= 0 ? -1 : (count + std::max (current, 0) + 1) % count;
}

void PresetBar::previous()
{
    step (previousIndex);
}

void PresetBar::next()
{
    step (nextIndex);
}

// A user file that cannot be loaded leaves the current preset as it is: the
// arrow goes on to the next one that loads rather than stop in front of it.
void PresetBar::step (int (*following) (int, int))
{
    const auto count = manager.getNumPresets();
    auto from = manager.currentIndex;
    // At most count attempts. Example, with 5 presets, current 2 and next: index 3 fails, so
    // currentIndex stays 2 and from becomes 3; index 4 loads and the loop stops.
    for (int tries = 0; tries < count; ++tries)
    {
        const auto index = following (count, from);
        // Arriving back at the current preset means every other index was tried; a negative index
        // means there are no presets.
        if (index < 0 || index == manager.currentIndex)
            break;
        manager.loadPreset (index);
        // A successful load is detected by the manager's currentIndex changing to the requested
        // index.
        if (manager.currentIndex == index)
            break;
        from = index;
    }

    // Runs even when nothing loaded, so the callback must accept an unchanged preset.
    synchronise();
    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetBar::load (int index)
{
    // A file picked that cannot be loaded is said, as its line says it; the
    // sound is the current preset's still.
    manager.loadPreset (index);
    // A failed load shows an alert only when the manager has given a reason in refusal.
    if (manager.currentIndex != index && manager.refusal.isNotEmpty())
        orvane::showAlert ({ true, "Couldn't Load Preset", "\"" + manager.getPresetName (index) + "\" couldn't be loaded:\n" + manager.refusal, {},
                             this, {} });
    synchronise();
    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetBar::showSaveDialog()
{
    auto name = manager.currentName;
    // Factory presets cannot be overwritten, so the suggested name gets a suffix: "Pad" becomes
    // "Pad copy".
    if (manager.isFactoryPreset (manager.currentIndex))
        name += " copy";

    // The window is held in saveDialog; enterModalState below is told not to delete it, so a new
    // dialog replaces the old one.
    saveDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Name your preset:", juce::MessageBoxIconType::NoIcon,
                                                      getTopLevelComponent());
    saveDialog->addTextEditor ("name", name, {});
    // The filter is passed with ownership (true), so the editor deletes it.
    saveDialog->getTextEditor ("name")->setInputFilter (new TextOnlyFilter(), true);

    const auto& categories = manager.config.categories;
    if (! categories.empty())
    {
        juce::StringArray labels;
        int selected = 0;
        // Preselects the current preset's category; if none matches, the first entry stays
        // selected.
        for (int i = 0; i < static_cast<int> (categories.size()); ++i)
        {
            labels.add (categories[static_cast<size_t> (i)].label);
            if (categories[static_cast<size_t> (i)].id == manager.currentCategory)
                selected = i;
        }
        saveDialog->addComboBox ("category", labels, "Category:");
        saveDialog->getComboBoxComponent ("category")->setSelectedItemIndex (selected, juce::dontSendNotification);
    }

    // These result codes reach dialogFinished: 1 for Save or Return, 0 for Cancel or Escape.
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<PresetBar> safe (this);
    // The SafePointer turns the callback into a no-op if the bar is deleted while the dialog is
    // open.
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int result)
                                                                            {
                                                                                if (safe != nullptr)
                                                                                    safe->dialogFinished (result);
                                                                            }),
                                 false);
}

void PresetBar::dialogFinished (int result)
{
    if (saveDialog == nullptr)
        return;
    // The dialog is hidden but kept alive, so its fields can still be read below.
    saveDialog->setVisible (false);

    const auto name = saveDialog->getTextEditorContents ("name").trim();
    juce::String category;
    const auto& categories = manager.config.categories;
    if (auto* box = saveDialog->getComboBoxComponent ("category"))
    {
        const auto i = box->getSelectedItemIndex();
        // The combo's index is checked against categories; with no combo or a bad index the
        // category stays empty.
        if (i >= 0 && i < static_cast<int> (categories.size()))
            category = categories[static_cast<size_t> (i)].id;
    }

    // Cancel, or a name that is empty after trimming, saves nothing.
    if (result != 1 || name.isEmpty())
        return;

    if (! manager.fileForName (name).existsAsFile())
    {
        save (name, category);
        return;
    }

    juce::Component::SafePointer<PresetBar> safe (this);
    // An existing file under that name needs confirmation; name and category are captured by value
    // because the dialog may be replaced before the answer comes.
    orvane::showAlert ({ false, "Replace Preset?", "A preset called \"" + name + "\" already exists. Replace it?", "Replace",
                         this,
                         [safe, name, category] (bool replace)
                         {
                             if (replace && safe != nullptr)
                                 safe->save (name, category);
                         },
                         true });
}

void PresetBar::save (const juce::String& name, const juce::String& category)
{
    // The returned result is checked; on failure the alert shows the user preset folder's path and
    // the error message.
    if (const auto saved = brim::presets::saveUserPreset (manager, name, category); saved.failed())
        orvane::showAlert ({ true, failureTitle, failureText + manager.getUserPresetFolder().getFullPathName() + "\n(" + saved.getErrorMessage() + ")",
                             {}, nullptr, {} });
    // Runs after success or failure, so the plate shows whatever the manager now holds.
    synchronise();
}

void PresetBar::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Laid out right to left. Example with width 300 and height 28: save gets x 244 (56 wide, y 2,
    // height 24); next gets x 220 (a 6 px gap); previous gets x 202.
    saveButton.setBounds (endingAt (w, saveWidth, 2, h - 4));
    nextButton.setBounds (endingAt (saveButton.getX() - 6, arrowWidth, 6, h - 12));
    previousButton.setBounds (endingAt (nextButton.getX(), arrowWidth, 6, h - 12));
    // The plate takes what is left minus a 4 px gap, 198 px in the example, and never less than 0.
    namePlate.setBounds (0, 0, std::max (previousButton.getX() - 4, 0), h);
}
}
