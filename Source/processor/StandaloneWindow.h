#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "processor/MidiOutputHandover.h"

#include <functional>
#include <memory>

namespace QVT
{

/** The framework's standalone window with an Options menu of the
    instrument's own: the same four entries, but songs are saved under their
    extension and the file choosers show songs, and a reset, which erases the
    song and every custom edit, asks first. */
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum MenuEntry
    {
        audioSettingsEntry = 1,
        saveEntry,
        loadEntry,
        resetEntry,
        chartEntry
    };

    void buttonClicked (juce::Button*) override;  // the Options button
    void chooseMenuEntry (int entry);
    static juce::Component* findWithId (juce::Component& parent, const juce::String& id);

    void saveSong();
    void loadSong();
    void writeSong (const juce::File& file);
    void askFirst (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                   std::function<void()> onConfirm);

    juce::File lastSongFile() const;
    void rememberSongFile (const juce::File& file);
    static juce::File songFolder();

    std::unique_ptr<juce::FileChooser> chooser;
    MidiOutputHandover midiOutputHandover { getPluginHolder()->deviceManager };

    JUCE_DECLARE_NON_COPYABLE (StandaloneWindow)
};

} // namespace QVT
