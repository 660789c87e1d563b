/*
 * Shows the chart menu and carries out its choices through the panel's face. Menu, file choosers
 * and message boxes are all asynchronous, so each step continues in a callback after the function
 * that started it has returned. Opening a chart and loading one into the looper share one reading
 * path and differ only in the function that receives the text. Both directions remember the folder
 * last used.
 */
#include "ui/ChartMenu.h"

#include "processor/PanelFace.h"

namespace QVT
{

namespace
{
    // A chart is text a person writes; anything far larger is not one.
    static constexpr juce::int64 largestChartBytes = 16 * 1024 * 1024;

    // Numbering starts at 1 because the popup menu reports 0 when it is dismissed without a
    // choice.
    enum Item { openChart = 1, closeChart, saveLoop, loadLoop };
}

void ChartMenu::show (juce::Component& target)
{
    juce::PopupMenu menu;
    menu.addItem (openChart, "Open a chord chart...");
    // The third argument enables the item. It is evaluated while the menu is built, so the item
    // does not follow a change made while the menu is open.
    menu.addItem (closeChart, "Close the chart", face.hasChart());
    menu.addSeparator();
    menu.addItem (saveLoop, "Save the looper's take as a chart...", face.getLoopAsChart().has_value());
    menu.addItem (loadLoop, "Load a chart into the looper...");

    // The target may be deleted while the menu is open; the safe pointer then turns null and the
    // callback stops before it touches the face. The callback also uses this object, which
    // therefore has to live as long as the target.
    juce::Component::SafePointer<juce::Component> alive (&target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [this, alive] (int chosen)
                        {
                            if (alive == nullptr)
                                return;
                            switch (chosen)
                            {
                                case openChart:
                                    chooseAndRead ("Open a chord chart", [this] (const std::string& text) { return face.openChart (text); });
                                    break;
                                case closeChart: face.closeChart(); break;
                                case saveLoop:   chooseAndSaveLoop(); break;
                                case loadLoop:
                                    chooseAndRead ("Load a chart into the looper", [this] (const std::string& text) { return face.loadChartIntoLooper (text); });
                                    break;
                                default: break;
                            }
                        });
}

void ChartMenu::tell (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

// The function passed as use returns a description of the problem, or nothing when the text was
// accepted.
void ChartMenu::chooseAndRead (const juce::String& title, std::function<std::optional<std::string> (const std::string&)> use)
{
    // Held in a member because launchAsync returns at once and the chooser must outlive the
    // dialog. Starting another one replaces it.
    chooser = std::make_unique<juce::FileChooser> (title, lastFolder, filePattern);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, title, use] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              // An empty result means the dialog was cancelled; the remembered
                              // folder stays as it was.
                              if (file == juce::File())
                                  return;
                              lastFolder = file.getParentDirectory();
                              // The size is checked before loading so that a huge file is never
                              // read into memory. A file of exactly 16 MB still passes.
                              if (! file.existsAsFile() || file.getSize() > largestChartBytes)
                                  return tell (title, file.getFileName() + " is not a chord chart.");

                              juce::MemoryBlock bytes;
                              if (! file.loadFileAsData (bytes))
                                  return tell (title, file.getFileName() + " cannot be read.");
                              if (const auto problem = use (bytes.toString().toStdString()))
                                  tell (title, file.getFileName() + ", " + juce::String (*problem));
                          });
}

void ChartMenu::chooseAndSaveLoop()
{
    const juce::String title ("Save the looper's take as a chart");
    chooser = std::make_unique<juce::FileChooser> (title, lastFolder.getChildFile ("Loop.chart"), filePattern);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this, title] (const juce::FileChooser& fc)
                          {
                              auto file = fc.getResult();
                              if (file == juce::File())
                                  return;
                              // The extension is replaced or added: "take" and "take.txt" both
                              // become "take.chart".
                              if (! file.hasFileExtension ("chart"))
                                  file = file.withFileExtension ("chart");
                              lastFolder = file.getParentDirectory();

                              // Fetched again rather than kept from when the menu was built, since
                              // the looper's take can change while the dialog is open.
                              const auto text = face.getLoopAsChart();
                              if (! text)
                                  return tell (title, "The looper has no finished take.");
                              // The length is passed along, so the text is read as UTF-8 by its
                              // size and needs no terminator.
                              if (! file.replaceWithText (juce::String::fromUTF8 (text->data(), (int) text->size())))
                                  tell (title, file.getFullPathName() + " cannot be written.");
                          });
}

} // namespace QVT
