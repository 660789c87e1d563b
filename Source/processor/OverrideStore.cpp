/*
 * Keeps the user's edits in maps and lays them over the built-in content on reading. Each call
 * asks for the current parameter values afresh to find its entry, so the same call reaches another
 * entry once the rhythm, pattern or solo tone has changed. Getters look an entry up without
 * creating one and fall back to the style library or the built-in tones; setters create the entry
 * on demand. Publishing comes last in every change, because the handler has to find the finished
 * edit.
 */
#include "processor/OverrideStore.h"

#include "sound/BuiltInTones.h"
#include "sound/DrumKitNames.h"

#include <algorithm>
#include <cmath>

namespace QVT
{

namespace
{
    static constexpr int lastSection = RhythmOverride::numSections - 1;
    static constexpr int lastLine = PartOverride::numLines - 1;
    static constexpr int lastDrum = numDrumInstruments - 1;
    static constexpr int lastVoicing = 3;
    static constexpr float minSwing = 0.5f;
    static constexpr float maxSwing = 0.75f;
    static constexpr float maxTuneSemitones = 12.0f;
    static constexpr float untunedTolerance = 0.0001f;
    static constexpr int fillASection = 4;
    static constexpr int fillBSection = 5;

    // Zero and negative numbers count as bass, everything above as chords, so no part number is
    // out of range. A solo part must be told apart first, as toneKey and getBuiltinTone do, or it
    // would be taken for chords.
    Part kindOf (int part) noexcept
    {
        return part <= 0 ? Part::Bass : Part::Chords;
    }

    SectionText textOf (const DrumGrid& grid)
    {
        SectionText text;
        text.bars = grid.bars;
        text.rows = grid.lanes;
        return text;
    }
}

// Neither callback is called here, so an owner may pass lambdas that capture itself while it is
// still being built. Both must hold a function, since calling an empty std::function throws.
OverrideStore::OverrideStore (std::function<ParamSnapshot()> paramsSource, std::function<void()> publishHandler)
    : currentParams (std::move (paramsSource)), publish (std::move (publishHandler))
{
}

void OverrideStore::replaceAll (Overrides newContent)
{
    overrides = std::move (newContent);
    publish();
}

int OverrideStore::currentRhythmIndex() const
{
    // The clamp keeps library reads within the table and also bounds the map key, so an edit is
    // never filed under a rhythm that does not exist.
    return std::clamp (currentParams().rhythm, 0, StyleLibrary::numRhythms - 1);
}

int OverrideStore::stepsPerBar() const
{
    return StyleLibrary::rhythmAt (currentRhythmIndex()).stepsPerBar;
}

// The pointer leads into the map. Adding other entries leaves it valid, but replaceAll does not,
// so use it at once and do not store it.
const RhythmOverride* OverrideStore::findRhythm() const
{
    const auto found = overrides.rhythms.find (currentRhythmIndex());
    return found != overrides.rhythms.end() ? &found->second : nullptr;
}

RhythmOverride& OverrideStore::rhythmEntry()
{
    // The [] operator inserts a missing entry. Call this from setters only: a getter using it
    // would make an entry for every rhythm merely looked at.
    return overrides.rhythms[currentRhythmIndex()];
}

SectionText OverrideStore::getSection (int section) const
{
    const auto i = std::clamp (section, 0, lastSection);

    // An entry alone proves nothing about this section, as it may exist for the kit, the swing or
    // another section. The edited flag decides.
    if (const auto* entry = findRhythm(); entry != nullptr && entry->edited[(size_t) i])
        return entry->sections[(size_t) i];

    const auto& rhythm = StyleLibrary::rhythmAt (currentRhythmIndex());
    if (i < fillASection)
        return textOf (rhythm.variations[(size_t) i]);

    // A rhythm without a Fill B of its own plays Fill A in its place.
    if (i == fillBSection && rhythm.fillB.bars > 0)
        return textOf (rhythm.fillB);

    return textOf (rhythm.fillA);
}

void OverrideStore::setSection (int section, const SectionText& text)
{
    const auto i = (size_t) std::clamp (section, 0, lastSection);
    auto& entry = rhythmEntry();
    entry.sections[i] = text;
    entry.edited[i] = true;
    publish();
}

bool OverrideStore::isSectionEdited (int section) const
{
    const auto* entry = findRhythm();
    return entry != nullptr && entry->edited[(size_t) std::clamp (section, 0, lastSection)];
}

void OverrideStore::resetSection (int section)
{
    // Without an entry there is nothing to undo, so the call neither creates one nor publishes.
    auto found = overrides.rhythms.find (currentRhythmIndex());
    if (found == overrides.rhythms.end())
        return;

    // The text stays, so that editing the section again starts from it.
    found->second.edited[(size_t) std::clamp (section, 0, lastSection)] = false;
    publish();
}

int OverrideStore::getKit() const
{
    // A negative kit in the entry means the user has chosen none. Kit 0 is a real choice, hence >=
    // 0.
    if (const auto* entry = findRhythm(); entry != nullptr && entry->kit >= 0)
        return entry->kit;

    return StyleLibrary::rhythmAt (currentRhythmIndex()).kit;
}

void OverrideStore::setKit (int kit)
{
    rhythmEntry().kit = std::clamp (kit, 0, numDrumKits - 1);
    publish();
}

float OverrideStore::getSwing() const
{
    if (const auto* entry = findRhythm(); entry != nullptr && entry->swing >= 0.0f)
        return entry->swing;

    return StyleLibrary::rhythmAt (currentRhythmIndex()).swing;
}

void OverrideStore::setSwing (float swing)
{
    // A swing of 0.9 is stored as 0.75 and one of 0.3 as 0.5. The result is never negative, which
    // getSwing would read as not set.
    rhythmEntry().swing = std::clamp (swing, minSwing, maxSwing);
    publish();
}

float OverrideStore::getTune (int drum) const
{
    const auto* entry = findRhythm();
    return entry != nullptr ? entry->tune[(size_t) std::clamp (drum, 0, lastDrum)] : 0.0f;
}

void OverrideStore::setTune (int drum, float semitones)
{
    rhythmEntry().tune[(size_t) std::clamp (drum, 0, lastDrum)] = std::clamp (semitones, -maxTuneSemitones, maxTuneSemitones);
    publish();
}

bool OverrideStore::hasCustomTuning() const
{
    // Compares with a small tolerance rather than with zero, so a drum left at 0.00005 semitones
    // by rounding still counts as untuned.
    const auto* entry = findRhythm();
    return entry != nullptr
        && std::any_of (entry->tune.begin(), entry->tune.end(), [] (float t) { return std::abs (t) > untunedTolerance; });
}

void OverrideStore::resetTuning()
{
    auto found = overrides.rhythms.find (currentRhythmIndex());
    if (found == overrides.rhythms.end())
        return;

    // Clears the tuning alone. The entry itself stays, since it may also hold the rhythm's kit,
    // swing and edited sections.
    found->second.tune.fill (0.0f);
    publish();
}

std::map<int32_t, PartOverride>& OverrideStore::partsOf (int part)
{
    return kindOf (part) == Part::Bass ? overrides.bassParts : overrides.chordParts;
}

const std::map<int32_t, PartOverride>& OverrideStore::partsOf (int part) const
{
    return kindOf (part) == Part::Bass ? overrides.bassParts : overrides.chordParts;
}

int OverrideStore::patternOf (int part) const
{
    const auto params = currentParams();
    return kindOf (part) == Part::Bass ? params.bassPattern : params.chordPattern;
}

int OverrideStore::soloToneIndex() const
{
    return std::clamp (currentParams().soloTone, 0, numSoloTones - 1);
}

int32_t OverrideStore::currentLineKey (int part) const
{
    // Finding and storing line edits must both use this key. Tones go through partKey in toneKey
    // instead, so the two kinds of key are not to be mixed.
    return StyleLibrary::lineKey (patternOf (part), currentRhythmIndex());
}

const PartOverride* OverrideStore::findPart (int part) const
{
    const auto& parts = partsOf (part);
    const auto found = parts.find (currentLineKey (part));
    return found != parts.end() ? &found->second : nullptr;
}

LinePattern OverrideStore::getLine (int part, int variation) const
{
    // The library gets the overrides along with the selection and settles between the edited and
    // the built-in line itself.
    return StyleLibrary::lineFor (kindOf (part), patternOf (part), currentRhythmIndex(), std::clamp (variation, 0, lastLine), &overrides);
}

void OverrideStore::setLine (int part, int variation, std::string_view text)
{
    const auto v = (size_t) std::clamp (variation, 0, lastLine);
    auto& entry = partsOf (part)[currentLineKey (part)];
    // Copies the text, because the view may point at memory that ends with the call. Only this
    // variation is marked as edited; the entry's other variations keep their state.
    entry.lines[v] = LinePattern { std::string (text) };
    entry.edited[v] = true;
    publish();
}

bool OverrideStore::isLineEdited (int part, int variation) const
{
    const auto* entry = findPart (part);
    return entry != nullptr && entry->edited[(size_t) std::clamp (variation, 0, lastLine)];
}

void OverrideStore::resetLine (int part, int variation)
{
    auto& parts = partsOf (part);
    auto found = parts.find (currentLineKey (part));
    if (found == parts.end())
        return;

    found->second.edited[(size_t) std::clamp (variation, 0, lastLine)] = false;
    publish();
}

int OverrideStore::getVoicing() const
{
    return StyleLibrary::voicingFor (currentParams().chordPattern, currentRhythmIndex(), &overrides);
}

void OverrideStore::setVoicing (int voicing)
{
    // The voicing shares its entry with the chord lines, so resetting a line leaves it in place.
    overrides.chordParts[currentLineKey (chordTone)].voicing = std::clamp (voicing, 0, lastVoicing);
    publish();
}

int32_t OverrideStore::toneKey (int part) const
{
    // Solo tones are keyed by their own number, whatever the rhythm or pattern. Bass and chord
    // tones belong to the selected part.
    if (part >= soloTone)
        return soloToneIndex();

    return StyleLibrary::partKey (patternOf (part), currentRhythmIndex());
}

std::map<int32_t, ToneDef>& OverrideStore::tonesOf (int part)
{
    return part >= soloTone ? overrides.soloTones : (part == chordTone ? overrides.chordTones : overrides.bassTones);
}

const std::map<int32_t, ToneDef>& OverrideStore::tonesOf (int part) const
{
    return part >= soloTone ? overrides.soloTones : (part == chordTone ? overrides.chordTones : overrides.bassTones);
}

const ToneDef* OverrideStore::findTone (int part) const
{
    const auto& tones = tonesOf (part);
    const auto found = tones.find (toneKey (part));
    return found != tones.end() ? &found->second : nullptr;
}

ToneDef OverrideStore::getBuiltinTone (int part) const
{
    if (part >= soloTone)
        return builtInToneAt (soloToneIndex());

    const auto index = findToneByName (StyleLibrary::builtInPart (kindOf (part), patternOf (part), currentRhythmIndex()).tone);
    // A negative index from the name lookup becomes 0, so tone 0 stands in for a name that is not
    // found.
    return builtInToneAt (std::max (0, index));
}

ToneDef OverrideStore::getTone (int part) const
{
    if (const auto* custom = findTone (part))
        return *custom;

    return getBuiltinTone (part);
}

bool OverrideStore::hasCustomTone (int part) const
{
    return findTone (part) != nullptr;
}

void OverrideStore::setTone (int part, const ToneDef& tone)
{
    auto& stored = tonesOf (part)[toneKey (part)];
    stored = tone;
    // The name is limited in the stored copy, after the assignment, so the caller's tone stays as
    // it was.
    limitToneName (stored.name);
    publish();
}

void OverrideStore::resetTone (int part)
{
    // For tones the entry's mere presence marks the edit, with no flag beside it, so a reset has
    // to remove it whole.
    tonesOf (part).erase (toneKey (part));
    publish();
}

} // namespace QVT
