/*
 * Hosts one instrument panel, built by a factory, between two painted end cheeks and scales the
 * whole window around it. The panel keeps its design size and is drawn through a transform, so
 * only the shell's size changes. resized derives the cheek width and the scale factor from the
 * window width and writes the scale back into the shared atomic, which updateSizeLimits reads to
 * size the window. A theme switch requested by the panel is deferred to the message loop, then
 * reapplies the palette, rebuilds the panel and recomputes the limits.
 */
#include "ui/EditorShell.h"

#include "ui/EndCheeks.h"
#include "ui/Palette.h"
#include "ui/Settings.h"
#include "ui/Theme.h"

#include <cmath>

namespace ui
{
namespace
{
// The window's size range, as multiples of the design size (the panel plus both cheeks at
// cheekWidth).
constexpr float smallest = 0.7f, largest = 1.5f;
}

EditorShell::EditorShell (juce::AudioProcessor& owner, const juce::String& productName, std::atomic<float>* scaleValue,
                          PanelFactory factory)
    : juce::AudioProcessorEditor (owner), name (productName), scale (scaleValue), makePanel (std::move (factory))
{
    tooltips.setName ("tooltip");

    // The theme is set before the palette is applied and the panel is built, so both follow it.
    setTheme (readThemeSetting (name));
    lookAndFeel->lookAndFeel.applyPalette();

    createPanel();
    setResizable (true, true);
    // Runs after createPanel because it does nothing without a panel.
    updateSizeLimits();
}

EditorShell::~EditorShell()
{
    // Destroys the panel here, before the tooltip window and the other members are torn down.
    panel.reset();
}

void EditorShell::createPanel()
{
    // The old panel leaves the child list before the assignment below destroys it.
    if (panel != nullptr)
        removeChildComponent (panel.get());

    // A missing factory, or one that returns null, leaves the shell panel-less; sizing and
    // painting then do nothing.
    panel = makePanel != nullptr ? makePanel() : nullptr;
    if (panel == nullptr)
        return;

    addAndMakeVisible (*panel);

    panel->onSizeChanged = [this] { updateSizeLimits(); };
    // Posted asynchronously because switchTheme destroys the panel whose callback is running; the
    // SafePointer skips the call if the shell was deleted meanwhile.
    panel->onThemeSwitch = [safe = juce::Component::SafePointer<EditorShell> (this)]
    {
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* shell = safe.getComponent())
                shell->switchTheme();
        });
    };
}

void EditorShell::switchTheme()
{
    const auto theme = nextTheme (themeInUse);
    setTheme (theme);
    // Saved so the next editor opens in the same theme.
    writeThemeSetting (name, theme);
    lookAndFeel->lookAndFeel.applyPalette();
    // The new panel is built in the new theme and may have another size, hence the refit after it.
    createPanel();
    updateSizeLimits();
    repaint();
}

void EditorShell::updateSizeLimits()
{
    if (panel == nullptr)
        return;

    // The stored scale is read before the limits are set: setting them fits
    // the window to them at once, and the resize that causes would overwrite
    // the stored scale. A stored scale that is not a number opens at 1.
    const auto stored = scale != nullptr ? scale->load() : 1.0f;
    // Out-of-range values are clamped, so a stored 2.0 opens at 1.5.
    const auto s = std::isfinite (stored) ? juce::jlimit (smallest, largest, stored) : 1.0f;

    const auto W = static_cast<double> (panel->getWidth() + 2 * cheekWidth);
    const auto H = static_cast<double> (panel->getHeight());

    // Example: a panel 800 by 400 gives W = 888, and limits from 622 by 280 up to 1332 by 600.
    setResizeLimits (juce::roundToInt (smallest * W), juce::roundToInt (smallest * H),
                     juce::roundToInt (largest * W), juce::roundToInt (largest * H));
    // A panel of zero height gets no aspect ratio, which would divide by zero.
    if (auto* limits = getConstrainer(); limits != nullptr && H > 0.0)
        limits->setFixedAspectRatio (W / H);

    setSize (juce::roundToInt (s * W), juce::roundToInt (s * H));
    // Called explicitly because setSize triggers no resize when the size is unchanged, and a new
    // panel still needs its transform.
    resized();
}

int EditorShell::cheekWidthFor (int width) const
{
    // The cheeks scale with the window: 1332 pixels wide over a design width of 888 gives 1332 *
    // 44 / 888 = 66.
    return juce::roundToInt (static_cast<double> (width) * cheekWidth / (panel->getWidth() + 2 * cheekWidth));
}

void EditorShell::resized()
{
    juce::AudioProcessorEditor::resized();
    if (panel == nullptr || panel->getWidth() < 1)
        return;

    const auto c = cheekWidthFor (getWidth());
    // Example: (1332 - 2 * 66) / 800 = 1.5, the same factor as the cheeks.
    const auto k = static_cast<float> (getWidth() - 2 * c) / static_cast<float> (panel->getWidth());
    // Scaling first, then translating by c, puts the scaled panel flush against the left cheek.
    panel->setTransform (juce::AffineTransform::scale (k).translated (static_cast<float> (c), 0.0f));

    if (scale != nullptr)
        scale->store (static_cast<float> (getWidth()) / static_cast<float> (panel->getWidth() + 2 * cheekWidth));
}

void EditorShell::paint (juce::Graphics& g)
{
    if (panel == nullptr || panel->getWidth() < 1)
        return;
    // The cheeks are painted behind the children; the transformed panel covers the middle.
    EndCheeks::paint (g, getWidth(), getHeight(), cheekWidthFor (getWidth()));
}

void EditorShell::paintOverChildren (juce::Graphics& g)
{
    if (panel == nullptr || panel->getWidth() < 1)
        return;

    const auto c = static_cast<float> (cheekWidthFor (getWidth()));
    // A 6-pixel shadow at scale 1, scaled like the cheeks and never negative.
    const auto sw = static_cast<float> (juce::jmax (juce::roundToInt (c / cheekWidth * 6.0f), 0));
    const auto shadow = palette().shadow;
    // Fades from alpha 87 at the left cheek's inner edge to nothing over the panel; only the left
    // side gets this shadow.
    g.setGradientFill (juce::ColourGradient (shadow.withAlpha (static_cast<juce::uint8> (87)), c, 0.0f,
                                             shadow.withAlpha (static_cast<juce::uint8> (0)), c + sw, 0.0f, false));
    g.fillRect (c, 0.0f, sw, static_cast<float> (getHeight()));
}
}
