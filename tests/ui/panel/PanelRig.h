#pragma once

#include "orvane/OrvaneProcessor.h"
#include "ui/PanelLookAndFeel.h"
#include "ui/Settings.h"
#include "ui/Theme.h"
#include "ui/panel/OrvaneEditor.h"
#include "ui/panel/OrvanePanel.h"
#include "ui/panel/OrvanePanelPages.h"

#include "helpers/EditorLookGuard.h"

#include <memory>

namespace testing_helpers
{
// An instrument processor, made as the standalone application or a plug-in
// makes it, with the panel or the whole editor over it. The kit's
// process-wide look switches the editor sets, the cheeks' wood and the
// settings and mappings files are put back when the rig ends.
struct PanelRig
{
    explicit PanelRig (bool standalone = false)
    {
        settings().deleteFile();
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_Undefined);
        processor = std::make_unique<OrvaneProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        mappingsFile = processor->midiLearn.defaultsFile();
    }

    ~PanelRig()
    {
        editor.reset();
        panel.reset();
        processor.reset();
        settings().deleteFile();
        mappingsFile.deleteFile();
    }

    static juce::File settings() { return ui::settingsFile (OrvaneEditor::applicationName); }

    // A bare panel in the given theme (the vintage one with the product's
    // character), without an editor around it.
    OrvanePanel& openPanel (ui::ThemeName theme = ui::ThemeName::night)
    {
        ui::vintageCharacter = OrvaneEditor::withVintageCharacter (*processor);
        ui::setTheme (theme);
        looks->lookAndFeel.applyPalette();
        panel = std::make_unique<OrvanePanel> (*processor);
        return *panel;
    }

    // The whole editor as the processor makes it, opened with the theme
    // stored in the settings file.
    ui::EditorShell& openEditor (ui::ThemeName theme)
    {
        ui::writeThemeSetting (OrvaneEditor::applicationName, theme);
        std::unique_ptr<juce::AudioProcessorEditor> made (processor->createEditor());
        editor.reset (dynamic_cast<OrvaneEditor*> (made.get()));
        if (editor != nullptr)
            made.release();
        return *editor;
    }

    OrvanePanel& editorPanel() const { return *dynamic_cast<OrvanePanel*> (editor->getPanel()); }

    EditorLookGuard guard;
    juce::SharedResourcePointer<ui::DefaultLookAndFeel> looks;   // the editor's look, as the desktop default
    std::unique_ptr<OrvaneProcessor> processor;
    juce::File mappingsFile;
    std::unique_ptr<OrvanePanel> panel;
    std::unique_ptr<OrvaneEditor> editor;
};
}
