/*
 * Loads an LV2 bundle through lilv and plays host to one of its plug-ins in blocks of 512 samples
 * at 48 kHz. World owns what the instances share: lilv's world, the URID map and the features
 * handed over at instantiation. An Instance connects the ports to its own buffers and talks to the
 * plug-in in patch:Set atoms: send() queues a parameter change, runBlock() delivers the queue,
 * then copies the values the plug-in announces into reports. State travels as base64 text through
 * restoreState() and saveState(). An Instance refers to the World, so it has to be destroyed
 * before its Lv2Host.
 */
#include "host/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace QVT::Testing
{

namespace
{
    constexpr double sampleRate = 48000.0;
    // Audio buffers, every run and the block length options take their size from here. They have
    // to agree, or the plug-in would be run for more samples than its buffers hold.
    constexpr uint32_t blockLength = 512;

    /** The host's URID map; the plug-in may map from its own threads too. */
    class UridMap
    {
    public:
        UridMap()
        {
            // The callbacks get this address back as their handle, so a map has to stay where it
            // was built; its mutex already rules out copying and moving.
            mapData.handle = this;
            mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); };
            unmapData.handle = this;
            unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->unmap (urid); };
        }

        LV2_URID map (const char* uri)
        {
            const std::scoped_lock lock (mutex);
            // LV2 reserves URID 0 for "none", so the ids start at 1: the first text gets 0 + 1 =
            // 1, the second 2. For a text already known try_emplace changes nothing and the old id
            // is returned, which keeps id - 1 the index into uris.
            const auto [entry, added] = ids.try_emplace (uri, (LV2_URID) uris.size() + 1);
            if (added)
                uris.emplace_back (uri);
            return entry->second;
        }

        const char* unmap (LV2_URID urid)
        {
            // The text returned is used after the lock is released. That holds because texts are
            // never removed or changed once added. An unknown URID, 0 included, gives null.
            const std::scoped_lock lock (mutex);
            return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
        }

        LV2_URID_Map mapData {};
        LV2_URID_Unmap unmapData {};

    private:
        std::mutex mutex;
        std::unordered_map<std::string, LV2_URID> ids;
        std::deque<std::string> uris; // by URID - 1; a deque keeps each text in place as it grows
    };

    /** An owned lilv node. */
    struct Node
    {
        explicit Node (LilvNode* n) : node (n) {}
        // A copy would free the same node twice. The node may be null, which is how describe() and
        // presets() see that a value is missing.
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        ~Node() { lilv_node_free (node); }
        operator const LilvNode*() const noexcept { return node; }
        LilvNode* const node;
    };

    // Reads a number whichever way the Turtle wrote it, 30 or 30.0. A missing or non-numeric node
    // gives NaN, which compares equal to nothing and so can't pass for a real limit of 0.
    float numberOf (const LilvNode* node)
    {
        if (node != nullptr && lilv_node_is_float (node))
            return lilv_node_as_float (node);
        if (node != nullptr && lilv_node_is_int (node))
            return (float) lilv_node_as_int (node);
        return std::nanf ("");
    }
}

struct Lv2Host::World
{
    World (const std::string& bundleDirectory, const std::string& uri)
        : pluginUri (uri)
    {
        // LV2 bundle URIs end in a slash, and lilv resolves the bundle's files against it:
        // "/tmp/a.lv2" becomes "/tmp/a.lv2/".
        const auto directory = bundleDirectory.empty() || bundleDirectory.back() != '/' ? bundleDirectory + "/" : bundleDirectory;
        const Node bundle { lilv_new_file_uri (world, nullptr, directory.c_str()) };
        lilv_world_load_bundle (world, bundle);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginNode);
        // The manifest usually only points to the files that describe the plug-in.
        // writableParameters() and describe() query the world directly, so those files have to be
        // loaded by then.
        if (plugin != nullptr)
            lilv_world_load_resource (world, pluginNode);
    }

    ~World()
    {
        // Nodes belong to the world they were made in, so this one goes first. The plugin pointer
        // is the world's own and is not freed here.
        lilv_node_free (pluginNode);
        lilv_world_free (world);
    }

    // The options and features hold pointers to members of this very object, so a copy would point
    // into the original.
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LV2_URID urid (const std::string& uri) { return uridMap.map (uri.c_str()); }
    // Impl::parameterIdOf() is the inverse: the id "tempo" becomes the plug-in's URI followed by
    // ":tempo", and back.
    std::string parameterUri (const std::string& id) const { return pluginUri + ":" + id; }
    LilvNode* uriNode (const std::string& uri) const { return lilv_new_uri (world, uri.c_str()); }

    // The order of these members matters, as they are initialised from top to bottom: pluginNode
    // needs the URI and the world, options maps its keys through uridMap, and the features take
    // the addresses of both.
    const std::string pluginUri;
    LilvWorld* const world = lilv_world_new();
    LilvNode* const pluginNode = lilv_new_uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = nullptr;
    UridMap uridMap;

    int32_t maxBlock = (int32_t) blockLength;
    // 65536 bytes, the size of Impl::output (8192 words of 8 bytes). Change the two together,
    // since this is the sequence size the plug-in is told.
    int32_t sequenceBytes = 1 << 16;
    // Minimum and maximum both point to maxBlock, which announces a fixed block of 512 samples.
    // The zeroed last entry ends the list, as the null pointer ends features.
    std::array<LV2_Options_Option, 4> options {
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &maxBlock },
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urid (LV2_ATOM__Int), &sequenceBytes },
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    LV2_Feature mapFeature { LV2_URID__map, &uridMap.mapData };
    LV2_Feature unmapFeature { LV2_URID__unmap, &uridMap.unmapData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature boundedBlockFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<const LV2_Feature*, 5> features { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };
};

struct Lv2Host::Instance::Impl
{
    explicit Impl (World& w)
        : world (w),
          instance (lilv_plugin_instantiate (w.plugin, sampleRate, w.features.data()))
    {
        // Without an instance nothing is connected and the forge is never set up, so send() and
        // runBlock() may be used only when isValid() is true.
        if (instance == nullptr)
            return;

        const Node audioPort { world.uriNode (LV2_CORE__AudioPort) };
        const Node atomPort { world.uriNode (LV2_ATOM__AtomPort) };
        const Node inputPort { world.uriNode (LV2_CORE__InputPort) };
        const Node controlPort { world.uriNode (LV2_CORE__ControlPort) };

        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        // Sized before the loop because the plug-in keeps the address of its element; growing the
        // vector later would leave it with a dangling pointer. The index is the port's own, so
        // entries of other kinds of port stay unused.
        controls.resize (numPorts);
        audio.reserve (numPorts);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
            if (lilv_port_is_a (world.plugin, port, audioPort))
            {
                audio.emplace_back (blockLength, 0.0f);
                lilv_instance_connect_port (instance, index, audio.back().data());
            }
            else if (lilv_port_is_a (world.plugin, port, atomPort))
            {
                const auto isInput = lilv_port_is_a (world.plugin, port, inputPort);
                // Atom ports share one buffer for each direction, which suits a plug-in with one
                // atom input and one atom output.
                lilv_instance_connect_port (instance, index, isInput ? input.data() : output.data());
            }
            else if (lilv_port_is_a (world.plugin, port, controlPort))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
                // A control port without a default starts at 0. lilv hands over the default node,
                // so it is freed here.
                controls[index] = defaultValue != nullptr ? numberOf (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else
            {
                std::cerr << "Lv2Host: port " << index << " is of no kind this host knows" << std::endl;
            }
        }

        lv2_atom_forge_init (&forge, &world.uridMap.mapData);
        clearInput();
        // Activated last, when the ports have their buffers and the input holds a valid, empty
        // sequence.
        lilv_instance_activate (instance);
    }

    ~Impl()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Impl (const Impl&) = delete;
    Impl& operator= (const Impl&) = delete;

    // Rewinds the forge to the start of the input and opens a new sequence. It stays open, so that
    // send() can append events to it, until runBlock() closes it; that is why its frame is a
    // member and not a local.
    void clearInput()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (input[0]));
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    std::string parameterIdOf (LV2_URID urid)
    {
        const auto* uri = world.uridMap.unmap (urid);
        const auto prefix = world.pluginUri + ":";
        // A URID the map doesn't know, or a URI outside this plug-in's own prefix, gives an empty
        // id, which runBlock() skips.
        if (uri == nullptr || std::string (uri).rfind (prefix, 0) != 0)
            return {};
        return std::string (uri).substr (prefix.size());
    }

    World& world;
    LilvInstance* const instance;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> input = std::vector<uint64_t> (1024);  // 64-bit words keep the atoms aligned
    std::vector<uint64_t> output = std::vector<uint64_t> (8192); // far more than the port's minimum size
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};

    // Mapped once, so that runBlock() compares numbers instead of texts. They come from the map
    // the plug-in was given, so both sides use the same numbers.
    const LV2_URID atomObject = world.urid (LV2_ATOM__Object);
    const LV2_URID atomFloat = world.urid (LV2_ATOM__Float);
    const LV2_URID atomString = world.urid (LV2_ATOM__String);
    const LV2_URID atomUrid = world.urid (LV2_ATOM__URID);
    const LV2_URID patchSet = world.urid (LV2_PATCH__Set);
    const LV2_URID patchProperty = world.urid (LV2_PATCH__property);
    const LV2_URID patchValue = world.urid (LV2_PATCH__value);
    // The framework's wrapper keeps the whole state under this key.
    const LV2_URID stateKey = world.urid (world.pluginUri + ":StateString");
};

Lv2Host::Instance::Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Lv2Host::Instance::~Instance() = default;

bool Lv2Host::Instance::isValid() const noexcept
{
    return impl->instance != nullptr;
}

// Appends a patch:Set event to the open sequence; the plug-in sees it in the next runBlock().
// Several sends may come before one block and arrive in the order they were made, all at frame 0.
// An event takes 72 bytes (8 for the time, 16 for the object's head, 24 for each of the two
// properties), so the 8192 bytes of input hold 113 after the sequence's own 16.
void Lv2Host::Instance::send (const std::string& parameterId, float value)
{
    auto& forge = impl->forge;
    lv2_atom_forge_frame_time (&forge, 0);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object (&forge, &object, 0, impl->patchSet);
    lv2_atom_forge_key (&forge, impl->patchProperty);
    lv2_atom_forge_urid (&forge, impl->world.urid (impl->world.parameterUri (parameterId)));
    lv2_atom_forge_key (&forge, impl->patchValue);
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &object);
}

void Lv2Host::Instance::runBlock()
{
    // Closes the sequence clearInput() opened, so the plug-in reads a finished one.
    lv2_atom_forge_pop (&impl->forge, &impl->sequenceFrame);

    // The host offers the whole buffer; the plug-in writes its sequence there.
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*> (impl->output.data());
    notify->atom.type = 0;
    // Before the run the size states the room after the atom's header, 65536 - 8 = 65528 bytes;
    // the plug-in replaces it with the size of what it wrote, and the loop below goes by that. It
    // has to be set again before every run.
    notify->atom.size = (uint32_t) (impl->output.size() * sizeof (impl->output[0]) - sizeof (LV2_Atom));

    lilv_instance_run (impl->instance, blockLength);

    for (auto* event = lv2_atom_sequence_begin (&notify->body);
         ! lv2_atom_sequence_is_end (&notify->body, notify->atom.size, event);
         event = lv2_atom_sequence_next (event))
    {
        if (event->body.type != impl->atomObject)
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != impl->patchSet)
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, impl->patchProperty, &property, impl->patchValue, &value, 0);
        // Both pointers stay null when the object lacks the key. The types are checked before the
        // casts below, because a body of another type would be misread as a URID or a float.
        if (property == nullptr || property->type != impl->atomUrid || value == nullptr || value->type != impl->atomFloat)
            continue;
        const auto id = impl->parameterIdOf (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        // A later report of the same parameter overwrites the earlier one, so reports holds the
        // latest value.
        if (! id.empty())
            reports[id] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
    // Emptied after the run, so an event is delivered once and the next send() starts a new
    // sequence.
    impl->clearInput();
}

// Runs a block before the first check, so a condition on reports sees fresh values. The pauses
// give the plug-in's own threads time to work: 200 rounds of 10 ms wait at least 2 s before giving
// up with false.
bool Lv2Host::Instance::runUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 200; ++i)
    {
        runBlock();
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

// Wraps the text in a small Turtle preset under the key saveState() looks for, so what one
// instance saved can be restored into another. True means that lilv could build the state from the
// text, not that the plug-in accepted its content.
bool Lv2Host::Instance::restoreState (const std::string& base64)
{
    // As a host keeps it; the base64 text holds no quote nor backslash.
    const auto text = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                      "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                      "<urn:quorvi-tone:checked-state> a pset:Preset ;\n"
                      "    lv2:appliesTo <" + impl->world.pluginUri + "> ;\n"
                      "    state:state [ <" + impl->world.pluginUri + ":StateString> \"" + base64 + "\" ] .\n";
    auto* state = lilv_state_new_from_string (impl->world.world, &impl->world.uridMap.mapData, text.c_str());
    if (state == nullptr)
        return false;
    // With no callback for port values, only the plug-in's own state is restored; the control
    // ports keep their values.
    lilv_state_restore (state, impl->instance, nullptr, nullptr, 0, impl->world.features.data());
    lilv_state_free (state);
    return true;
}

// The preset's data has to be in lilv's world already; presets() loads it, so call that first.
bool Lv2Host::Instance::restorePreset (const std::string& presetUri)
{
    const Node preset { impl->world.uriNode (presetUri) };
    auto* state = lilv_state_new_from_world (impl->world.world, &impl->world.uridMap.mapData, preset);
    if (state == nullptr)
        return false;
    lilv_state_restore (state, impl->instance, nullptr, nullptr, 0, impl->world.features.data());
    lilv_state_free (state);
    return true;
}

// Calls the plug-in's save directly, with a callback that keeps the one string under stateKey. The
// result is empty when the plug-in has no state interface, stores no such string or reports a
// failure.
std::string Lv2Host::Instance::saveState()
{
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (impl->instance, LV2_STATE__interface));
    if (state == nullptr)
        return {};

    struct Capture
    {
        LV2_URID key, type;
        std::string text;
    } capture { impl->stateKey, impl->atomString, {} };

    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        auto& c = *static_cast<Capture*> (handle);
        if (key == c.key && type == c.type && size > 0)
            c.text.assign (static_cast<const char*> (value), size - 1); // without the closing NUL
        // Other keys are passed over but still answered with success, so that the plug-in doesn't
        // take them for a failed save.
        return LV2_STATE_SUCCESS;
    };

    const auto status = state->save (lilv_instance_get_handle (impl->instance), store, &capture,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->world.features.data());
    return status == LV2_STATE_SUCCESS ? capture.text : std::string();
}

Lv2Host::Lv2Host (const std::string& bundleDirectory, const std::string& pluginUri)
    : world (std::make_unique<World> (bundleDirectory, pluginUri))
{
}

Lv2Host::~Lv2Host() = default;

// Ask this before instantiate() and presets(), which pass the plugin pointer straight to lilv.
bool Lv2Host::hasPlugin() const noexcept
{
    return world->plugin != nullptr;
}

std::vector<std::string> Lv2Host::writableParameters() const
{
    const Node writable { world->uriNode (LV2_PATCH__writable) };
    const auto prefix = world->pluginUri + ":";
    std::vector<std::string> ids;
    auto* nodes = lilv_world_find_nodes (world->world, world->pluginNode, writable, nullptr);
    LILV_FOREACH (nodes, i, nodes)
    {
        const std::string uri (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
        // A URI outside the plug-in's prefix is kept whole instead of dropped, so an unexpected
        // one still shows in the list. The order is lilv's.
        ids.push_back (uri.rfind (prefix, 0) == 0 ? uri.substr (prefix.size()) : uri);
    }
    lilv_nodes_free (nodes);
    return ids;
}

// Reads a parameter's description from the loaded Turtle alone, without an instance. For an id
// that isn't declared, found is false; a limit that is missing comes back as NaN.
Lv2Host::Parameter Lv2Host::describe (const std::string& parameterId) const
{
    const Node subject { world->uriNode (world->parameterUri (parameterId)) };
    const Node scalePoint { world->uriNode (LV2_CORE__scalePoint) };
    const Node value { world->uriNode (LILV_NS_RDF "value") };
    const Node label { world->uriNode (LILV_NS_RDFS "label") };
    const Node minimum { world->uriNode (LV2_CORE__minimum) };
    const Node maximum { world->uriNode (LV2_CORE__maximum) };
    const Node portProperty { world->uriNode (LV2_CORE__portProperty) };
    const Node enumeration { world->uriNode (LV2_CORE__enumeration) };
    const Node type { world->uriNode (LILV_NS_RDF "type") };
    const Node lv2Parameter { world->uriNode (LV2_CORE_PREFIX "Parameter") };

    const auto numberAt = [&] (const LilvNode* key)
    {
        const Node found { lilv_world_get (world->world, subject, key, nullptr) };
        return numberOf (found);
    };

    Parameter result;
    result.found = lilv_world_ask (world->world, subject, type, lv2Parameter);
    result.isEnumeration = lilv_world_ask (world->world, subject, portProperty, enumeration);
    result.minimum = numberAt (minimum);
    result.maximum = numberAt (maximum);

    auto* points = lilv_world_find_nodes (world->world, subject, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, points)
    {
        const auto* point = lilv_nodes_get (points, i);
        const Node pointValue { lilv_world_get (world->world, point, value, nullptr) };
        const Node pointLabel { lilv_world_get (world->world, point, label, nullptr) };
        result.points.push_back ({ numberOf (pointValue), pointLabel.node != nullptr ? lilv_node_as_string (pointLabel) : "" });
    }
    lilv_nodes_free (points);
    // lilv returns the points in no promised order; sorted by value, they can be compared one by
    // one with an expected list.
    std::sort (result.points.begin(), result.points.end(), [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    return result;
}

std::vector<Lv2Host::Preset> Lv2Host::presets() const
{
    const Node presetClass { world->uriNode (LV2_PRESETS__Preset) };
    const Node label { world->uriNode (LILV_NS_RDFS "label") };
    std::vector<Preset> result;
    auto* nodes = lilv_plugin_get_related (world->plugin, presetClass);
    LILV_FOREACH (nodes, i, nodes)
    {
        const auto* preset = lilv_nodes_get (nodes, i);
        // The label is usually in the preset's own file, which the manifest only points to, so the
        // file is loaded before the label is read. It stays loaded, and restorePreset() builds on
        // that.
        lilv_world_load_resource (world->world, preset);
        const Node name { lilv_world_get (world->world, preset, label, nullptr) };
        result.push_back ({ lilv_node_as_uri (preset), name.node != nullptr ? lilv_node_as_string (name) : "" });
    }
    lilv_nodes_free (nodes);
    return result;
}

// Each call makes a separate instance with its own buffers, on the shared World and URID map. lilv
// may fail to create it, so check isValid() before use.
Lv2Host::Instance Lv2Host::instantiate()
{
    return Instance (std::make_unique<Instance::Impl> (*world));
}

} // namespace QVT::Testing
