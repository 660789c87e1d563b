/*
 * Saves an edited processor's state, loads the bytes into a fresh processor and checks that both
 * render the same samples. Each case supplies an edit function, and playTheSong then gives every
 * processor the same preparation, start command, notes and length. A third processor without edits
 * shows that the edits can be heard at all.
 */
#include "host/HostSession.h"

#include <gtest/gtest.h>

namespace
{
using namespace QVT::Testing;

constexpr double sampleRate = 48000.0;
constexpr int blockSamples = 512;
constexpr double sessionSeconds = 0.5;

/** What a user may have changed in a song before the host saves it. */
struct SongCase
{
    const char* name;
    std::function<void (QVT::QuorviToneProcessor&)> edit;
    const char* skipReason = nullptr;
};

void PrintTo (const SongCase& c, std::ostream* os)
{
    *os << c.name;
}

void editParameters (QVT::QuorviToneProcessor& processor)
{
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "rhythm", 5 }, { "bassPattern", 3 }, { "chordPattern", 2 }, { "soloTone", 7 },
             { "chordMode", 3 }, { "split", 56 }, { "memory", 0 }, { "tempo", 131 },
             { "drums", 0.5f }, { "bass", 0.9f }, { "chords", 0.4f }, { "solo", 1.0f },
             { "volume", 0.65f }, { "reverb", 0.55f }, { "speaker", 0 }, { "echo", 1 },
             { "echoSync", 0 }, { "echoTime", 230 }, { "echoRepeats", 0.6f }, { "echoLevel", 0.5f },
             { "harmony", 2 } })
        setParameter (processor, id, value);
}

void editCustomContent (QVT::QuorviToneProcessor& processor)
{
    auto& store = processor.getOverrideStore();
    store.setSwing (0.62f);
    QVT::SectionText drums;
    drums.bars = 1;
    drums.rows[0] = "x..xx...x.x.....";
    drums.rows[1] = "....x.......x..x";
    drums.rows[3] = "x.x.x.x.x.x.x.x.";
    store.setSection (0, drums);
    store.setLine (0, 0, "R... 5.R. 8... 5.3.");

    // The tone is read, changed and written back, so the fields not set here keep their values.
    auto solo = store.getTone (QVT::OverrideStore::soloTone);
    solo.wave = QVT::ToneDef::saw;
    solo.cutoff = 1200.0f;
    solo.release = 0.6f;
    store.setTone (QVT::OverrideStore::soloTone, solo);
}

juce::AudioBuffer<float> playTheSong (QVT::QuorviToneProcessor& processor)
{
    prepareLikeAHost (processor, sampleRate, blockSamples);
    processor.postCommand (QVT::Command::SyncStart, 0);
    HostSession session { [] { return blockSamples; } };
    return session.play (processor, chordsAndMelody(), samplesAt (sessionSeconds, sampleRate));
}

// Compares without tolerance over a's length. Both buffers need two channels, and b must be at
// least as long as a; here both are asked for the same length.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < 2; ++channel)
        if (! std::equal (a.getReadPointer (channel), a.getReadPointer (channel) + a.getNumSamples(), b.getReadPointer (channel)))
            return false;
    return true;
}

class StateThroughThePluginBoundary : public ::testing::TestWithParam<SongCase> {};

TEST_P (StateThroughThePluginBoundary, ARestoredInstancePlaysTheSameSamples)
{
    const auto& c = GetParam();
    SCOPED_TRACE (c.name);
    if (c.skipReason != nullptr)
        GTEST_SKIP() << c.skipReason;

    juce::MemoryBlock saved;
    juce::AudioBuffer<float> original;
    {
        // This instance is gone before the restored one is built, so only the saved bytes carry
        // the song across.
        auto edited = std::make_unique<QVT::QuorviToneProcessor>();
        c.edit (*edited);
        // Saving comes before playing, so the state holds the edits and nothing that playback may
        // have changed.
        edited->getStateInformation (saved);
        original = playTheSong (*edited);
    }

    QVT::QuorviToneProcessor untouched;
    // Without this check, a state that restored nothing would pass whenever an edit left the sound
    // as it was.
    ASSERT_FALSE (sameAudio (original, playTheSong (untouched))) << "the edits must be audible";

    auto restored = std::make_unique<QVT::QuorviToneProcessor>();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (sameAudio (original, playTheSong (*restored)));
}

// The last argument turns a case's name into the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Songs, StateThroughThePluginBoundary, ::testing::Values (
    SongCase { "everyParameter", editParameters },
    SongCase { "customContent", editCustomContent }),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
