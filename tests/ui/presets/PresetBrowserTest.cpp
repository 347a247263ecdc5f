/*
 * Tests the preset browser against FakePresets, an in-memory library that records every call the
 * browser makes through its Source callbacks. buildRows is checked on its own for grouping, header
 * counts, folding and forced opening. The Browser fixture lays the browser out with a 660 by 440
 * card inside 1280 by 940 and opens it; its tests drive clicks, double-clicks, Return, Alt-clicks,
 * search, Escape and the buttons, then check what reached the library. Further tests cover sources
 * with odd or missing callbacks, the search hint, the header arrow glyphs, and a disabled test
 * that writes pictures per theme.
 */
#include "ui/presets/PresetBrowser.h"

#include "helpers/DesktopWindows.h"
#include "helpers/MessageLoop.h"
#include "helpers/ThemeGuard.h"
#include "helpers/UiTesting.h"
#include "ui/Fonts.h"
#include "ui/PanelLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>

using ui::PresetBrowser;
using Row = PresetBrowser::Row;
using testing_helpers::Mouse;

namespace
{
// The two header arrow strings, given as UTF-8 bytes; HeaderArrowsAreRealGlyphs checks that the
// engraved font draws both.
const juce::String down = juce::String::fromUTF8 ("\xe2\x96\xbe");
const juce::String right = juce::String::fromUTF8 ("\xe2\x96\xb8");

// A preset library in memory that records what the browser asks of it.
struct FakePresets
{
    struct Preset
    {
        juce::String name;
        bool factory;
        juce::String category;
    };

    // Indices 0 to 5 are factory presets, 6 and 7 user presets. Keys xx and the empty key appear
    // in no category entry, so those presets fall under OTHER; Glass PAD checks that search
    // ignores case.
    std::vector<Preset> presets {
        { "Init", true, "init" },
        { "Warm Pad", true, "pads" },
        { "E Piano", true, "keys" },
        { "Odd One", true, "xx" },
        { "Nameless", true, "" },
        { "Glass PAD", true, "pads" },
        { "My Pad", false, "pads" },
        { "My Bass", false, "bass" },
    };
    std::vector<PresetBrowser::Category> categories { { "init", "Init" }, { "pads", "Pads" }, { "keys", "Keys" } };
    // -1 means no preset is current; load sets it, so the browser sees the preset it just loaded
    // as current.
    int current = -1;
    std::vector<int> loads;
    // One counter per button callback, each of which must reach the source once per press.
    int saves = 0, saveAses = 0, reveals = 0, refreshes = 0;

    PresetBrowser::Source source()
    {
        PresetBrowser::Source s;
        s.count = [this] { return (int) presets.size(); };
        s.name = [this] (int i) { return presets.at ((size_t) i).name; };
        s.isFactory = [this] (int i) { return presets.at ((size_t) i).factory; };
        s.current = [this] { return current; };
        // Records every index asked for, in order, and makes it current.
        s.load = [this] (int i)
        {
            loads.push_back (i);
            current = i;
        };
        s.save = [this] { ++saves; };
        s.saveAs = [this] { ++saveAses; };
        s.reveal = [this] { ++reveals; };
        s.refresh = [this] { ++refreshes; };
        s.category = [this] (int i) { return presets.at ((size_t) i).category; };
        s.categories = [this] { return categories; };
        return s;
    }
};

// Prints a header as [NAME count open] or [NAME count closed] and a preset row as its preset
// index; describe puts a blank after every row, which each expected string keeps.
std::ostream& operator<< (std::ostream& os, const Row& r)
{
    if (r.header)
        return os << "[" << r.name << " " << r.count << (r.collapsed ? " closed]" : " open]");
    return os << r.preset;
}

std::string describe (const std::vector<Row>& rows)
{
    std::ostringstream out;
    for (const auto& r : rows)
        out << r << " ";
    return out.str();
}

struct Browser : ::testing::Test
{
    testing_helpers::ThemeGuard guard;
    FakePresets library;
    // Declared after `library`, whose members its callbacks capture, so the library is built first
    // and destroyed last.
    PresetBrowser browser { library.source() };

    void SetUp() override
    {
        // resized is called after setCard so the children take the card's layout before open()
        // shows the browser.
        browser.setBounds (0, 0, 1280, 940);
        browser.setCard ({ 346, 52, 660, 440 });
        browser.resized();
        browser.open();
    }

    std::string factoryRows() { return describe (browser.getFactoryList().getRows()); }
    std::string userRows() { return describe (browser.getUserList().getRows()); }

    // The row of a list whose header carries this label, or -1.
    static int headerRow (PresetBrowser::List& list, const juce::String& name)
    {
        const auto& rows = list.getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].header && rows[i].name == name)
                return (int) i;
        return -1;
    }

    void clickRow (PresetBrowser::List& list, int row, juce::ModifierKeys mods = {})
    {
        Mouse mouse (list);
        // The click lands at (20, 40) with the left button plus `mods`; listBoxItemClicked is
        // called directly, so the row need not be on screen or even exist.
        list.listBoxItemClicked (row, mouse.event ({ 20, 40 }, testing_helpers::leftButton (mods), 1, false));
    }

    // The text editor reports its changes, Return and Escape through the
    // message loop.
    void type (const juce::String& text)
    {
        browser.getSearch().setText (text, true);
        testing_helpers::runMessageLoopFor (5);
    }
    void pressInSearch (int key)
    {
        browser.getSearch().keyPressed (juce::KeyPress (key));
        testing_helpers::runMessageLoopFor (5);
    }
};
}

TEST (PresetBrowserRows, GroupByCategoryWithHeadersAndCounts)
{
    // keyOf gives each preset index its category key: 3 and 4 have keys no category lists, and 5
    // shares pads with 1.
    const std::vector<juce::String> keyOf { "init", "pads", "keys", "xx", "", "pads" };
    const auto categoryOf = [&keyOf] (int i) { return keyOf[(size_t) i]; };
    const std::vector<PresetBrowser::Category> categories { { "init", "Init" }, { "pads", "Pads" }, { "keys", "Keys" } };
    const std::vector<int> all { 0, 1, 2, 3, 4, 5 };

    struct Case { const char* what; std::vector<int> presets; std::set<juce::String> collapsed; bool forceOpen; std::string rows; };
    // All open, preset 0 of the first category, init, comes before any header; pads lists 1 and 5
    // in index order, keys 2, and OTHER gathers 3 and 4. Folding pads keeps its header and count
    // of 2 but drops its rows; forceOpen ignores the collapsed set; a collapsed init changes
    // nothing; groups with no presets get no header.
    const Case cases[] {
        { "all open", all, {}, false, "0 [PADS 2 open] 1 5 [KEYS 1 open] 2 [OTHER 2 open] 3 4 " },
        { "pads folded", all, { "pads" }, false, "0 [PADS 2 closed] [KEYS 1 open] 2 [OTHER 2 open] 3 4 " },
        { "forced open", all, { "pads", "#other" }, true, "0 [PADS 2 open] 1 5 [KEYS 1 open] 2 [OTHER 2 open] 3 4 " },
        { "other folded", all, { "#other" }, false, "0 [PADS 2 open] 1 5 [KEYS 1 open] 2 [OTHER 2 closed] " },
        { "init never folds", all, { "init" }, false, "0 [PADS 2 open] 1 5 [KEYS 1 open] 2 [OTHER 2 open] 3 4 " },
        { "empty groups have no header", { 5, 3 }, {}, false, "[PADS 1 open] 5 [OTHER 1 open] 3 " },
        { "nothing", {}, {}, false, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (PresetBrowser::buildRows (c.presets, categoryOf, categories, c.collapsed, c.forceOpen)), c.rows) << c.what;

    // A first category other than "init" gets a header like the rest.
    const std::vector<PresetBrowser::Category> padsFirst { { "pads", "Pads" }, { "init", "Init" } };
    // Here init is second, so preset 0 gets an INIT header after pads.
    EXPECT_EQ (describe (PresetBrowser::buildRows ({ 0, 1 }, categoryOf, padsFirst, {}, false)), "[PADS 1 open] 1 [INIT 1 open] 0 ");

    // Without categories, or without a category function: flat.
    EXPECT_EQ (describe (PresetBrowser::buildRows (all, categoryOf, {}, {}, false)), "0 1 2 3 4 5 ");
    EXPECT_EQ (describe (PresetBrowser::buildRows (all, {}, categories, {}, false)), "0 1 2 3 4 5 ");

    // A key listed twice still lists each preset once.
    const std::vector<PresetBrowser::Category> twice { { "init", "Init" }, { "pads", "Pads" }, { "pads", "More pads" } };
    // The second pads entry adds no rows, and keys is not listed here, so preset 2 joins 3 and 4
    // under OTHER, making three.
    EXPECT_EQ (describe (PresetBrowser::buildRows (all, categoryOf, twice, {}, false)), "0 [PADS 2 open] 1 5 [OTHER 3 open] 2 3 4 ");

    // In the all-open rows, row 1 is the PADS header with key pads and no preset (-1), row 6 the
    // OTHER header with the otherCategory key, and the last row, a preset, has count 0.
    const auto rows = PresetBrowser::buildRows (all, categoryOf, categories, {}, false);
    EXPECT_EQ (rows[1].key, "pads");
    EXPECT_EQ (rows[1].preset, -1);
    EXPECT_EQ (rows.back().count, 0);
    EXPECT_EQ (rows[6].key, PresetBrowser::otherCategory);
}

TEST_F (Browser, CardLayout)
{
    // With the card at x 346, y 52: the lists sit 16 in from each side, at 362 and 682, each 308
    // wide with a 12 gap, so 682 + 308 = 990 = 346 + 660 - 16. Search starts 12 and lists 50 below
    // the card top; buttons are 28 high at y 452, ending 12 above the card bottom at 480. Left
    // buttons follow with 8 gaps: 362 + 96 + 8 = 466, 466 + 96 + 8 = 570, 570 + 124 + 8 = 702;
    // Close ends at 990.
    EXPECT_EQ (browser.getSearch().getBounds(), juce::Rectangle<int> (462, 64, 300, 26));
    EXPECT_EQ (browser.getFactoryList().getBounds(), juce::Rectangle<int> (362, 102, 308, 338));
    EXPECT_EQ (browser.getUserList().getBounds(), juce::Rectangle<int> (682, 102, 308, 338));
    EXPECT_EQ (browser.getSaveButton().getBounds(), juce::Rectangle<int> (362, 452, 96, 28));
    EXPECT_EQ (browser.getSaveAsButton().getBounds(), juce::Rectangle<int> (466, 452, 96, 28));
    EXPECT_EQ (browser.getShowFolderButton().getBounds(), juce::Rectangle<int> (570, 452, 124, 28));
    EXPECT_EQ (browser.getRescanButton().getBounds(), juce::Rectangle<int> (702, 452, 96, 28));
    EXPECT_EQ (browser.getCloseButton().getBounds(), juce::Rectangle<int> (900, 452, 90, 28));
    // Inside each list the box starts 22 down and fills the remaining 316 of its 338 height.
    EXPECT_EQ (browser.getFactoryList().getBox().getBounds(), juce::Rectangle<int> (0, 22, 308, 316));

    // A card too small for all of it: nothing negative.
    for (const auto card : { juce::Rectangle<int> (10, 10, 120, 60), juce::Rectangle<int> (0, 0, 0, 0) })
    {
        browser.setCard (card);
        browser.resized();
        // A 120 by 60 card and an empty one leave no room, yet every child's width and height stay
        // non-negative.
        for (auto* child : browser.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
    }
}

TEST_F (Browser, ListsSplitFactoryAndUserPresets)
{
    EXPECT_EQ (factoryRows(), "0 [PADS 2 open] 1 5 [KEYS 1 open] 2 [OTHER 2 open] 3 4 ");
    EXPECT_EQ (userRows(), "[PADS 1 open] 6 [OTHER 1 open] 7 ");
    // The factory list has rows, so it shows no empty-list text.
    EXPECT_TRUE (browser.getFactoryList().getEmptyText().isEmpty());
}

TEST_F (Browser, SearchMatchesAnyCaseAndOpensEveryGroup)
{
    // Folding pads first lets the test check that search overrides the fold and that clearing the
    // search restores it.
    browser.toggleCategory ("pads");
    EXPECT_EQ (factoryRows(), "0 [PADS 2 closed] [KEYS 1 open] 2 [OTHER 2 open] 3 4 ");

    // pAd matches Warm Pad, Glass PAD and My Pad whatever their case; groups without a match, init
    // included, lose their rows and headers.
    type ("pAd");
    EXPECT_EQ (factoryRows(), "[PADS 2 open] 1 5 ");
    EXPECT_EQ (userRows(), "[PADS 1 open] 6 ");

    type ("");
    EXPECT_EQ (factoryRows(), "0 [PADS 2 closed] [KEYS 1 open] 2 [OTHER 2 open] 3 4 ") << "the folded group is back";

    type ("zzz");
    // With no match the factory list says No matches, while the empty user list keeps its own
    // hint.
    EXPECT_EQ (browser.getFactoryList().getEmptyText(), "No matches");
    EXPECT_EQ (browser.getUserList().getEmptyText(), "No user presets yet: use Save As...");

    // The message shows over the empty list box.
    const auto image = testing_helpers::paintToImage (browser.getUserList());
    const auto& p = ui::palette();
    // An ink pixel is within 60 of the dim text colour and more than 10 off the screen colour, so
    // anti-aliased text counts and the background does not.
    const auto ink = [&p] (juce::Colour c) { return testing_helpers::coloursNear (c, p.screenTextDim, 60) && ! testing_helpers::coloursNear (c, p.screen, 10); };
    EXPECT_GT (testing_helpers::countPixels (image, { 8, 30, 292, 30 }, ink), 0);
}

TEST_F (Browser, AltClickOnAHeaderSolosItsGroup)
{
    auto& factory = browser.getFactoryList();
    // Alt-click on PADS collapses every other group key, init and #other included, and leaves pads
    // open; preset 0 stays listed since init's key does not fold its rows.
    clickRow (factory, headerRow (factory, "PADS"), testing_helpers::altKey());
    EXPECT_EQ (browser.getCollapsed(), (std::set<juce::String> { "init", "keys", "#other" }));
    EXPECT_EQ (factoryRows(), "0 [PADS 2 open] 1 5 [KEYS 1 closed] [OTHER 2 closed] ");

    // A second Alt-click on the soloed group opens every group again.
    clickRow (factory, headerRow (factory, "PADS"), testing_helpers::altKey());
    EXPECT_TRUE (browser.getCollapsed().empty());

    // Soloing OTHER folds the three config categories.
    clickRow (factory, headerRow (factory, "OTHER"), testing_helpers::altKey());
    EXPECT_EQ (browser.getCollapsed(), (std::set<juce::String> { "init", "pads", "keys" }));

    // A plain click toggles one group; the count stays while it is folded.
    clickRow (factory, headerRow (factory, "OTHER"));
    EXPECT_EQ (factoryRows(), "0 [PADS 2 closed] [KEYS 1 closed] [OTHER 2 closed] ");
    // Return on a header toggles it like a click; header rows never ask the library to load.
    browser.getFactoryList().returnKeyPressed (headerRow (factory, "KEYS"));
    EXPECT_EQ (factoryRows(), "0 [PADS 2 closed] [KEYS 1 open] 2 [OTHER 2 closed] ");
    EXPECT_TRUE (library.loads.empty());
}

TEST_F (Browser, PresetRowsLoadAndCloseOnDoubleClickOrReturn)
{
    auto& factory = browser.getFactoryList();
    // Factory row 2 is preset 1, after preset 0 and the PADS header; row 3 is preset 5.
    clickRow (factory, 2);      // Warm Pad
    EXPECT_EQ (library.loads, std::vector<int> { 1 });
    EXPECT_TRUE (browser.isVisible()) << "a single click keeps the browser open";
    EXPECT_EQ (factory.getBox().getSelectedRow(), 2) << "the loaded preset is selected";

    Mouse mouse (factory);
    factory.listBoxItemDoubleClicked (3, mouse.event ({ 20, 40 }, testing_helpers::leftButton(), 2, false));
    EXPECT_EQ (library.loads.back(), 5);
    EXPECT_FALSE (browser.isVisible());

    browser.open();
    // User row 1 is preset 6, after the PADS header.
    browser.getUserList().returnKeyPressed (1);
    EXPECT_EQ (library.loads.back(), 6);
    EXPECT_FALSE (browser.isVisible());

    // Rows that are not there are ignored.
    const auto loads = library.loads.size();
    // Rows -1 and 99 lie outside the list; click, double-click and Return on them must load
    // nothing.
    for (const auto row : { -1, 99 })
    {
        clickRow (factory, row);
        factory.listBoxItemDoubleClicked (row, mouse.event ({ 20, 40 }, testing_helpers::leftButton(), 2, false));
        factory.returnKeyPressed (row);
    }
    EXPECT_EQ (library.loads.size(), loads);
}

TEST_F (Browser, ReturnInTheSearchLoadsTheFirstMatch)
{
    struct Case { juce::String filter; std::vector<int> loads; bool stays; };
    // Return loads the first match, factory before user: pad hits factory preset 1 first, my hits
    // only user presets, and zzz hits nothing, so the browser stays open.
    const Case cases[] {
        { "pad", { 1 }, false },        // FACTORY first
        { "my", { 6 }, false },         // else USER
        { "zzz", {}, true },
    };
    for (const auto& c : cases)
    {
        library.loads.clear();
        browser.open();
        type (c.filter);
        pressInSearch (juce::KeyPress::returnKey);
        EXPECT_EQ (library.loads, c.loads) << c.filter;
        EXPECT_EQ (browser.isVisible(), c.stays) << c.filter;
    }

    browser.open();
    pressInSearch (juce::KeyPress::escapeKey);
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (Browser, EscapeAndOutsideClicksClose)
{
    // Escape with Shift or Alt, and other keys, are not taken: keyPressed returns false and the
    // browser stays open; plain Escape is taken and closes it.
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (browser.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browser.isVisible());

    browser.open();
    Mouse mouse (browser);
    // (400, 200) lies inside the card, which spans 346 to 1006 across and 52 to 492 down; (300,
    // 20) lies outside, and that click closes the browser without loading.
    mouse.click ({ 400, 200 });
    EXPECT_TRUE (browser.isVisible()) << "inside the card";
    mouse.click ({ 300, 20 });
    EXPECT_FALSE (browser.isVisible());
    EXPECT_TRUE (library.loads.empty());

    browser.open();
    browser.getCloseButton().triggerClick();
    // triggerClick is delivered through the message loop, so the loop runs before the check.
    testing_helpers::runMessageLoopFor (20);
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (Browser, SaveOnlyOnAUserPresetAndButtonsReachTheSource)
{
    struct Case { int current; bool enabled; };
    // Save is enabled only when the current index is a user preset: 6 is, 1 is factory, and -1, 8
    // and 1000 are outside the eight presets 0 to 7.
    const Case cases[] { { -1, false }, { 1, false }, { 6, true }, { 8, false }, { 1000, false } };
    for (const auto& c : cases)
    {
        library.current = c.current;
        browser.refresh();
        EXPECT_EQ (browser.getSaveButton().isEnabled(), c.enabled) << c.current;
    }

    library.current = 6;
    browser.refresh();
    // Each button's onClick is called directly, and each must reach its own source callback once.
    browser.getSaveButton().onClick();
    browser.getSaveAsButton().onClick();
    browser.getShowFolderButton().onClick();
    browser.getRescanButton().onClick();
    EXPECT_EQ (library.saves, 1);
    EXPECT_EQ (library.saveAses, 1);
    EXPECT_EQ (library.reveals, 1);
    EXPECT_EQ (library.refreshes, 1);

    // Rescan shows what the folder now holds; the current number stays.
    library.presets.push_back ({ "New Lead", false, "" });
    browser.getRescanButton().onClick();
    EXPECT_EQ (userRows(), "[PADS 1 open] 6 [OTHER 2 open] 7 8 ");
    EXPECT_EQ (browser.getUserList().getBox().getSelectedRow(), 1);
}

TEST_F (Browser, OpeningUnfoldsTheCurrentGroupAndSelectsTheCurrentPreset)
{
    // Both pads and OTHER are folded and the browser hidden, so open() has to unfold the current
    // preset's group.
    browser.toggleCategory ("pads");
    browser.toggleCategory ("#other");
    browser.setVisible (false);

    struct Case { int current; juce::String opened; int selected; };
    // For current 5 in pads, open() unfolds pads and selects row 3 (0, PADS, 1, 5). Pads stays
    // open for the next case, so current 3 sits at row 7, just after the unfolded OTHER header.
    // Neither is a user preset, so the user list has no selection.
    const Case cases[] { { 5, "pads", 3 }, { 3, "#other", 7 } };
    for (const auto& c : cases)
    {
        library.current = c.current;
        browser.open();
        EXPECT_TRUE (browser.isVisible());
        EXPECT_EQ (browser.getCollapsed().count (c.opened), 0u) << c.current;
        EXPECT_EQ (browser.getFactoryList().getBox().getSelectedRow(), c.selected) << factoryRows();
        EXPECT_EQ (browser.getUserList().getBox().getSelectedRow(), -1);
    }
}

TEST (PresetBrowserSource, OddSourcesNeitherCrashNorListStrayRows)
{
    FakePresets library;
    // An empty name, a category key listed twice and a current index past the end must neither
    // crash nor give a row outside 0 to 7, and leave Save disabled.
    library.presets[2].name = "";
    library.categories.push_back ({ "pads", "Pads again" });
    library.current = 50;
    PresetBrowser browser (library.source());
    browser.setBounds (0, 0, 1280, 940);
    browser.setCard ({ 346, 52, 660, 440 });
    browser.resized();
    browser.open();
    EXPECT_FALSE (browser.getSaveButton().isEnabled());
    for (auto* list : { &browser.getFactoryList(), &browser.getUserList() })
        for (const auto& row : list->getRows())
            if (! row.header)
            {
                EXPECT_GE (row.preset, 0);
                EXPECT_LT (row.preset, (int) library.presets.size());
            }
    // Painting runs only to show it survives the odd source; the image is not checked.
    testing_helpers::paintToImage (browser);

    // Only the required callbacks, or none at all.
    PresetBrowser::Source required;
    required.count = [] { return 2; };
    required.name = [] (int i) { return juce::String ("P") + juce::String (i); };
    required.isFactory = [] (int) { return true; };
    required.current = [] { return 0; };
    required.load = [] (int) {};
    for (auto source : { required, PresetBrowser::Source {} })
    {
        PresetBrowser bare (source);
        bare.setBounds (0, 0, 800, 600);
        bare.setCard ({ 20, 20, 660, 440 });
        bare.resized();
        bare.open();
        bare.getSaveButton().onClick();
        bare.getSaveAsButton().onClick();
        bare.getShowFolderButton().onClick();
        bare.getRescanButton().onClick();
        bare.getSearch().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        testing_helpers::runMessageLoopFor (5);
        testing_helpers::paintToImage (bare);
    }
}

TEST (PresetBrowserSearch, TheHintStaysInTheFocusedBoxUntilTheFirstKey)
{
    // Opening gives the search box the keyboard focus, which takes a window.
    SKIP_WITHOUT_DISPLAY();
    testing_helpers::ThemeGuard guard;
    FakePresets library;
    PresetBrowser browser (library.source());
    browser.setBounds (0, 0, 1280, 940);
    browser.setCard ({ 346, 52, 660, 440 });
    browser.resized();
    // The browser is put on the desktop as its own window so the search box can take focus; it is
    // removed at the end.
    browser.addToDesktop (0);
    browser.open();
    auto& search = browser.getSearch();
    // Other tests' windows on the same screen may take the focus back while
    // this one asks for it; ask again until the window has it.
    ASSERT_TRUE (testing_helpers::runMessageLoopUntil ([&search]
    {
        if (! search.hasKeyboardFocus (false))
            search.grabKeyboardFocus();
        return search.hasKeyboardFocus (false);
    }));

    // Paints the search box into a recording context and counts only the glyphs drawn in the dim
    // text colour.
    const auto hintGlyphs = [&search]
    {
        juce::Image image (juce::Image::ARGB, search.getWidth(), search.getHeight(), true);
        testing_helpers::RecordingContext context (image);
        {
            juce::Graphics g (context);
            search.paintEntireComponent (g, false);
        }
        return std::count (context.glyphColours.begin(), context.glyphColours.end(), ui::palette().screenTextDim);
    };
    EXPECT_EQ (hintGlyphs(), 13);   // "Search presets" less its blank

    // One typed key hides the hint; erasing it with Backspace brings the 13 hint glyphs back.
    search.keyPressed (juce::KeyPress ('p', {}, 'p'));
    EXPECT_EQ (search.getText(), "p");
    EXPECT_EQ (hintGlyphs(), 0);

    search.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (hintGlyphs(), 13);
    browser.removeFromDesktop();
}

TEST (PresetBrowserText, HeaderArrowsAreRealGlyphs)
{
    // The arrows must come out as triangles, not as the box of a missing glyph.
    const auto outline = [] (const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (ui::fonts::engraved (13.0f, true), text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path.getBounds();
    };
    // The outline drawn for the character in `missing` is taken as the missing-glyph box, which
    // each arrow's outline must differ from.
    const auto missing = outline (juce::String::charToString ((juce::juce_wchar) 0xe000));
    for (const auto& arrow : { down, right })
    {
        const auto bounds = outline (arrow);
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_NE (bounds, missing);
    }
}

// Disabled, so it runs only when asked for: it writes a PNG per theme, browser plain and searched
// for pad, over a component painted like the editor's panel.
TEST (PresetBrowserLook, DISABLED_PicturesForCheckingByEye)
{
    // The panel behind the browser, as the editor paints it.
    struct Panel : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (ui::palette().background);
            g.setColour (ui::palette().surface);
            g.fillRect (20, 60, 1240, 860);
        }
    };

    testing_helpers::ThemeGuard guard;
    for (const auto theme : { ui::ThemeName::night, ui::ThemeName::panel, ui::ThemeName::vintage })
    {
        ui::setTheme (theme);
        ui::PanelLookAndFeel look;
        look.applyPalette();
        FakePresets library;
        library.current = 6;
        Panel panel;
        panel.setLookAndFeel (&look);
        panel.setSize (1280, 940);
        PresetBrowser browser (library.source());
        panel.addChildComponent (browser);
        browser.setBounds (panel.getLocalBounds());
        browser.setCard ({ 346, 52, 660, 440 });
        browser.resized();
        // keys is folded and factory row 4, the KEYS header, is selected so the pictures show a
        // closed group and a selection.
        browser.toggleCategory ("keys");
        browser.open();
        browser.getFactoryList().getBox().selectRow (4);
        const auto plain = testing_helpers::paintToImage (panel);
        browser.getSearch().setText ("pad", true);
        testing_helpers::runMessageLoopFor (5);
        const auto searched = testing_helpers::paintToImage (panel);
        testing_helpers::writePng (testing_helpers::besideEachOther ({ plain, searched }), "preset-browser-" + ui::nameOf (theme));
        // The browser leaves the panel and the panel drops the look before the loop body ends.
        panel.removeChildComponent (&browser);
        panel.setLookAndFeel (nullptr);
    }
}
