#pragma once

#include "ui/TextOnlyFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace ui
{
// The card in which the player searches, browses, loads and manages presets.
// It covers the whole panel while shown, dims what lies behind and closes on
// a click outside its card or on Escape. It knows nothing of the preset
// manager: everything goes through its Source.
class PresetBrowser : public juce::Component
{
public:
    struct Category
    {
        juce::String key;    // the id stored with presets
        juce::String name;   // the label shown
    };

    // One index space over every preset. count, name, isFactory, current and
    // load must be set; the others may be empty, and without category or
    // categories the lists are flat.
    struct Source
    {
        std::function<int()> count;
        std::function<juce::String (int)> name;
        std::function<bool (int)> isFactory;
        std::function<int()> current;
        std::function<void (int)> load;
        std::function<void()> save;
        std::function<void()> saveAs;
        std::function<void()> reveal;
        std::function<void()> refresh;
        std::function<juce::String (int)> category;
        std::function<std::vector<Category>()> categories;
    };

    struct Row
    {
        bool header = false;
        int preset = -1;
        juce::String key;
        juce::String name;
        int count = 0;
        bool collapsed = false;
    };

    // The key of the group of presets whose category is not listed.
    static const juce::String otherCategory;

    class List;

    // The search box. It has the keyboard focus from the moment the browser
    // opens, and JUCE draws a text editor's hint only while it has not, so
    // this one draws its hint itself for as long as it is empty.
    class SearchBox : public juce::TextEditor
    {
    public:
        SearchBox() { setInputFilter (&textOnly, false); }
        void setHint (const juce::String& text, juce::Colour colour);
        void paintOverChildren (juce::Graphics&) override;

    private:
        juce::Colour hintColour;
        TextOnlyFilter textOnly;   // what is pasted is text
    };

    explicit PresetBrowser (Source source);
    ~PresetBrowser() override;

    // Shows the browser with the current preset's group open and selected.
    void open();
    void refresh();
    void updateFilter();
    void toggleCategory (const juce::String& key);
    void presetClicked (int index, bool close);

    static std::vector<Row> buildRows (const std::vector<int>& presets, const std::function<juce::String (int)>& categoryOf,
                                       const std::vector<Category>& categories, const std::set<juce::String>& collapsed,
                                       bool forceOpen);

    // The card's area in the browser's coordinates; set it before laying out.
    void setCard (juce::Rectangle<int> area) { card = area; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    const std::set<juce::String>& getCollapsed() const noexcept { return collapsed; }
    SearchBox& getSearch() noexcept { return search; }
    List& getFactoryList() noexcept { return *factoryList; }
    List& getUserList() noexcept { return *userList; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getSaveAsButton() noexcept { return saveAsButton; }
    juce::TextButton& getShowFolderButton() noexcept { return showFolderButton; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    int presetCount() const;
    int currentPreset() const;
    void updateSaveButton();
    void afterAction();
    void solo (const juce::String& key);
    void loadFirstListed();

    std::set<juce::String> collapsed;
    Source source;
    juce::Rectangle<int> card;
    SearchBox search;
    std::unique_ptr<List> factoryList;
    std::unique_ptr<List> userList;
    juce::TextButton saveButton { "Save" };
    juce::TextButton saveAsButton { "Save As..." };
    juce::TextButton showFolderButton { "Show Folder" };
    juce::TextButton rescanButton { "Rescan" };
    juce::TextButton closeButton { "Close" };

    friend class List;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

// One of the browser's two lists, FACTORY or USER, grouped under category
// headers.
class PresetBrowser::List : public juce::Component,
                            public juce::ListBoxModel
{
public:
    List (PresetBrowser& owner, bool isFactoryList);
    ~List() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

    // The rows shown, and the text shown instead when there are none.
    const std::vector<Row>& getRows() const noexcept { return rows; }
    juce::String getEmptyText() const;
    juce::ListBox& getBox() noexcept { return box; }

private:
    friend class PresetBrowser;

    const Row* rowAt (int row) const;

    PresetBrowser& browser;
    bool factory;
    juce::ListBox box;
    std::vector<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (List)
};
}
