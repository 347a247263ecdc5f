// The panel look-and-feel's part in the windows JUCE draws for us: the rows
// and go-up key of the file dialogs, and the alert box. Their layout stays
// JUCE's; only what no colour id reaches is drawn here.
#include "ui/PanelLookAndFeel.h"

#include "ui/Palette.h"
#include "ui/Theme.h"

namespace ui
{
namespace
{
// What an alert's layout leaves for the icon: a column this wide left of the
// text, whose top is the text's top.
constexpr int alertIconColumn = 80;
constexpr int alertTextTop = 30;
constexpr int alertIconMargin = 16;

// JUCE's alert icons, the warning triangle or the information or question
// disc with its mark cut out, in a square of the given side.
void drawAlertIcon (juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> square)
{
    const auto& p = palette();
    juce::Path icon;
    char mark = '!';

    if (type == juce::MessageBoxIconType::WarningIcon)
    {
        icon.addTriangle (square.getCentreX(), square.getY(), square.getRight(), square.getBottom(), square.getX(),
                          square.getBottom());
        icon = icon.createPathWithRoundedCorners (0.06f * square.getWidth());
    }
    else
    {
        mark = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        icon.addEllipse (square);
    }

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (juce::Font (0.9f * square.getHeight(), juce::Font::bold), juce::String::charToString (mark),
                          square.getX(), square.getY(), square.getWidth(), square.getHeight(), juce::Justification::centred,
                          false);
    glyphs.createPath (icon);
    icon.setUsingNonZeroWinding (false);

    g.setColour (type == juce::MessageBoxIconType::WarningIcon ? p.red : p.blue);
    g.fillPath (icon);
}
}

void PanelLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                           const juce::String& filename, juce::Image* icon,
                                           const juce::String& fileSizeDescription,
                                           const juce::String& fileTimeDescription, bool isDirectory,
                                           bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& dcc)
{
    auto* list = dynamic_cast<juce::Component*> (&dcc);
    const auto colour = [&] (int id) { return list != nullptr ? list->findColour (id) : findColour (id); };

    if (isItemSelected)
        g.fillAll (colour (juce::DirectoryContentsDisplayComponent::highlightColourId));

    const int x = 32;
    g.setColour (juce::Colours::black);
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, 2, 2, x - 4, height - 4,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin (g, { 2.0f, 2.0f, static_cast<float> (x) - 4.0f, static_cast<float> (height) - 4.0f },
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    // Size and date in the row's own ink: JUCE's fixed dark grey cannot be
    // read on a dark list or on the selection.
    g.setColour (colour (isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                        : juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont (static_cast<float> (height) * 0.7f);

    if (width <= 450 || isDirectory)
    {
        g.drawFittedText (filename, x, 0, width - x, height, juce::Justification::centredLeft, 1);
        return;
    }

    const auto sizeX = juce::roundToInt (static_cast<float> (width) * 0.7f);
    const auto dateX = juce::roundToInt (static_cast<float> (width) * 0.8f);
    g.drawFittedText (filename, x, 0, sizeX - x, height, juce::Justification::centredLeft, 1);

    g.setFont (static_cast<float> (height) * 0.5f);
    g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
    g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
}

juce::Button* PanelLookAndFeel::createFileBrowserGoUpButton()
{
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    // The arrow is the key's legend: ink on a key cap in the vintage theme,
    // the buttons' text colour elsewhere.
    juce::DrawablePath image;
    image.setFill (themeInUse == ThemeName::vintage ? keyLook (*button).text
                                                    : findColour (juce::TextButton::textColourOffId));
    image.setPath (arrow);
    button->setImages (&image);
    return button;
}

void PanelLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    constexpr auto cornerSize = 4.0f;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const auto type = alert.getAlertType();
    const auto iconSpace = type == juce::MessageBoxIconType::NoIcon ? 0 : alertIconColumn;
    const juce::Rectangle<int> text (bounds.getX() + iconSpace, alertTextTop, bounds.getWidth() - iconSpace,
                                     bounds.getHeight() - getAlertWindowButtonHeight() - 20);

    // JUCE draws the icon far larger than its column, out past the alert's
    // corner and under the text; here it keeps to the column, level with
    // the title.
    if (iconSpace > 0)
    {
        const auto column = juce::Rectangle<int> (bounds.getX(), text.getY(), iconSpace, text.getHeight())
                                .reduced (alertIconMargin, 0);
        const auto side = juce::jmin (column.getWidth(), column.getHeight());
        drawAlertIcon (g, type, column.withSize (side, side).toFloat());
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, text.toFloat());
}
}
