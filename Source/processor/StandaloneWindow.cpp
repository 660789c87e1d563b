/*
 * Runs the Options menu of the standalone window, from the click to the saved, loaded or reset
 * song. The menu, the file choosers and the confirmation box all return at once, and the work goes
 * on in their callbacks. Saving and loading pass the processor's state to and from a file as plain
 * bytes. Both start their chooser from the path kept in the plugin holder's settings and store the
 * newly picked one there. Replacing an existing file and resetting pass through the same
 * confirmation step first.
 */
#include "processor/StandaloneWindow.h"

#include "processor/SongFile.h"

namespace QVT
{

namespace
{
    // The settings key the framework's holder keeps the last song file under.
    constexpr auto lastFileKey = "lastStateFile";
}

void StandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsEntry, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveEntry, TRANS ("Save current state..."));
    menu.addItem (loadEntry, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetEntry, TRANS ("Reset to default state"));
    menu.addSeparator();
    menu.addItem (chartEntry, TRANS ("Chord charts..."));

    // The menu outlives this call, so the callback holds a SafePointer, which turns null if the
    // window is deleted while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [window = SafePointer<StandaloneWindow> (this)] (int entry) {
                            if (window != nullptr)
                                window->chooseMenuEntry (entry);
                        });
}

void StandaloneWindow::chooseMenuEntry (int entry)
{
    switch (entry)
    {
        case audioSettingsEntry:
            getPluginHolder()->showAudioSettingsDialog();
            break;
        case saveEntry:
            saveSong();
            break;
        case loadEntry:
            loadSong();
            break;
        case resetEntry:
            askFirst (TRANS ("Reset to default state"),
                      TRANS ("Every setting goes back to its default, and the custom drums, lines and tones "
                             "and the chord looper's loop are erased."),
                      TRANS ("Reset"),
                      [this] { resetToDefaultState(); });
            break;
        case chartEntry:
            // The panel's own chart menu, so that both say and do the same.
            if (auto* button = dynamic_cast<juce::Button*> (findWithId (*this, "chart")))
                button->triggerClick();
            break;
        // A menu dismissed without a choice reports 0, which is why the entries are numbered from
        // 1; it ends here and does nothing.
        default:
            break;
    }
}

// Searches depth first: each child is tested before its own descendants, and the first match wins.
// The parent itself is not tested. Without a match the result is null, which the caller's
// dynamic_cast passes on, so the chart entry then does nothing.
juce::Component* StandaloneWindow::findWithId (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = findWithId (*child, id))
            return found;
    }
    return nullptr;
}

void StandaloneWindow::saveSong()
{
    // The overwrite question comes after the extension is settled, so that it
    // names the file that would really be replaced.
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"),
                                                   SongFile::suggestedForSave (lastSongFile(), songFolder()),
                                                   SongFile::pattern);
    // The flag warnAboutOverwriting is left out, since the chooser would ask about the name as
    // typed, before the extension is settled.
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

    // The chooser is a member because its dialog needs the object to live on after launchAsync
    // returns; assigning a new chooser destroys the earlier one.
    chooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& fc) {
        if (fc.getResult() == juce::File())
            return;

        const auto file = SongFile::toWrite (fc.getResult());
        if (file.exists())
            askFirst (TRANS ("Replace the file?"),
                      TRANS ("FILE is there already. Replace it with the current song?").replace ("FILE", file.getFullPathName()),
                      TRANS ("Replace"),
                      [this, file] { writeSong (file); });
        else
            writeSong (file);
    });
}

void StandaloneWindow::writeSong (const juce::File& file)
{
    // Stored before the write, so the choice is remembered even when writing fails.
    rememberSongFile (file);

    juce::MemoryBlock data;
    getAudioProcessor()->getStateInformation (data);

    // JUCE writes to a temporary file and then moves it over the target, so a failed write leaves
    // an earlier song in place. The path is put in after translation, so a translated text has to
    // keep the word FILE.
    if (! file.replaceWithData (data.getData(), data.getSize()))
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Save current state"),
                                                TRANS ("The song could not be written to FILE.").replace ("FILE", file.getFullPathName()));
}

void StandaloneWindow::loadSong()
{
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"),
                                                   SongFile::suggestedForLoad (lastSongFile(), songFolder()),
                                                   SongFile::pattern);
    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& fc) {
        const auto file = fc.getResult();
        // A cancelled chooser gives an empty File; returning here keeps the remembered path and
        // the current song as they are.
        if (file == juce::File())
            return;

        rememberSongFile (file);

        juce::MemoryBlock data;
        // The bytes go in just as writeSong got them from getStateInformation, with nothing added
        // or stripped on the way.
        if (file.loadFileAsData (data))
            getAudioProcessor()->setStateInformation (data.getData(), (int) data.getSize());
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Load a saved state"),
                                                    TRANS ("FILE could not be read.").replace ("FILE", file.getFullPathName()));
    });
}

void StandaloneWindow::askFirst (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                 std::function<void()> onConfirm)
{
    // Return confirms and Escape cancels; no letter does either, since every
    // letter key is a note key to the player.
    auto* box = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon, this);
    box->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The last argument makes the modal manager delete the box once it is dismissed, so the bare
    // new above needs no matching delete.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [window = SafePointer<StandaloneWindow> (this), confirm = std::move (onConfirm)] (int result) {
                                  // Only the confirm button returns 1. The window is checked as
                                  // well, because the callers' onConfirm functions capture a plain
                                  // this.
                                  if (result == 1 && window != nullptr)
                                      confirm();
                              }),
                          true);
}

juce::File StandaloneWindow::lastSongFile() const
{
    auto* settings = pluginHolder->settings.get();
    // Without settings the result is an empty File, the same as when no song has been remembered
    // yet.
    return settings != nullptr ? juce::File (settings->getValue (lastFileKey)) : juce::File();
}

void StandaloneWindow::rememberSongFile (const juce::File& file)
{
    if (auto* settings = pluginHolder->settings.get())
        settings->setValue (lastFileKey, file.getFullPathName());
}

juce::File StandaloneWindow::songFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Falls back to the home directory where the system has no documents folder.
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

} // namespace QVT
