/*
 * Lays out and refreshes the inputs page: three follower columns made from one Column type with
 * parameter ids "fol1…" to "fol3…", then the external input's column. The constructor adds every
 * control directly to the page, and resized slices each column area with take(), so that once
 * space runs out the later pieces shrink to zero instead of overlapping. update, driven by
 * FamilyPage's timer while the page is visible, shows or hides the instruction label and greys
 * each follower's frequency knob while its filter is off. paint draws frames and headings into the
 * areas resized stored.
 */
#include "ui/pages/InputsPage.h"

#include "ui/DrawingHelpers.h"
#include "ui/LookAndFeelLighting.h"
#include "ui/LookAndFeelProperties.h"
#include "ui/Palette.h"
#include "ui/Theme.h"

#include <algorithm>

namespace ui
{
namespace
{
// Shared by the follower bus menus and the external bus menu, so the items are in the same order
// in both.
const juce::StringArray busNames { "Input", "Sidechain", "Both" };

// One-based ids: index 0 with "bus" gives "fol1bus".
juce::String followerId (int index, const char* key)
{
    return "fol" + juce::String (index + 1) + key;
}

// Negative sizes become zero, so squeezed controls collapse instead of inverting.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, std::max (w, 0), std::max (h, 0) };
}

// Cuts `amount` (or what is left) off the front of a run of space.
int take (int& rest, int amount)
{
    // If rest is 50 and amount is 110, it takes 50 and leaves 0; a negative amount or rest takes
    // nothing.
    const int taken = std::clamp (amount, 0, std::max (rest, 0));
    rest -= taken;
    return taken;
}

// The frame every column shares: the inner area and the first row below
// the heading.
struct Frame
{
    // x0 is the inner left edge and u, v the inner width and height after 6-pixel margins; t is
    // the heading band (at most 26), y1 the first row's top and r its height (at most 22). A 200 ×
    // 300 area at the origin gives 6, 188, 288, 26, 32, 22.
    int x0, u, v, t, y1, r;

    explicit Frame (juce::Rectangle<int> area)
        : x0 (area.getX() + 6),
          u (std::max (area.getWidth() - 12, 0)),
          v (std::max (area.getHeight() - 12, 0)),
          t (std::min (v, 26)),
          y1 (area.getY() + t + 6),
          r (std::min (v - t, 22))
    {
    }
};

// The 20-pixel plate sits inside the same 6-pixel margin that Frame uses.
void paintHeading (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour)
{
    paintColumn (g, area);
    drawHeaderPlate (g, { (float) area.getX() + 6.0f, (float) area.getY() + 6.0f, (float) std::max (area.getWidth() - 12, 0), 20.0f },
                     title, colour);
}
} // namespace

InputsPage::Column::Column (juce::AudioProcessorValueTreeState& tree, int columnIndex, brim::follower::Detector& detector)
    : index (columnIndex),
      bus (tree, followerId (columnIndex, "bus"), busNames, "Which audio input to follow"),
      channels (tree, followerId (columnIndex, "channels"),
                juce::StringArray { "Stereo", "Left", "Right", "Sum", "Difference" },
                "Stereo: the louder side. Left / Right: one side (two sounds panned apart on one bus). Sum: the mono "
                "mix. Difference: only what differs between the sides"),
      filter (tree, followerId (columnIndex, "filter"), juce::StringArray { "Off", "Low-pass", "High-pass", "Band-pass" },
              "Follow only part of the sound (e.g. low-pass for a kick drum)"),
      freq (tree, followerId (columnIndex, "freq"), "Freq", "Filter frequency"),
      gain (tree, followerId (columnIndex, "gain"), "Gain", "Input gain before the detector"),
      attack (tree, followerId (columnIndex, "attack"), "Attack", "How fast the follower rises"),
      release (tree, followerId (columnIndex, "release"), "Release", "How fast the follower falls"),
      meter (&detector.peak, &detector.value, palette().cyan)
{
    // The meter passes clicks through to whatever lies beneath it.
    meter.setInterceptsMouseClicks (false, false);

    const auto skirt = darkenedBy (palette().cyan, 0.5f);
    for (auto* knob : { &freq, &gain, &attack, &release })
        setSkirtColour (knob->knob, skirt);

    // Kept for update; a missing parameter leaves it null.
    filterValue = tree.getRawParameterValue (followerId (index, "filter"));
}

InputsPage::InputsPage (juce::AudioProcessorValueTreeState& tree, std::array<brim::follower::Detector, 3>& followers,
                        const std::atomic<float>& extInputLevel, const juce::String& helpText)
    : FamilyPage (tree),
      extBus (tree, "extBus", busNames, "Which audio input is the external signal"),
      extChannels (tree, "extChannels", juce::StringArray { "Sum", "Left", "Right", "Difference" },
                   "How its two sides become one signal"),
      extGain (tree, "extGain", "Gain", "External input gain"),
      extMeter (&extInputLevel, nullptr, palette().blue)
{
    // Like the follower meters, this meter lets clicks pass through.
    extMeter.setInterceptsMouseClicks (false, false);

    for (int i = 0; i < 3; ++i)
    {
        // Columns are stored in index order, matching the followers array and, by position,
        // columnAreas.
        columns.push_back (std::make_unique<Column> (tree, i, followers[(std::size_t) i]));
        auto& c = *columns.back();
        for (juce::Component* child : std::initializer_list<juce::Component*> { &c.bus, &c.channels, &c.filter, &c.freq,
                                                                               &c.gain, &c.attack, &c.release, &c.meter })
            addAndMakeVisible (child);
    }

    setSkirtColour (extGain.knob, darkenedBy (palette().blue, 0.4f));
    for (juce::Component* child : std::initializer_list<juce::Component*> { &extBus, &extChannels, &extGain, &extMeter })
        addAndMakeVisible (child);

    // The text is set here; update decides on every tick whether the label is shown.
    styleHelp (help, helpText);
    addAndMakeVisible (help);
}

void InputsPage::update()
{
    // The label keeps its place when hidden: nothing moves as help is switched.
    help.setVisible (themeInUse != ThemeName::vintage || helpIsShown);

    for (auto& c : columns)
    {
        // A missing parameter reads as 0, the "Off" item, so the knob is greyed.
        const float filter = c->filterValue != nullptr ? c->filterValue->load (std::memory_order_relaxed) : 0.0f;
        setGreyed (c->freq, filter < 0.5f);
    }
}

void InputsPage::resized()
{
    const int W = getWidth(), H = getHeight();
    // Four equal columns with three 10-pixel gaps: W = 830 gives b = 200, with columns at 0, 210
    // and 420 and the external input at 630.
    const int b = std::max ((W - 30) / 4, 0);

    columnAreas.clear();
    for (int k = 0; k < 3; ++k)
        columnAreas.push_back (box (k * (b + 10), 0, b, H));
    extArea = box (3 * (b + 10), 0, b, H);

    for (std::size_t k = 0; k < columns.size(); ++k)
    {
        auto& c = *columns[k];
        const Frame f (columnAreas[k]);

        // Three menus on the first row, the filter taking what is left over.
        const int m = std::max ((f.u - 8) / 3, 0);
        // m is a third of the width left after two 4-pixel gaps; the filter menu takes whatever
        // remains, rounding included.
        int across = f.u, x = f.x0;
        const int busWidth = take (across, m);
        c.bus.setBounds (box (x, f.y1, busWidth, f.r));
        x += busWidth + take (across, 4);
        const int channelsWidth = take (across, m);
        c.channels.setBounds (box (x, f.y1, channelsWidth, f.r));
        x += channelsWidth + take (across, 4);
        c.filter.setBounds (box (x, f.y1, across, f.r));

        // The height left below the first row; every later piece is cut from it in order.
        int down = f.v - f.t - f.r, y = f.y1 + f.r;
        y += take (down, 6);
        const int meterHeight = take (down, 44);
        c.meter.setBounds (box (f.x0, y, f.u, meterHeight));
        y += meterHeight + take (down, 6);
        // The knobs are at most 110 pixels high; any height left below them stays empty.
        const int knobHeight = take (down, 110);

        across = f.u;
        x = f.x0;
        for (auto* knob : { &c.freq, &c.gain, &c.attack, &c.release })
        {
            // Each knob gets a quarter of the width, and take trims the last ones when the row
            // runs out.
            const int w = take (across, f.u / 4);
            knob->setBounds (box (x, y, w, knobHeight));
            x += w;
        }
    }

    const Frame f (extArea);
    int across = f.u;
    // The bus menu gets half of the width after a 4-pixel gap, and the sides menu gets the rest.
    const int busWidth = take (across, (f.u - 4) / 2);
    extBus.setBounds (box (f.x0, f.y1, busWidth, f.r));
    const int gap = take (across, 4);
    extChannels.setBounds (box (f.x0 + busWidth + gap, f.y1, across, f.r));

    int down = f.v - f.t - f.r, y = f.y1 + f.r;
    y += take (down, 6);
    const int meterHeight = take (down, 24);
    extMeter.setBounds (box (f.x0, y, f.u, meterHeight));
    y += meterHeight + take (down, 6);

    // The gain knob keeps its size; a short band only centres it.
    const int band = take (down, 110);
    // With an 80-pixel band, the fixed 110-pixel knob is moved up by 15, so it overhangs the band
    // by 15 at the top and 15 at the bottom.
    extGain.setBounds (f.x0 + (f.u - 90) / 2, y - (110 - band) / 2, 90, 110);
    y += band + take (down, 6);

    // The label fills the space from below the gain knob down to the inner bottom of the external
    // column.
    const int innerBottom = extArea.getY() + 6 + f.v;
    help.setBounds (box (extArea.getX() + 10, y, extArea.getWidth() - 20, innerBottom - y));
}

void InputsPage::paint (juce::Graphics& g)
{
    for (std::size_t k = 0; k < columnAreas.size(); ++k)
        paintHeading (g, columnAreas[k], "FOLLOWER " + juce::String ((int) k + 1), palette().cyan);
    paintHeading (g, extArea, "EXT IN", palette().blue);
}
} // namespace ui
