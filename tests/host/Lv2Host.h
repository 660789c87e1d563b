#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QVT::Testing
{

/** A small LV2 host over Debian's lilv, as the LV2 check uses it: it reads
    one bundle and runs its plug-in the way a Linux host does. Its interface
    holds no lilv or LV2 type, so that the check's other half can see the
    framework's headers (which carry a copy of lilv's) without the two
    meeting in one file. */
class Lv2Host
{
public:
    struct ScalePoint
    {
        float value = 0.0f;
        std::string label;
    };

    /** What the description says of one parameter. */
    struct Parameter
    {
        bool found = false;
        bool isEnumeration = false;
        float minimum = 0.0f, maximum = 0.0f; // NaN when missing
        std::vector<ScalePoint> points;       // by value
    };

    struct Preset
    {
        std::string uri, label;
    };

    /** One instance with every port connected, run block by block. */
    class Instance
    {
    public:
        ~Instance();
        bool isValid() const noexcept;

        /** Puts a patch:Set of a parameter on the control input for the next block. */
        void send (const std::string& parameterId, float value);

        /** Runs one block and adds the values it reported to reports. */
        void runBlock();

        /** Runs blocks, giving the plug-in's message thread a few
            milliseconds between them, until the condition holds or two
            seconds have passed. */
        bool runUntil (const std::function<bool()>& condition);

        /** Restores a state saved as the framework's wrapper saves one: its
            base64 text of the state bytes under its own key. */
        bool restoreState (const std::string& base64);

        /** Restores one of the bundle's presets. */
        bool restorePreset (const std::string& presetUri);

        /** The base64 text the plug-in's state interface saves; empty if none. */
        std::string saveState();

        /** The values reported on the notify port, by parameter identifier. */
        std::map<std::string, float> reports;

    private:
        friend class Lv2Host;
        struct Impl;
        explicit Instance (std::unique_ptr<Impl>);
        std::unique_ptr<Impl> impl;
    };

    Lv2Host (const std::string& bundleDirectory, const std::string& pluginUri);
    ~Lv2Host();

    bool hasPlugin() const noexcept;

    /** The parameters the description lists as writable, by identifier. */
    std::vector<std::string> writableParameters() const;

    Parameter describe (const std::string& parameterId) const;
    std::vector<Preset> presets() const;

    /** Instantiates and activates the plug-in at 48 kHz in blocks of 512. */
    Instance instantiate();

private:
    struct World;
    std::unique_ptr<World> world;
};

} // namespace QVT::Testing
