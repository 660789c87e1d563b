#pragma once

#include "records/Overrides.h"
#include "records/ParamSnapshot.h"
#include "records/ToneDef.h"
#include "records/LinePattern.h"
#include "style/StyleLibrary.h"

#include <functional>
#include <string_view>

namespace QVT
{

/** The user's edits of rhythms, lines, voicings and tones, and the operations
    the custom panels use on them. Message thread only.

    Every operation acts on the entry that the current parameter values
    select (rhythm, pattern, solo tone), and every change ends by handing a
    fresh copy to the audio thread. Reads fall back to the built-in content
    wherever the user has changed nothing. */
class OverrideStore
{
public:
    enum TonePart
    {
        bassTone = 0,
        chordTone = 1,
        soloTone = 2
    };

    OverrideStore (std::function<ParamSnapshot()> currentParams, std::function<void()> publish);

    const Overrides& content() const noexcept { return overrides; }

    /** Replaces everything at once, as loading a saved song does. */
    void replaceAll (Overrides newContent);

    int currentRhythmIndex() const;
    int stepsPerBar() const;

    // Drums of the current rhythm. Sections 0..3 are Var 1..4, 4 Fill A, 5 Fill B.
    SectionText getSection (int section) const;
    void setSection (int section, const SectionText& text);
    bool isSectionEdited (int section) const;
    void resetSection (int section);
    int getKit() const;
    void setKit (int kit);
    float getSwing() const;
    void setSwing (float swing);
    float getTune (int drum) const;
    void setTune (int drum, float semitones);
    bool hasCustomTuning() const;
    void resetTuning();

    // Lines and voicing of the selected bass or chord part (part 0 bass, 1 chords).
    LinePattern getLine (int part, int variation) const;
    void setLine (int part, int variation, std::string_view text);
    bool isLineEdited (int part, int variation) const;
    void resetLine (int part, int variation);
    int getVoicing() const;
    void setVoicing (int voicing);

    // Tones of the three parts (TonePart).
    ToneDef getBuiltinTone (int part) const;
    ToneDef getTone (int part) const;
    bool hasCustomTone (int part) const;
    void setTone (int part, const ToneDef& tone);
    void resetTone (int part);

private:
    const RhythmOverride* findRhythm() const;
    RhythmOverride& rhythmEntry();
    std::map<int32_t, PartOverride>& partsOf (int part);
    const std::map<int32_t, PartOverride>& partsOf (int part) const;
    const PartOverride* findPart (int part) const;
    int patternOf (int part) const;  // the bass or chord pattern parameter
    int soloToneIndex() const;
    int32_t currentLineKey (int part) const;
    int32_t toneKey (int part) const;
    std::map<int32_t, ToneDef>& tonesOf (int part);
    const std::map<int32_t, ToneDef>& tonesOf (int part) const;
    const ToneDef* findTone (int part) const;

    std::function<ParamSnapshot()> currentParams;
    std::function<void()> publish;
    Overrides overrides;
};

} // namespace QVT
