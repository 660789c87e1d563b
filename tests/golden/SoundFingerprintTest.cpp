#include "golden/SoundFingerprint.h"
#include "golden/GoldenFile.h"
#include "sound/AudioAnalysis.h"

#include "engine/AccompanimentEngine.h"
#include "sound/BuiltInTones.h"
#include "sound/DrumKit.h"
#include "sound/DrumSynth.h"
#include "sound/PartSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Every built-in tone and every drum of every kit, rendered at the sound
// layer and summed up as a fingerprint (levels over time and frequency, and
// a pitch) that is compared with the one in tests/golden. Anything that
// changes how one of them sounds shows here, named by the tone or the drum;
// when the change is meant, QVT_UPDATE_GOLDEN=1 writes the new fingerprints
// and the diff of tones.txt and drums.txt shows what moved.

namespace QVT::Testing
{
namespace
{
    using Span = SoundFingerprint::Span;

    static constexpr double sampleRate = 48000.0;

    /** The tolerance is there for the builds, not for the sound. The synth and
        the drum formulas are plain IEEE arithmetic, with no fused or reordered
        steps in either the optimised gcc build or the unoptimised clang
        sanitizer build (no -ffast-math, and no FMA in the baseline x86-64
        target to contract into), and both call the same libm: they render the
        same samples, and their fingerprints agree to the ninth decimal.

        A change of 1 dB in a tone's or a drum's level moves its loud bands by
        1 dB, four times the 0.25 dB allowed; a 10 cent detune moves the pitch
        by more than three times the 3 cents allowed. The golden numbers
        themselves are rounded to 0.01 dB and 0.01 Hz (0.2 cents at the lowest
        pitch measured), well inside both.

        Quiet levels are made mostly of rounding: the leakage of the analysis
        window from the loud bands, the bit reduction's and the kits' steps,
        the last of a decay near the floor. A last-bit difference upstream can
        move one step of a quantiser and so such a band by decibels while the
        loud bands do not move by a thousandth of one. Levels more than 60 dB
        under the item's loudest band (or peak), or under -80 dB, are therefore
        only held to 6 dB: they still catch a band that appears out of silence
        or vanishes, and the loud levels catch any change of level. */
    const FingerprintTolerance tolerance { .levelDb = 0.25,
                                           .quietLevelDb = 6.0,
                                           .quietBelowLoudestDb = 60.0,
                                           .quietBelowDb = -80.0,
                                           .pitchCents = 3.0 };

    /** The letters and digits of a name, each word capitalised, as a row's name. */
    std::string identifierOf (std::string_view text)
    {
        std::string name;
        auto capitalise = true;

        for (const auto c : text)
        {
            if (std::isalnum ((unsigned char) c) == 0)
            {
                capitalise = true;
                continue;
            }

            name += capitalise ? (char) std::toupper ((unsigned char) c) : c;
            capitalise = false;
        }

        return name;
    }

    std::string twoDigits (int index)
    {
        return (index < 10 ? "0" : "") + std::to_string (index);
    }

    /** The whole golden file described once at its top, written when an
        update creates it. */
    void startGoldenFile (const std::filesystem::path& file, const std::vector<std::string>& header)
    {
        if (std::filesystem::exists (file))
            return;

        std::filesystem::create_directories (file.parent_path());
        std::ofstream out (file);

        for (const auto& line : header)
            out << "# " << line << "\n";
    }

    void expectGoldenFingerprint (const std::filesystem::path& file, const std::vector<std::string>& header,
                                  const std::string& key, const std::string& description,
                                  const SoundFingerprint& measured)
    {
        const auto lines = fingerprintLines (description, measured);

        if (Golden::isUpdating())
        {
            startGoldenFile (file, header);
            Golden::writeBlock (file, key, lines);
            return;
        }

        std::string measuredText;

        for (const auto& line : lines)
            measuredText += "    " + line + "\n";

        const auto block = Golden::readBlock (file, key);
        ASSERT_TRUE (block.has_value()) << "no block [" << key << "] in " << file.string()
                                        << " (QVT_UPDATE_GOLDEN=1 writes it); measured:\n"
                                        << measuredText;

        const auto golden = parseFingerprintLines (*block);
        ASSERT_TRUE (golden.has_value()) << "[" << key << "] in " << file.string() << " does not read as a fingerprint";
        EXPECT_EQ (golden->description, description);

        const auto differences = fingerprintDifferences (golden->fingerprint, measured, tolerance);
        EXPECT_TRUE (differences.empty()) << "[" << key << "] in " << file.string() << " differs:\n"
                                          << differences << "measured:\n"
                                          << measuredText;
    }

    /** A NaN or an infinity would hide in the fingerprint as silence or as the
        floor, so a render must be finite before it is measured. */
    void expectFinite (const std::vector<float>& signal)
    {
        const auto bad = std::find_if (signal.begin(), signal.end(), [] (float x) { return ! std::isfinite (x); });
        EXPECT_EQ (bad, signal.end()) << "sample " << (bad - signal.begin()) << " is " << (bad != signal.end() ? *bad : 0.0f);
    }

    /** Mono, as heard from the middle: both channels' mean. */
    std::vector<float> middleOf (const std::vector<float>& left, const std::vector<float>& right)
    {
        std::vector<float> middle (left.size());

        for (size_t i = 0; i < middle.size(); ++i)
            middle[i] = 0.5f * (left[i] + right[i]);

        return middle;
    }

    //==============================================================================
    // The measuring itself, on sounds whose fingerprint is known

    struct SineCase
    {
        double frequencyHz;
        float amplitude;
        int band;              // the octave band it falls in, well inside its edges
        double othersBelowDb;  // how far under it the window's leakage leaves the other bands
    };

    void PrintTo (const SineCase& row, std::ostream* out)
    {
        *out << row.frequencyHz << " Hz at " << row.amplitude;
    }

    class MeasuringASine : public ::testing::TestWithParam<SineCase> {};

    TEST_P (MeasuringASine, FindsItsLevelInItsBandAndItsFrequency)
    {
        static constexpr double levelToleranceDb = 0.05;
        static constexpr double pitchToleranceCents = 0.1;

        const auto row = GetParam();
        SCOPED_TRACE (std::to_string (row.frequencyHz) + " Hz at " + std::to_string (row.amplitude));

        const auto signal = sine (row.frequencyHz, sampleRate, (size_t) (0.5 * sampleRate), row.amplitude);
        const auto fingerprint = measureFingerprint (signal, sampleRate, { { 0, 500 }, { 100, 400 } }, { 150, 500 });
        const auto levelDb = 20.0 * std::log10 ((double) row.amplitude);

        EXPECT_NEAR (fingerprint.peakDb, levelDb, levelToleranceDb);
        EXPECT_NEAR (1200.0 * std::log2 (fingerprint.pitchHz / row.frequencyHz), 0.0, pitchToleranceCents);
        ASSERT_EQ (fingerprint.windows.size(), 2u);

        for (const auto& window : fingerprint.windows)
        {
            SCOPED_TRACE (std::to_string (window.span.startMs) + "-" + std::to_string (window.span.endMs) + " ms");
            EXPECT_NEAR (window.peakDb, levelDb, levelToleranceDb);

            for (int band = 0; band < SoundFingerprint::numBands; ++band)
            {
                if (band == row.band)
                    EXPECT_NEAR (window.bandDb[(size_t) band], levelDb, levelToleranceDb);
                else
                    EXPECT_LT (window.bandDb[(size_t) band], levelDb - row.othersBelowDb) << "band " << band;
            }
        }
    }

    // The window is flat for most of its length (see measureWindow), so it
    // leaks more than a raised cosine all through would; that shows most in
    // the lowest bands, where 300 ms holds only ten periods.
    INSTANTIATE_TEST_SUITE_P (SoundFingerprint, MeasuringASine, ::testing::Values (
        SineCase { 32.8, 0.5f, 0, 20.0 },
        SineCase { 131.0, 0.25f, 2, 45.0 },
        SineCase { 440.0, 1.0f, 4, 60.0 },
        SineCase { 2480.0, 0.1f, 6, 75.0 },
        SineCase { 15000.0, 0.7f, 9, 90.0 }));

    TEST (SoundFingerprintOfSilence, IsTheFloorWithoutAPitch)
    {
        const auto fingerprint = measureFingerprint (std::vector<float> (24000, 0.0f), sampleRate, { { 0, 30 }, { 400, 900 } }, { 0, 500 });

        EXPECT_EQ (fingerprint.peakDb, SoundFingerprint::floorDb);
        EXPECT_EQ (fingerprint.pitchHz, 0.0);
        ASSERT_EQ (fingerprint.windows.size(), 2u);

        for (const auto& window : fingerprint.windows)
        {
            EXPECT_EQ (window.peakDb, SoundFingerprint::floorDb);

            for (const auto level : window.bandDb)
                EXPECT_EQ (level, SoundFingerprint::floorDb);
        }
    }

    /** A fingerprint with a loud band, a band 70 dB under it and a pitch. */
    SoundFingerprint exampleFingerprint()
    {
        SoundFingerprint fingerprint;
        fingerprint.peakDb = -6.02;
        fingerprint.pitchHz = 440.0;
        fingerprint.windows = { { { 0, 30 }, -6.5, {} }, { { 30, 150 }, -8.25, {} } };

        for (auto& window : fingerprint.windows)
            window.bandDb.fill (SoundFingerprint::floorDb);

        fingerprint.windows[1].bandDb[4] = -9.0;
        fingerprint.windows[1].bandDb[8] = -79.0;
        return fingerprint;
    }

    TEST (SoundFingerprintText, ReadsBackWhatItWrites)
    {
        const auto written = exampleFingerprint();
        const auto lines = fingerprintLines ("tone 5 \"Two  Spaces\" note 69", written);
        const auto read = parseFingerprintLines ({ lines[0], lines[2], lines[3] }); // the column names are a comment

        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (lines[1].front(), '#');
        EXPECT_EQ (read->description, "tone 5 \"Two  Spaces\" note 69");
        EXPECT_EQ (fingerprintDifferences (written, read->fingerprint, {}), "");

        EXPECT_FALSE (parseFingerprintLines ({ lines[0], lines[2] + " 1.00" }).has_value()) << "a band too many";
        EXPECT_FALSE (parseFingerprintLines ({ lines[0], lines[2].substr (0, lines[2].size() - 8) }).has_value()) << "a band too few";
        EXPECT_FALSE (parseFingerprintLines ({ "tone 5 note 69" }).has_value()) << "no peak nor pitch";
    }

    struct StrayCase
    {
        const char* what;
        void (*change) (SoundFingerprint&);
        const char* failure; // the start of the one difference expected, or empty when it matches
    };

    void PrintTo (const StrayCase& row, std::ostream* out)
    {
        *out << row.what;
    }

    class StrayingFromTheGolden : public ::testing::TestWithParam<StrayCase> {};

    TEST_P (StrayingFromTheGolden, FailsOnlyBeyondTheTolerance)
    {
        const auto& row = GetParam();
        SCOPED_TRACE (row.what);

        auto measured = exampleFingerprint();
        row.change (measured);
        const auto differences = fingerprintDifferences (exampleFingerprint(), measured, tolerance);

        if (std::string_view (row.failure).empty())
        {
            EXPECT_EQ (differences, "");
        }
        else
        {
            EXPECT_EQ (differences.rfind (row.failure, 0), 0u) << differences;
            EXPECT_EQ (std::count (differences.begin(), differences.end(), '\n'), 1) << differences;
        }
    }

    INSTANTIATE_TEST_SUITE_P (SoundFingerprint, StrayingFromTheGolden, ::testing::Values (
        StrayCase { "a loud band up by less than the tolerance", [] (SoundFingerprint& f) { f.windows[1].bandDb[4] += 0.2; }, "" },
        StrayCase { "a loud band up by 1 dB", [] (SoundFingerprint& f) { f.windows[1].bandDb[4] += 1.0; }, "30-150 ms 500Hz: golden -9.00 dB, measured -8.00 dB" },
        StrayCase { "a loud band down by 1 dB", [] (SoundFingerprint& f) { f.windows[1].bandDb[4] -= 1.0; }, "30-150 ms 500Hz:" },
        StrayCase { "a window's peak up by 1 dB", [] (SoundFingerprint& f) { f.windows[0].peakDb += 1.0; }, "0-30 ms peak:" },
        StrayCase { "the peak down by 1 dB", [] (SoundFingerprint& f) { f.peakDb -= 1.0; }, "peak:" },
        StrayCase { "a quiet band up by 5 dB", [] (SoundFingerprint& f) { f.windows[1].bandDb[8] += 5.0; }, "" },
        StrayCase { "a quiet band up by 7 dB", [] (SoundFingerprint& f) { f.windows[1].bandDb[8] += 7.0; }, "30-150 ms 8kHz:" },
        StrayCase { "a silent band sounding at -95 dB", [] (SoundFingerprint& f) { f.windows[0].bandDb[2] = -95.0; }, "" },
        StrayCase { "a silent band sounding at -60 dB", [] (SoundFingerprint& f) { f.windows[0].bandDb[2] = -60.0; }, "0-30 ms 125Hz:" },
        StrayCase { "the pitch 2 cents sharp", [] (SoundFingerprint& f) { f.pitchHz *= std::exp2 (2.0 / 1200.0); }, "" },
        StrayCase { "the pitch 10 cents flat", [] (SoundFingerprint& f) { f.pitchHz *= std::exp2 (-10.0 / 1200.0); }, "pitch: golden 440.00 Hz, measured 437.47 Hz (-10.00 cents" },
        StrayCase { "the pitch lost", [] (SoundFingerprint& f) { f.pitchHz = 0.0; }, "pitch:" },
        StrayCase { "a window missing", [] (SoundFingerprint& f) { f.windows.pop_back(); }, "windows: golden 2, measured 1" }));

    //==============================================================================
    // Tones

    // One note, released well into its sustain so that the release is heard
    // from a settled level, then followed for long enough to fade.
    static constexpr int heldSamples = (int) (0.6 * sampleRate);
    static constexpr int toneSamples = (int) (1.0 * sampleRate);
    static constexpr float toneVelocity = 0.8f;
    static constexpr int blockSamples = AccompanimentEngine::defaultBlockSamples;

    // The bass tones are played in the bass's register (E2, the bottom string
    // of a bass guitar), the other accompaniment tones at middle C where
    // chords sit, and the solo tones at A4 in the middle of a melody.
    static constexpr int bassNote = 40;
    static constexpr int chordNote = 60;
    static constexpr int soloNote = 69;

    const std::vector<Span> toneSpans { { 0, 30 }, { 30, 150 }, { 150, 500 }, { 600, 800 } };
    // The sustain, before the release and after the attacks have settled.
    static constexpr Span tonePitchSpan { 150, 500 };

    bool isBassTone (const ToneDef& tone)
    {
        static constexpr std::array<std::string_view, 4> bassTones { "Rubber Bass", "Pick Bass", "Synth Bass", "Organ Bass" };
        return std::find (bassTones.begin(), bassTones.end(), tone.name) != bassTones.end();
    }

    int noteFor (int toneIndex)
    {
        const auto& tone = builtInTones()[(size_t) toneIndex];
        return isBassTone (tone) ? bassNote : (toneIndex < numSoloTones ? soloNote : chordNote);
    }

    /** The tone on a synth like the one of the part that plays it: the bass
        is mono. Rendered in the engine's blocks, split where the note is let go. */
    std::vector<float> renderTone (int toneIndex)
    {
        const auto& tone = builtInTones()[(size_t) toneIndex];
        const auto isBass = isBassTone (tone);
        const auto voices = isBass ? AccompanimentEngine::bassVoices
                                   : (toneIndex < numSoloTones ? AccompanimentEngine::soloVoices : AccompanimentEngine::chordVoices);
        const auto note = noteFor (toneIndex);

        PartSynth synth (voices);
        synth.setSampleRate (sampleRate);
        synth.setMono (isBass);
        synth.loadTone (tone);
        synth.noteOn (note, toneVelocity, -1);

        std::vector<float> left ((size_t) toneSamples, 0.0f), right ((size_t) toneSamples, 0.0f);
        const auto renderUpTo = [&] (int start, int end)
        {
            for (auto done = start; done < end; done += blockSamples)
            {
                const auto n = std::min (blockSamples, end - done);
                synth.render (left.data() + done, right.data() + done, n, 0.0f);
            }
        };

        renderUpTo (0, heldSamples);
        synth.releaseNote (note);
        renderUpTo (heldSamples, toneSamples);
        return middleOf (left, right);
    }

    const std::vector<std::string> toneFileHeader {
        "Fingerprints of the built-in tones, from SoundFingerprintTest: one note at velocity 0.8,",
        "held for 600 ms and followed to 1 s, on a synth like its part's (the bass mono) at 48 kHz.",
        "The heading holds the peak of the whole note and the frequency of its strongest",
        "spectral peak over 150-500 ms (the fundamental or a strong harmonic). Each row is a",
        "window: its peak, then its level in octave bands; 0 dB is a full-scale sine, -100 the floor.",
    };

    class EveryTone : public ::testing::TestWithParam<int> {};

    TEST_P (EveryTone, SoundsAsItsGoldenFingerprint)
    {
        const auto index = GetParam();
        const auto& tone = builtInTones()[(size_t) index];
        const auto note = noteFor (index);
        SCOPED_TRACE ("tone " + std::to_string (index) + " \"" + tone.name + "\" note " + std::to_string (note));

        const auto signal = renderTone (index);
        expectFinite (signal);
        const auto fingerprint = measureFingerprint (signal, sampleRate, toneSpans, tonePitchSpan);
        expectGoldenFingerprint (Golden::pathOf ("tones.txt"), toneFileHeader, "tone " + twoDigits (index) + " " + tone.name,
                                 "tone " + std::to_string (index) + " \"" + tone.name + "\" note " + std::to_string (note),
                                 fingerprint);
    }

    INSTANTIATE_TEST_SUITE_P (SoundFingerprint, EveryTone, ::testing::Range (0, (int) builtInTones().size()),
                              [] (const ::testing::TestParamInfo<int>& row)
                              { return "Tone" + twoDigits (row.param) + identifierOf (builtInTones()[(size_t) row.param].name); });

    //==============================================================================
    // Drums

    static constexpr int drumSamples = (int) (0.5 * sampleRate);
    static constexpr float drumGain = 0.8f;

    const std::vector<Span> drumSpans { { 0, 30 }, { 30, 150 }, { 150, 500 } };
    // After the stick's click, while the body of the drum still rings.
    static constexpr Span drumPitchSpan { 30, 150 };

    // clang-format off
    static constexpr std::array<std::string_view, DrumKit::numInstruments> instrumentNames {
        "kick", "snare", "rim", "clap", "closed hat", "pedal hat", "open hat", "low tom",
        "mid tom", "high tom", "crash", "ride", "cowbell", "clave", "shaker", "conga"
    };
    // clang-format on

    struct DrumRow
    {
        int kit = 0;
        int instrument = 0;
    };

    std::vector<DrumRow> everyDrumOfEveryKit()
    {
        std::vector<DrumRow> rows;

        for (int kit = 0; kit < numDrumKits; ++kit)
            for (int instrument = 0; instrument < DrumKit::numInstruments; ++instrument)
                rows.push_back ({ kit, instrument });

        return rows;
    }

    /** Every kit rendered and the synth prepared once, then copied into each row. */
    const DrumSynth& preparedDrums()
    {
        static const auto prepared = []
        {
            for (int kit = 0; kit < numDrumKits; ++kit)
                RenderedKits::builtIn().render (kit);

            auto synth = std::make_unique<DrumSynth>();
            synth->prepare (sampleRate);
            return synth;
        }();

        return *prepared;
    }

    std::vector<float> renderDrum (DrumRow row)
    {
        auto synth = std::make_unique<DrumSynth> (preparedDrums());
        synth->selectKit (row.kit);
        synth->triggerDrum (row.instrument, drumGain, 0.0f);

        std::vector<float> left ((size_t) drumSamples, 0.0f), right ((size_t) drumSamples, 0.0f);

        for (int done = 0; done < drumSamples; done += blockSamples)
            synth->render (left.data() + done, right.data() + done, std::min (blockSamples, drumSamples - done));

        return middleOf (left, right);
    }

    std::string drumDescription (DrumRow row)
    {
        return "kit " + std::to_string (row.kit) + " \"" + drumKitNames[(size_t) row.kit] + "\" drum "
               + twoDigits (row.instrument) + " " + std::string (instrumentNames[(size_t) row.instrument]);
    }

    const std::vector<std::string> drumFileHeader {
        "Fingerprints of every drum of every kit, from SoundFingerprintTest: one hit at gain 0.8,",
        "untuned, followed for 500 ms through the drum bus at 48 kHz and heard from the middle.",
        "The heading holds the peak of the whole hit and the frequency of its strongest",
        "spectral peak over 30-150 ms (for the noisy drums just a stable landmark). Each row is",
        "a window: its peak, then its level in octave bands; 0 dB is a full-scale sine, -100 the floor.",
    };

    void PrintTo (const DrumRow& row, std::ostream* out)
    {
        *out << drumDescription (row);
    }

    class EveryDrum : public ::testing::TestWithParam<DrumRow> {};

    TEST_P (EveryDrum, SoundsAsItsGoldenFingerprint)
    {
        const auto row = GetParam();
        const auto description = drumDescription (row);
        SCOPED_TRACE (description);

        const auto signal = renderDrum (row);
        expectFinite (signal);
        const auto fingerprint = measureFingerprint (signal, sampleRate, drumSpans, drumPitchSpan);
        expectGoldenFingerprint (Golden::pathOf ("drums.txt"), drumFileHeader,
                                 std::string (drumKitNames[(size_t) row.kit]) + ": " + std::string (instrumentNames[(size_t) row.instrument]),
                                 description, fingerprint);
    }

    INSTANTIATE_TEST_SUITE_P (SoundFingerprint, EveryDrum, ::testing::ValuesIn (everyDrumOfEveryKit()),
                              [] (const ::testing::TestParamInfo<DrumRow>& row)
                              {
                                  return identifierOf (drumKitNames[(size_t) row.param.kit])
                                         + identifierOf (instrumentNames[(size_t) row.param.instrument]);
                              });
} // namespace
} // namespace QVT::Testing
