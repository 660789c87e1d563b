#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace QVT
{

class PanelFace;

/** The panel's menu for chord charts: open one as the song, close it, and
    save or load the chord looper's take as a chart. The same in the
    application and in a plug-in, which has no menu bar of its own. */
class ChartMenu
{
public:
    explicit ChartMenu (PanelFace& faceToUse) : face (faceToUse) {}

    void show (juce::Component& target);

    /** The file pattern the choosers show. */
    static constexpr const char* filePattern = "*.chart";

private:
    void chooseAndRead (const juce::String& title, std::function<std::optional<std::string> (const std::string&)> use);
    void chooseAndSaveLoop();
    static void tell (const juce::String& title, const juce::String& message);

    PanelFace& face;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File lastFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
};

} // namespace QVT
