#include "processor/StateDocument.h"

#include "sound/DrumKitNames.h"
#include "style/StyleLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace QVT
{

namespace
{
    static constexpr int lastVoicing = 3;
    static constexpr int lastVariation = 3;
    static constexpr int maxSectionBars = 4;
    static constexpr float maxTuneSemitones = 12.0f;
    static constexpr float untunedTolerance = 0.0001f;
    static constexpr int tuneDecimals = 2;
    static constexpr auto bassName = "bass";
    static constexpr auto chordsName = "chords";

    //==============================================================================
    // Numbers in attributes. The framework's own integer reader wraps around on
    // long digit strings and negates the most negative value, so integers are
    // read here, saturating at the int32 limits. A float is used only when it
    // is finite as a float: NaN or infinity in a tone would reach the synth and
    // poison every feedback path of the mix behind it.

    int32_t parseInt (const juce::String& text)
    {
        static constexpr int64_t limit = (int64_t) std::numeric_limits<int32_t>::max() + 1;

        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool isNegative = *p == '-';
        if (isNegative || *p == '+')
            ++p;

        int64_t magnitude = 0;
        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            magnitude = std::min (limit, magnitude * 10 + (c - '0'));

        const auto value = isNegative ? -magnitude : std::min (magnitude, limit - 1);
        return (int32_t) std::max<int64_t> (value, std::numeric_limits<int32_t>::min());
    }

    /** A decimal number as this program writes it: a sign, digits, a point
        and an exponent, nothing else. The framework's reader overflows on a
        long exponent ("1e9999999999"), so numbers are checked here and then
        converted by the C library, which saturates. */
    std::optional<double> parseNumber (const juce::String& text)
    {
        static constexpr size_t longestNumber = 64; // far more than a written float needs

        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || (size_t) trimmed.length() > longestNumber)
            return std::nullopt;

        const auto utf8 = trimmed.toStdString();
        bool hasDigit = false;
        for (const auto c : utf8)
        {
            hasDigit = hasDigit || (c >= '0' && c <= '9');
            if (! ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
                return std::nullopt;
        }
        if (! hasDigit)
            return std::nullopt;

        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::optional<float> parseFloat (const juce::String& text)
    {
        const auto value = parseNumber (text);
        if (! value || std::abs (*value) > (double) std::numeric_limits<float>::max())
            return std::nullopt;
        return (float) *value;
    }

    int32_t readInt (const juce::XmlElement& e, const char* name, int32_t missing)
    {
        return e.hasAttribute (name) ? parseInt (e.getStringAttribute (name)) : missing;
    }

    int32_t readClamped (const juce::XmlElement& e, const char* name, int32_t missing, int32_t lowest, int32_t highest)
    {
        return std::clamp (readInt (e, name, missing), lowest, highest);
    }

    void readFloat (const juce::XmlElement& e, const char* name, float& field)
    {
        if (e.hasAttribute (name))
            if (const auto value = parseFloat (e.getStringAttribute (name)))
                field = *value;
    }

    //==============================================================================
    struct ToneFloat
    {
        const char* name;
        float ToneDef::*field;
    };

    // In the order they are written.
    const std::array<ToneFloat, 26> toneFloats { {
        { "pulseWidth", &ToneDef::pulseWidth },
        { "detune", &ToneDef::detune },
        { "bar16", &ToneDef::bar16 },
        { "bar8", &ToneDef::bar8 },
        { "bar4", &ToneDef::bar4 },
        { "bar223", &ToneDef::bar223 },
        { "fmRatio", &ToneDef::fmRatio },
        { "fmIndex", &ToneDef::fmIndex },
        { "fmDecay", &ToneDef::fmDecay },
        { "noise", &ToneDef::noise },
        { "attack", &ToneDef::attack },
        { "decay", &ToneDef::decay },
        { "sustain", &ToneDef::sustain },
        { "release", &ToneDef::release },
        { "cutoff", &ToneDef::cutoff },
        { "keyTrack", &ToneDef::keyTrack },
        { "filterEnv", &ToneDef::filterEnv },
        { "filterDecay", &ToneDef::filterDecay },
        { "resonance", &ToneDef::resonance },
        { "vibRate", &ToneDef::vibRate },
        { "vibDepth", &ToneDef::vibDepth },
        { "vibDelay", &ToneDef::vibDelay },
        { "romRate", &ToneDef::romRate },
        { "gain", &ToneDef::gain },
        { "glide", &ToneDef::glide },
        { "octaveUp", &ToneDef::octaveUp },
    } };

    /** The shortest text that reads back as the same float: the framework's
        default conversion keeps only six digits. */
    juce::String floatText (float value)
    {
        std::array<char, 32> text {};
        const auto end = std::to_chars (text.data(), text.data() + text.size(), value).ptr;
        return juce::String (text.data(), (size_t) (end - text.data()));
    }

    juce::String rowName (int drum) { return "s" + juce::String (drum); }
    juce::String lineName (int variation) { return "var" + juce::String (variation); }

    //==============================================================================
    // A parent appends a child by walking its whole list of children, so the
    // children are collected first and put in place from the back, each in
    // constant time: a loop of thousands of events is written in linear time.
    using Children = std::vector<std::unique_ptr<juce::XmlElement>>;

    juce::XmlElement& add (Children& children, const char* tag)
    {
        return *children.emplace_back (std::make_unique<juce::XmlElement> (tag));
    }

    std::unique_ptr<juce::XmlElement> elementWith (const char* tag, Children children)
    {
        auto parent = std::make_unique<juce::XmlElement> (tag);
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            parent->prependChildElement (child->release());
        return parent;
    }

    void writeRhythm (Children& custom, int32_t index, const RhythmOverride& r)
    {
        Children sections;
        for (int i = 0; i < RhythmOverride::numSections; ++i)
        {
            if (! r.edited[(size_t) i])
                continue;

            const auto& section = r.sections[(size_t) i];
            auto& s = add (sections, "Section");
            s.setAttribute ("which", i);
            s.setAttribute ("bars", section.bars);
            for (int drum = 0; drum < numDrumInstruments; ++drum)
                if (const auto& row = section.rows[(size_t) drum]; ! row.empty())
                    s.setAttribute (rowName (drum), juce::String (row));
        }

        auto& e = *custom.emplace_back (elementWith ("Rhythm", std::move (sections)));
        e.setAttribute ("index", index);
        e.setAttribute ("kit", r.kit);
        e.setAttribute ("swing", floatText (r.swing));

        if (std::any_of (r.tune.begin(), r.tune.end(), [] (float t) { return std::abs (t) > untunedTolerance; }))
        {
            juce::StringArray tunings;
            for (const auto t : r.tune)
                tunings.add (juce::String (t, tuneDecimals));
            e.setAttribute ("tune", tunings.joinIntoString (","));
        }
    }

    void writeParts (Children& custom, const char* partName, const std::map<int32_t, PartOverride>& parts)
    {
        for (const auto& [key, part] : parts)
        {
            auto& e = add (custom, "Part");
            e.setAttribute ("part", partName);
            e.setAttribute ("key", key);
            e.setAttribute ("voicing", part.voicing);
            for (int v = 0; v < PartOverride::numLines; ++v)
                if (part.edited[(size_t) v])
                    e.setAttribute (lineName (v), juce::String (part.lines[(size_t) v].steps));
        }
    }

    void writeTones (Children& custom, const char* partName, const std::map<int32_t, ToneDef>& tones)
    {
        for (const auto& [key, tone] : tones)
        {
            auto& e = add (custom, "Tone");
            e.setAttribute ("part", partName);
            e.setAttribute ("key", key);
            e.setAttribute ("name", juce::String (tone.name));
            e.setAttribute ("wave", tone.wave);
            e.setAttribute ("bits", tone.bits);
            e.setAttribute ("octave", tone.octave);
            e.setAttribute ("chorus", tone.chorus ? 1 : 0);
            e.setAttribute ("ensemble", tone.ensemble ? 1 : 0);
            for (const auto& f : toneFloats)
                e.setAttribute (f.name, floatText (tone.*f.field));
        }
    }

    std::unique_ptr<juce::XmlElement> createLoop (const ChordLooper::Content& loop)
    {
        Children events;
        for (const auto& event : loop.events)
        {
            auto& x = add (events, "E");
            x.setAttribute ("bar", event.bar);
            x.setAttribute ("step", event.step);
            x.setAttribute ("type", event.type);
            if (event.type != LoopEvent::chordChange)
            {
                x.setAttribute ("arg", event.arg);
            }
            else
            {
                x.setAttribute ("root", event.root);
                x.setAttribute ("chord", event.chordType);
                x.setAttribute ("bass", event.bass);
            }
        }

        auto e = elementWith ("Loop", std::move (events));
        e->setAttribute ("play", loop.isLooping ? 1 : 0);
        e->setAttribute ("length", loop.lengthBars);
        e->setAttribute ("startVar", loop.startVariation);
        e->setAttribute ("arrangement", loop.arrangement ? 1 : 0);
        return e;
    }

    //==============================================================================
    std::string fittedRow (const juce::String& text, int steps)
    {
        auto row = text.toStdString();
        if (! row.empty())
            row.resize ((size_t) steps, '.');
        return row;
    }

    void readTune (const juce::String& text, std::array<float, numDrumInstruments>& tune)
    {
        const auto items = juce::StringArray::fromTokens (text, ",", {});
        for (int drum = 0; drum < std::min (items.size(), numDrumInstruments); ++drum)
        {
            // A huge but finite number is still a clear wish for the extreme.
            const auto value = parseNumber (items[drum]).value_or (std::numeric_limits<double>::quiet_NaN());
            if (std::isfinite (value))
                tune[(size_t) drum] = (float) std::clamp (value, (double) -maxTuneSemitones, (double) maxTuneSemitones);
        }
    }

    void readRhythm (const juce::XmlElement& e, Overrides& into)
    {
        if (! e.hasAttribute ("index"))
            return;

        const auto index = readInt (e, "index", 0);
        if (index < 0 || index >= StyleLibrary::numRhythms)
            return;

        auto& r = into.rhythms[index];
        r.kit = readClamped (e, "kit", -1, -1, numDrumKits - 1);
        if (e.hasAttribute ("swing"))
            readFloat (e, "swing", r.swing);
        else
            r.swing = -1.0f;

        if (e.hasAttribute ("tune"))
            readTune (e.getStringAttribute ("tune"), r.tune);

        const auto stepsPerBar = StyleLibrary::rhythmAt (index).stepsPerBar;

        for (const auto* s : e.getChildWithTagNameIterator ("Section"))
        {
            const auto which = readInt (*s, "which", -1);
            if (which < 0 || which >= RhythmOverride::numSections)
                continue;

            auto& section = r.sections[(size_t) which];
            section.bars = readClamped (*s, "bars", 1, 1, maxSectionBars);
            for (int drum = 0; drum < numDrumInstruments; ++drum)
                section.rows[(size_t) drum] = fittedRow (s->getStringAttribute (rowName (drum)), stepsPerBar * section.bars);
            r.edited[(size_t) which] = true;
        }
    }

    void readPart (const juce::XmlElement& e, Overrides& into)
    {
        auto& parts = e.getStringAttribute ("part") == bassName ? into.bassParts : into.chordParts;
        auto& part = parts[readInt (e, "key", 0)];
        part.voicing = readClamped (e, "voicing", -1, -1, lastVoicing);

        for (int v = 0; v < PartOverride::numLines; ++v)
        {
            if (const auto name = lineName (v); e.hasAttribute (name))
            {
                part.lines[(size_t) v] = LinePattern { e.getStringAttribute (name).toStdString() };
                part.edited[(size_t) v] = true;
            }
        }
    }

    void readTone (const juce::XmlElement& e, Overrides& into)
    {
        const auto partName = e.getStringAttribute ("part");
        auto& tones = partName == bassName ? into.bassTones : (partName == chordsName ? into.chordTones : into.soloTones);
        auto& tone = tones[readInt (e, "key", 0)];

        if (e.hasAttribute ("name"))
        {
            tone.name = e.getStringAttribute ("name").toStdString();
            limitToneName (tone.name);
        }

        tone.wave = readClamped (e, "wave", tone.wave, ToneDef::pulse, ToneDef::fm);
        tone.bits = readClamped (e, "bits", tone.bits, 2, 16);
        tone.octave = readClamped (e, "octave", tone.octave, -2, 2);
        tone.chorus = readInt (e, "chorus", tone.chorus ? 1 : 0) != 0;
        tone.ensemble = readInt (e, "ensemble", tone.ensemble ? 1 : 0) != 0;

        for (const auto& f : toneFloats)
            readFloat (e, f.name, tone.*f.field);
    }

    Overrides readCustom (const juce::XmlElement& custom)
    {
        Overrides result;
        for (const auto* child : custom.getChildIterator())
        {
            if (child->hasTagName ("Rhythm"))
                readRhythm (*child, result);
            else if (child->hasTagName ("Part"))
                readPart (*child, result);
            else if (child->hasTagName ("Tone"))
                readTone (*child, result);
        }
        return result;
    }

    ChordLooper::Content readLoop (const juce::XmlElement& e)
    {
        ChordLooper::Content loop;
        loop.isLooping = readInt (e, "play", 0) != 0;
        loop.lengthBars = readClamped (e, "length", ChordLooper::defaultLengthBars, 1, ChordLooper::maxLengthBars);
        loop.startVariation = readClamped (e, "startVar", 0, 0, lastVariation);
        loop.arrangement = readInt (e, "arrangement", 1) != 0;

        // Events past the looper's capacity would be dropped anyway.
        for (const auto* x : e.getChildWithTagNameIterator ("E"))
        {
            if (loop.events.size() >= (size_t) ChordLooper::maxEvents)
                break;

            LoopEvent event;
            event.bar = std::max (0, readInt (*x, "bar", 0));
            event.step = readClamped (*x, "step", 0, 0, 15);
            event.type = readClamped (*x, "type", LoopEvent::chordChange, LoopEvent::chordChange, LoopEvent::breakCommand);
            event.arg = readClamped (*x, "arg", 0, 0, lastVariation);
            event.root = readClamped (*x, "root", -1, -1, 11);
            event.chordType = readClamped (*x, "chord", 0, 0, 18);
            event.bass = readClamped (*x, "bass", -1, -1, 11);
            loop.events.push_back (event);
        }
        return loop;
    }

    //==============================================================================
    /** The parameter tree as the framework keeps it: a PARAM per parameter
        with its id and value. Anything else in the document is not ours and
        is left out rather than carried into the next save, where a foreign
        element with a hundred thousand attributes would take minutes to write.
        A value that is not a finite number is left out too: the tree would
        hand it to its parameter unchecked, while without one the parameter
        takes its default. */
    juce::ValueTree parameterTreeOf (const juce::XmlElement& root)
    {
        static const juce::Identifier parameterTag ("PARAM"), idAttribute ("id"), valueAttribute ("value");

        juce::ValueTree tree (root.getTagName());

        // The panel's size goes with the song, so that a host's project and
        // the application's settings keep it; out of range or not a number, it is dropped.
        static const juce::Identifier panelScaleAttribute ("panelScale");
        if (root.hasAttribute (panelScaleAttribute.toString()))
            if (const auto scale = parseFloat (root.getStringAttribute (panelScaleAttribute)); scale && *scale >= 0.5f && *scale <= 4.0f)
                tree.setProperty (panelScaleAttribute, (double) *scale, nullptr);

        for (const auto* child : root.getChildWithTagNameIterator (parameterTag.toString()))
        {
            juce::ValueTree parameter (parameterTag);
            parameter.setProperty (idAttribute, child->getStringAttribute (idAttribute), nullptr);
            // The value goes in as a number, so that the framework never reads the text.
            if (child->hasAttribute (valueAttribute.toString()))
                if (const auto value = parseFloat (child->getStringAttribute (valueAttribute)))
                    parameter.setProperty (valueAttribute, (double) *value, nullptr);
            tree.appendChild (parameter, nullptr);
        }
        return tree;
    }

    //==============================================================================
    // Learned MIDI bindings: the message by kind, channel and number, the
    // control by its component ID. A binding that cannot be read is left out.
    const std::array<const char*, MidiSource::numKinds> midiKindNames { "controller", "note", "program" };

    std::vector<MidiBinding> readMidiBindings (const juce::XmlElement& e)
    {
        std::vector<MidiBinding> bindings;
        for (const auto* x : e.getChildWithTagNameIterator ("Binding"))
        {
            const auto kind = std::find (midiKindNames.begin(), midiKindNames.end(), x->getStringAttribute ("type"));
            const auto channel = readInt (*x, "channel", 0);
            const auto number = readInt (*x, "number", -1);
            if (kind == midiKindNames.end() || channel < 1 || channel > MidiSource::numChannels || number < 0 || number >= MidiSource::numNumbers)
                continue;

            MidiBinding binding;
            binding.source = { (MidiSource::Kind) (kind - midiKindNames.begin()), channel, number };
            binding.control = x->getStringAttribute ("control");
            bindings.push_back (binding);
        }
        return bindings;
    }

    //==============================================================================
    // Set-ups: a "Setup" per stored slot, its parameters as attributes named
    // by their IDs. A value that cannot be read leaves its parameter out of
    // the set-up, and a set-up with nothing left in it is not stored.
    SetupStore::Slots readSetups (const juce::XmlElement& e)
    {
        SetupStore::Slots setups;
        for (const auto* x : e.getChildWithTagNameIterator ("Setup"))
        {
            const auto slot = readInt (*x, "slot", -1);
            if (slot < 0 || slot >= SetupStore::numSlots)
                continue;

            SetupStore::Values values;
            values.fill (std::numeric_limits<float>::quiet_NaN());
            bool hasAny = false;
            for (int i = 0; i < numParameters; ++i)
            {
                if (! SetupStore::keeps ((ParamIndex) i))
                    continue;
                readFloat (*x, paramId ((ParamIndex) i), values[(size_t) i]);
                hasAny = hasAny || ! std::isnan (values[(size_t) i]);
            }
            if (hasAny)
                setups[(size_t) slot] = values;
        }
        return setups;
    }

    //==============================================================================
    /** How deeply the text nests its elements as the framework's parser would
        read them, never less; nothing for markup this program never writes.

        The parser recurses once per level, loops for ever on a processing
        instruction followed by text inside an element, and expands the
        entities of a document type, so only the leading declaration and
        comments are let through besides elements. Where the parser would
        stop reading a tag (a quote that does not follow "=") the element is
        still counted as open, which can only overstate the depth. */
    std::optional<int> nestingDepth (const char* text, size_t size)
    {
        const auto startsWith = [&] (size_t at, std::string_view s) { return std::string_view (text + at, std::min (size - at, s.size())) == s; };
        const auto skipPast = [&] (size_t from, std::string_view end) {
            const auto found = std::string_view (text, size).find (end, from);
            return found == std::string_view::npos ? size : found + end.size();
        };
        const auto isSpace = [] (char c) { return c == ' ' || (c >= 9 && c <= 13); };

        int depth = 0;
        int deepest = 0;
        bool hasElement = false;
        bool inTag = false;
        bool followsEquals = false;
        char quote = 0;

        for (size_t i = 0; i < size;)
        {
            const auto c = text[i];

            if (quote != 0)
            {
                // Well-formed values escape '<'; a raw one is where the
                // parser's reading of the text and this one part ways.
                if (c == '<')
                    return std::nullopt;
                quote = c == quote ? 0 : quote;
                ++i;
            }
            else if (startsWith (i, "<!--"))
                i = skipPast (i + 4, "-->");
            else if (startsWith (i, "<!"))
                return std::nullopt;
            else if (startsWith (i, "<?"))
            {
                if (hasElement)
                    return std::nullopt;
                i = skipPast (i + 2, "?>");
            }
            else if (inTag)
            {
                if (c == '"' || c == '\'')
                {
                    if (followsEquals)
                        quote = c;
                    else
                        inTag = false;
                }
                else if (c == '>')
                    inTag = false;
                else if (startsWith (i, "/>"))
                {
                    inTag = false;
                    depth = std::max (0, depth - 1);
                    ++i;
                }

                if (! isSpace (c))
                    followsEquals = c == '=';
                ++i;
            }
            else if (startsWith (i, "</"))
            {
                depth = std::max (0, depth - 1);
                i = skipPast (i + 2, ">");
            }
            else if (c == '<')
            {
                deepest = std::max (deepest, ++depth);
                hasElement = inTag = true;
                followsEquals = false;
                ++i;
            }
            else
                ++i;
        }
        return deepest;
    }

    /** Whether every multi-byte sequence is whole. The framework's parser
        steps over as many bytes as a lead byte announces without looking at
        them, so a stray lead byte near the end walks it past the terminating
        zero and off the end of the text. */
    bool isWholeUtf8 (const unsigned char* text, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto c = text[i];
            const int following = c < 0x80 ? 0 : (c >= 0xc2 && c <= 0xdf) ? 1 : (c >= 0xe0 && c <= 0xef) ? 2 : (c >= 0xf0 && c <= 0xf4) ? 3 : -1;
            if (following < 0 || size - i <= (size_t) following)
                return false;

            for (int k = 1; k <= following; ++k)
                if ((text[i + (size_t) k] & 0xc0) != 0x80)
                    return false;

            i += (size_t) following + 1;
        }
        return true;
    }

    /** Whether the framework's parser can be given the text safely: whole
        characters, no processing instruction inside an element, and no
        deeper than any saved song. Bytes without the wrapper pass, as the
        framework refuses them itself. */
    bool isSafeToParse (const void* data, int sizeInBytes)
    {
        // The framework's binary wrapper: a magic number, the text's length, the text.
        static constexpr int headerBytes = 8;
        if (sizeInBytes <= headerBytes)
            return true;

        const auto statedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto* text = static_cast<const char*> (data) + headerBytes;
        const auto length = strnlen (text, (size_t) std::clamp (statedLength, 0, sizeInBytes - headerBytes));

        return isWholeUtf8 (reinterpret_cast<const unsigned char*> (text), length)
            && nestingDepth (text, length).value_or (std::numeric_limits<int>::max()) <= StateDocument::maxNestingDepth;
    }
}

void StateDocument::appendContent (juce::XmlElement& root, const Overrides& content, const ChordLooper::Content* finishedLoop)
{
    root.setAttribute ("version", formatVersion);

    Children custom;
    for (const auto& [index, rhythm] : content.rhythms)
        writeRhythm (custom, index, rhythm);

    writeParts (custom, bassName, content.bassParts);
    writeParts (custom, chordsName, content.chordParts);
    writeTones (custom, bassName, content.bassTones);
    writeTones (custom, chordsName, content.chordTones);
    writeTones (custom, "solo", content.soloTones);
    root.addChildElement (elementWith ("Custom", std::move (custom)).release());

    if (finishedLoop != nullptr && ! finishedLoop->events.empty())
        root.addChildElement (createLoop (*finishedLoop).release());
}

void StateDocument::appendMidiBindings (juce::XmlElement& root, const std::vector<MidiBinding>& bindings)
{
    if (bindings.empty())
        return;

    auto* e = root.createNewChildElement ("MidiLearn");
    for (const auto& binding : bindings)
    {
        auto* x = e->createNewChildElement ("Binding");
        x->setAttribute ("control", binding.control);
        x->setAttribute ("type", midiKindNames[(size_t) binding.source.kind]);
        x->setAttribute ("channel", binding.source.channel);
        x->setAttribute ("number", binding.source.number);
    }
}

void StateDocument::appendSetups (juce::XmlElement& root, const SetupStore::Slots& setups)
{
    if (std::none_of (setups.begin(), setups.end(), [] (const auto& slot) { return slot.has_value(); }))
        return;

    auto* e = root.createNewChildElement ("Setups");
    for (int slot = 0; slot < SetupStore::numSlots; ++slot)
    {
        const auto& values = setups[(size_t) slot];
        if (! values)
            continue;

        auto* x = e->createNewChildElement ("Setup");
        x->setAttribute ("slot", slot);
        for (int i = 0; i < numParameters; ++i)
            if (const auto value = (*values)[(size_t) i]; SetupStore::keeps ((ParamIndex) i) && ! std::isnan (value))
                x->setAttribute (paramId ((ParamIndex) i), floatText (value));
    }
}

void StateDocument::appendChart (juce::XmlElement& root, const std::string& chartText)
{
    if (! chartText.empty())
        root.createNewChildElement ("Chart")->addTextElement (juce::String::fromUTF8 (chartText.data(), (int) chartText.size()));
}

std::optional<StateDocument::Loaded> StateDocument::read (const void* data, int sizeInBytes, const juce::Identifier& rootTag)
{
    if (data == nullptr || ! isSafeToParse (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (rootTag.toString()))
        return std::nullopt;

    // This is the one place where a document of an older version is to be
    // rewritten into the current form, one version's changes after another,
    // before anything below reads it; so far there is only version 1. A newer
    // version is read as far as it can be: what this program does not know is
    // passed over, as in any document, and never refuses the whole.

    Loaded loaded;
    if (const auto* custom = xml->getChildByName ("Custom"))
        loaded.custom = readCustom (*custom);
    if (const auto* loop = xml->getChildByName ("Loop"))
        loaded.loop = readLoop (*loop);
    if (const auto* midiLearn = xml->getChildByName ("MidiLearn"))
        loaded.midiBindings = readMidiBindings (*midiLearn);
    if (const auto* setups = xml->getChildByName ("Setups"))
        loaded.setups = readSetups (*setups);
    if (const auto* chart = xml->getChildByName ("Chart"))
        loaded.chart = chart->getAllSubText().toStdString();
    loaded.parameters = parameterTreeOf (*xml);
    return loaded;
}

} // namespace QVT
