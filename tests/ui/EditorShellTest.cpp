/*
 * Tests EditorShell, which sizes a window from a stored scale, shows a scaled InstrumentPanel
 * between two end cheeks and loads its theme from a per-product settings file. The Shell fixture
 * opens a shell over a processor with no parameters, an atomic scale the shell reads and writes,
 * and a factory that counts each TestPanel it makes. Theme switches are posted and applied only
 * when the message loop runs, rebuilding the panel through that factory. EndCheeks wood is
 * process-wide, so the fixture clears it around every test, and tests that want a texture set it
 * themselves before painting the cheeks from pixels.
 */
#include "ui/EditorShell.h"
#include "ui/EndCheeks.h"
#include "ui/Settings.h"

#include <UITextures.h>

#include "helpers/MessageLoop.h"
#include "helpers/TestProcessor.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using testing_helpers::coloursNear;
using testing_helpers::pixelAt;
using ui::ThemeName;

struct TestPanel : ui::InstrumentPanel
{
    // The panel's design size is 1280x940. At scale 1 the shell adds a 44 px cheek on each side,
    // giving 1368.
    TestPanel() { setSize (1280, 940); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

std::vector<std::unique_ptr<juce::RangedAudioParameter>> noParameters()
{
    return {};
}

// A shell over a plain processor, a plain scale value and a fixed-size panel;
// its settings live under their own product name.
struct Shell : ::testing::Test
{
    // Starting with no wood makes cheeks paint in the plain palette colour unless a test supplies
    // a texture.
    Shell() { ui::EndCheeks::setWood (nullptr, 0); }

    ~Shell() override
    {
        // The shell goes first. Then the wood is cleared and the product's settings directory
        // removed, so no stored theme or scale reaches the next test.
        shell.reset();
        ui::EndCheeks::setWood (nullptr, 0);
        ui::settingsFile (name).getParentDirectory().deleteRecursively();
    }

    void open (float storedScale)
    {
        // The scale is written before construction because the shell reads it to size itself and
        // may overwrite it.
        scale = storedScale;
        shell = std::make_unique<ui::EditorShell> (processor, name, &scale, [this]
        {
            // Counts every panel the shell asks for, both the first one and each rebuild after a
            // theme switch.
            ++panelsMade;
            return std::make_unique<TestPanel>();
        });
    }

    // A cheek is 44/1368 of the window width: 2052 gives 66 and 958 gives 30.8, which rounds to
    // 31.
    int cheek() const { return juce::roundToInt (shell->getWidth() * 44.0 / 1368.0); }

    testing_helpers::ThemeGuard guard;
    testing_helpers::TestProcessor processor { noParameters() };
    juce::String name = "Shell Test";
    std::atomic<float> scale { 1.0f };
    int panelsMade = 0;
    std::unique_ptr<ui::EditorShell> shell;
};

TEST_F (Shell, SizesTheWindowFromTheStoredScale)
{
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case { float stored; int width, height, cheek; float storedAfter; };
    // Widths are clamped to the 958–2052 range: 3.0 stops at 1.5 and is stored back as 1.5.
    // Anything small, zero or negative opens at 958 wide and stores 958/1368, about 0.700. NaN and
    // both infinities open at 1 and store 1.
    const Case cases[] = {
        { 1.0f, 1368, 940, 44, 1.0f },
        { 1.5f, 2052, 1410, 66, 1.5f },
        { 3.0f, 2052, 1410, 66, 1.5f },
        { 0.2f, 958, 658, 31, 958.0f / 1368.0f },
        { 0.0f, 958, 658, 31, 958.0f / 1368.0f },
        { -1.0f, 958, 658, 31, 958.0f / 1368.0f },
        // A hostile state: not a number opens at 1 and is replaced.
        { std::numeric_limits<float>::quiet_NaN(), 1368, 940, 44, 1.0f },
        { inf, 1368, 940, 44, 1.0f },
        { -inf, 1368, 940, 44, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        open (c.stored);
        EXPECT_EQ (shell->getWidth(), c.width);
        EXPECT_EQ (shell->getHeight(), c.height);
        EXPECT_EQ (cheek(), c.cheek);
        EXPECT_FLOAT_EQ (scale.load(), c.storedAfter);

        // The panel scale is the width left between the cheeks over 1280. For example, (1368 −
        // 88)/1280 = 1, (2052 − 132)/1280 = 1.5 and (958 − 62)/1280 = 0.7.
        const auto k = static_cast<float> (c.width - 2 * c.cheek) / 1280.0f;
        EXPECT_EQ (shell->getPanel()->getTransform(), juce::AffineTransform::scale (k).translated (static_cast<float> (c.cheek), 0.0f));
        // Only the transform scales the panel; its own bounds stay at the 1280x940 design size.
        EXPECT_EQ (shell->getPanel()->getBounds(), juce::Rectangle<int> (0, 0, 1280, 940));

        auto* limits = shell->getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 958);
        EXPECT_EQ (limits->getMaximumHeight(), 1410);
        // The constrainer allows widths from 958 up to a height of 1410 and holds the 1368:940
        // aspect.
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1368.0 / 940.0);
    }
}

TEST_F (Shell, AResizeStoresTheScaleAndMovesTheCheeks)
{
    open (1.0f);
    // A resize writes the scale back: 2052/1368 = 1.5, and the cheek grows to 66.
    shell->setSize (2052, 1410);
    EXPECT_FLOAT_EQ (scale.load(), 1.5f);
    EXPECT_EQ (shell->getPanel()->getTransform(), juce::AffineTransform::scale (1.5f).translated (66.0f, 0.0f));

    // Reopening restores that size.
    shell.reset();
    open (scale.load());
    EXPECT_EQ (shell->getWidth(), 2052);
}

TEST_F (Shell, OpensInTheStoredThemeWithTheSharedLookAndFeel)
{
    struct Case { const char* stored; ThemeName theme; };
    // Theme names must match exactly: "Night" is not recognised and, like a missing setting, opens
    // vintage.
    const Case cases[] = {
        { "night", ThemeName::night }, { "panel", ThemeName::panel }, { "vintage", ThemeName::vintage },
        { "Night", ThemeName::vintage }, { nullptr, ThemeName::vintage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(none)");
        ui::settingsFile (name).deleteFile();
        if (c.stored != nullptr)
        {
            auto settings = ui::openSettings (name);
            settings->setValue ("theme", c.stored);
            settings->saveIfNeeded();
        }
        // Setting night before each open ensures the theme seen afterwards came from the settings
        // file.
        ui::setTheme (ThemeName::night);
        open (1.0f);
        EXPECT_EQ (ui::themeInUse, c.theme);
        // An open shell installs PanelLookAndFeel as the default look and feel.
        EXPECT_NE (dynamic_cast<ui::PanelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        shell.reset();
    }

    // The last shell gone, the desktop default is JUCE's again.
    EXPECT_EQ (dynamic_cast<ui::PanelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (Shell, HasATooltipWindow)
{
    open (1.0f);
    juce::TooltipWindow* tooltips = nullptr;
    // The tooltip window is found among the shell's children by the name "tooltip".
    for (auto* child : shell->getChildren())
        if (child->getName() == "tooltip")
            tooltips = dynamic_cast<juce::TooltipWindow*> (child);
    EXPECT_NE (tooltips, nullptr);
}

TEST_F (Shell, ThemeSwitchesCycleWriteTheSettingAndBuildANewPanel)
{
    ui::writeThemeSetting (name, ThemeName::night);
    open (1.0f);
    ASSERT_EQ (ui::themeInUse, ThemeName::night);
    EXPECT_EQ (panelsMade, 1);

    for (auto expected : { ThemeName::panel, ThemeName::vintage, ThemeName::night })
    {
        const auto themeBefore = ui::themeInUse;
        // The calls cycle panel → vintage → night. Each one writes the setting, builds a new panel
        // and keeps the window width, so the count ends at 1 + 3 = 4.
        shell->getPanel()->onThemeSwitch();
        EXPECT_EQ (ui::themeInUse, themeBefore); // the switch is posted, not made in the call
        // Running the message loop briefly lets the posted switch be delivered.
        testing_helpers::runMessageLoopFor (30);
        EXPECT_EQ (ui::themeInUse, expected);
        EXPECT_EQ (ui::readThemeSetting (name), expected);
        EXPECT_NE (shell->getPanel(), nullptr);
        EXPECT_EQ (shell->getWidth(), 1368);
    }
    EXPECT_EQ (panelsMade, 4);
}

TEST_F (Shell, ASwitchPostedAfterTheShellIsGoneDoesNothing)
{
    ui::writeThemeSetting (name, ThemeName::night);
    open (1.0f);
    // The callback is copied out, so it can still be called after the shell that handed it out is
    // destroyed.
    auto request = shell->getPanel()->onThemeSwitch;
    request();
    shell.reset();
    // The posted request is delivered with no shell left, and neither the theme nor the stored
    // setting changes.
    testing_helpers::runMessageLoopFor (30);
    EXPECT_EQ (ui::themeInUse, ThemeName::night);
    EXPECT_EQ (ui::readThemeSetting (name), ThemeName::night);
}

// The window at scale 1 (cheeks 44, k = 1) without a texture.
TEST_F (Shell, PlainCheeksAreShadedAndScrewedOn)
{
    ui::writeThemeSetting (name, ThemeName::panel);
    open (1.0f);
    const auto image = testing_helpers::paintToImage (*shell);
    const auto& p = ui::palette();
    const auto wood = p.cheeks;

    // The left cheek covers x 0–43 and the right x 1324–1367, so 22 and 1346 are their middles and
    // show the plain wood colour.
    EXPECT_EQ (pixelAt (image, 22, 470), wood);                       // the middle of the left cheek
    EXPECT_EQ (pixelAt (image, 1346, 470), wood);                     // and of the right one
    EXPECT_GT (pixelAt (image, 0, 470).getBrightness(), wood.getBrightness());   // lit outer edge
    EXPECT_LT (pixelAt (image, 43, 470).getBrightness(), wood.getBrightness());  // the seam
    EXPECT_LT (pixelAt (image, 1367, 470).getBrightness(), wood.getBrightness()); // shaded outer edge
    // The panel is darker just inside the seam, at x 46, than further in at 60, which is the
    // cheek's shadow.
    EXPECT_LT (pixelAt (image, 46, 470).getBrightness(), pixelAt (image, 60, 470).getBrightness()); // shadow on the panel

    // A pixel counts as screw if it differs from the wood by more than the tolerance 40. Each
    // screw is probed 4 px above its centre.
    const auto isScrew = [&] (int x, int y) { return ! coloursNear (pixelAt (image, x, y), wood, 40); };
    struct Screw { int x, y; };
    // Three screws sit 22 px from their corners, but the bottom-right one sits 30 px higher, at y
    // 888; the two negative checks confirm nothing is drawn at the swapped positions.
    for (const auto s : { Screw { 22, 22 }, Screw { 22, 940 - 22 }, Screw { 1346, 22 }, Screw { 1346, 940 - 52 } })
        EXPECT_TRUE (isScrew (s.x, s.y - 4)) << s.x << ", " << s.y;
    EXPECT_FALSE (isScrew (1346, 940 - 22 - 4)); // the bottom-right screw sits higher
    EXPECT_FALSE (isScrew (22, 940 - 52 - 4));

    testing_helpers::writePng (image.rescaled (684, 470), "shell-plain-panel");
}

TEST_F (Shell, ScrewsGrowWithTheWindow)
{
    ui::writeThemeSetting (name, ThemeName::vintage);
    open (1.5f);
    const auto image = testing_helpers::paintToImage (*shell);
    const auto wood = ui::palette().cheeks;
    // Radius 9.75 around (33, 33): brass 8 px above the centre, plain wood 13 px above.
    EXPECT_FALSE (coloursNear (pixelAt (image, 33, 25), wood, 40));
    // 13 px above the centre is beyond the radius, so it is exactly plain wood.
    EXPECT_EQ (pixelAt (image, 33, 20), wood);
}

// A texture of two halves, warm on the left and cool on the right.
juce::MemoryBlock textureBytes()
{
    // A 320x400 image: warm on the left, cool from x 188 across the last 132 columns, encoded as
    // PNG bytes for setWood.
    juce::Image texture (juce::Image::RGB, 320, 400, true);
    {
        juce::Graphics g (texture);
        g.fillAll (juce::Colour (0xFFC08040));
        g.setColour (juce::Colour (0xFF4080C0));
        g.fillRect (188, 0, 132, 400);
    }
    juce::MemoryBlock bytes;
    // The stream starts writing at the start of the block, so the returned bytes are exactly the
    // PNG.
    juce::MemoryOutputStream out (bytes, false);
    juce::PNGImageFormat().writeImageToStream (texture, out);
    return bytes;
}

TEST (EndCheeks, StripsAreGradedAndDarkerAtNight)
{
    juce::Image source (juce::Image::RGB, 200, 100, true);
    source.clear (source.getBounds(), juce::Colour (0xFFC08040));

    const auto panel = ui::EndCheeks::cut (source, 0, 44, 940, ThemeName::panel);
    const auto vintage = ui::EndCheeks::cut (source, 0, 44, 940, ThemeName::vintage);
    const auto night = ui::EndCheeks::cut (source, 0, 44, 940, ThemeName::night);
    // Whatever the source size, a cut strip has the requested 44x940 size.
    ASSERT_EQ (panel.getWidth(), 44);
    ASSERT_EQ (panel.getHeight(), 940);

    // For a channel c, the expected value is factor × (c/255)^power × 255. For red 0xC0 that is
    // 0.94 × 0.753^1.6 × 255 ≈ 152, and night multiplies it further by 0.5. Green uses 0.46 and
    // blue 0.42.
    const auto graded = [] (int c, float factor, float power) { return juce::roundToInt (factor * std::pow (c / 255.0f, power) * 255.0f); };
    const auto day = pixelAt (panel, 20, 400);
    EXPECT_NEAR (day.getRed(), graded (0xC0, 0.94f, 1.6f), 1);
    EXPECT_NEAR (day.getGreen(), graded (0x80, 0.89f, 1.6f), 1);
    EXPECT_NEAR (day.getBlue(), graded (0x40, 0.9f, 2.0f), 1);
    EXPECT_EQ (day.getAlpha(), 255);

    const auto dark = pixelAt (night, 20, 400);
    EXPECT_NEAR (dark.getRed(), juce::roundToInt (0.5f * 0.94f * std::pow (0xC0 / 255.0f, 1.6f) * 255.0f), 1);
    EXPECT_NEAR (dark.getGreen(), juce::roundToInt (0.46f * 0.89f * std::pow (0x80 / 255.0f, 1.6f) * 255.0f), 1);
    EXPECT_NEAR (dark.getBlue(), juce::roundToInt (0.42f * 0.9f * std::pow (0x40 / 255.0f, 2.0f) * 255.0f), 1);

    // Sampling every 47th row and 7th column is enough to show panel and vintage give identical
    // strips.
    for (int y = 0; y < 940; y += 47)
        for (int x = 0; x < 44; x += 7)
            ASSERT_EQ (pixelAt (panel, x, y), pixelAt (vintage, x, y));
}

TEST_F (Shell, ATextureBecomesTheCheeksAndUnreadableOnesLeavePlainWood)
{
    const auto bytes = textureBytes();
    ui::writeThemeSetting (name, ThemeName::vintage);
    ui::EndCheeks::setWood (bytes.getData(), bytes.getSize());
    open (1.0f);
    auto image = testing_helpers::paintToImage (*shell);
    const auto left = pixelAt (image, 22, 470), right = pixelAt (image, 1346, 470);
    // Each cheek takes its colour from its own side of the texture: the left is warm and the right
    // comes from the cool right part.
    EXPECT_GT (left.getRed(), left.getBlue());   // from the warm left of the texture
    EXPECT_GT (right.getBlue(), right.getRed()); // from its cool right 132 px
    testing_helpers::writePng (image.rescaled (684, 470), "shell-texture-vintage");

    const char garbage[] = "not an image at all";
    // Neither the first 4 bytes nor the whole string decode as an image. The open shell,
    // repainted, falls back to exactly the palette's plain cheek colour.
    for (size_t size : { size_t (4), sizeof (garbage) })
    {
        ui::EndCheeks::setWood (garbage, size);
        image = testing_helpers::paintToImage (*shell);
        EXPECT_EQ (pixelAt (image, 22, 470), ui::palette().cheeks) << size;
    }
}

// Check by eye: the shell around a test panel in each theme at 0.7 and 1.5.
TEST_F (Shell, Pictures)
{
    // Handed over directly: ui::useCabinetWood acts once per process, and an
    // editor opened by an earlier test may have used that up.
    ui::EndCheeks::setWood (UITextures::WalnutVeneer02Cheeks_jpg, UITextures::WalnutVeneer02Cheeks_jpgSize);
    for (auto theme : { ThemeName::night, ThemeName::panel, ThemeName::vintage })
        for (float s : { 0.7f, 1.5f })
        {
            ui::writeThemeSetting (name, theme);
            open (s);
            const auto image = testing_helpers::paintToImage (*shell);
            // A tolerance of 0 means any difference from the plain colour shows a texture is in
            // use.
            EXPECT_FALSE (coloursNear (pixelAt (image, 5, image.getHeight() / 2), ui::palette().cheeks, 0)); // wood, not plain
            // Each file is named by theme and scale, so the six pictures stay apart.
            testing_helpers::writePng (image, "shell-" + ui::nameOf (theme) + "-" + juce::String (s));
            shell.reset();
        }
}
}
