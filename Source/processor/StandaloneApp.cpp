// The desktop application: the framework's plug-in holder and window around
// one processor. The holder does the work (devices, the settings keys); the
// window has the instrument's own Options menu, and this class says where the
// settings live and makes sure the song is kept however the application ends.

#include "processor/AppIcon.h"
#include "processor/StandaloneWindow.h"
#include "processor/TerminationSignal.h"

namespace QVT
{

class StandaloneApp : public juce::JUCEApplication
{
public:
    static constexpr auto name = "Quorvi-Tone";
    static constexpr auto version = QVT_APP_VERSION;
    static constexpr int settingsSaveDelayMs = 3000;
    // Large enough for a task bar or a switcher, small enough for one X property.
    static constexpr int windowIconPixels = 128;

    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = settingsSaveDelayMs;

        // With no folder name the framework picks the per-user application
        // data folder on macOS and Windows, but a dot-folder in the home
        // folder on Linux; name the data folder there too (~/.config).
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
       #endif

        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return name; }
    const juce::String getApplicationVersion() override { return version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Ended by the system (a session ending, kill), the application quits
        // as it does when asked through its window. Caught from the start, so
        // that a signal as soon as the window shows still keeps the song.
        terminationSignal = std::make_unique<TerminationSignal> ([this] { systemRequestedQuit(); });

        // MIDI inputs stay closed until the player enables them in the settings.
        static constexpr bool opensMidiInputsAtStart = false;

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<StandaloneWindow> (name, background, settings.getUserSettings(), false,
                                                     juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                     opensMidiInputsAtStart);

        // The framework gives its windows no icon of their own. The title
        // bar draws the window's; the task bar and the switcher read the
        // native window's, which the window already has at this point.
        if (const auto icon = QVT::drawAppIcon (windowIconPixels); icon.isValid())
        {
            window->setIcon (icon);
            if (auto* peer = window->getPeer())
                peer->setIcon (icon);
        }
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The holder keeps the song only when its window is closed; an
        // interrupt from the terminal or a termination signal ends the
        // application without that, so the song is kept here.
        if (window != nullptr)
            window->getPluginHolder()->savePluginState();

        window = nullptr; // writes the window position and the device setup
        settings.saveIfNeeded();
        terminationSignal = nullptr;
    }

    void systemRequestedQuit() override
    {
        // A dialog that is still open is dismissed first, and the request
        // repeated once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    juce::ApplicationProperties settings;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<TerminationSignal> terminationSignal;
};

} // namespace QVT

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QVT::StandaloneApp();
}
