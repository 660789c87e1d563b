// The message thread and the audio thread at once: one edits the song,
// publishes it, saves and loads it while the other plays it. Built on its
// own so that the ThreadSanitizer tree compiles only this and the framework.

#include "processor/MessageThreadTerms.h"
#include "records/EngineCommand.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// The framework's own Linux message loop step, which its plug-in message
// thread runs; declared where it is used there too.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using QVT::Command;
using QVT::OverrideStore;
using namespace QVT::Testing;

static constexpr int rounds = 60;

/** Two songs to switch between, each with a playing loop, so that loads
    replace edits, parameters and the looper's list under the spin lock. */
juce::MemoryBlock songWith (float tempo, int kit, int loopEvents)
{
    std::string events;
    for (int i = 0; i < loopEvents; ++i)
        events += "<E bar=\"" + std::to_string (i % 4) + "\" step=\"" + std::to_string ((i * 3) % 16) + "\" root=\"" + std::to_string (i % 12) + "\" chord=\"" + std::to_string (i % 5) + "\"/>";

    return wrapDocument ("<QuorviTone><PARAM id=\"tempo\" value=\"" + juce::String (tempo) + "\"/><Custom><Rhythm index=\"0\" kit=\"" + juce::String (kit)
                         + "\"><Section which=\"0\" bars=\"1\" s0=\"x.x.x.x.x.x.x.x.\" s2=\"xxxxxxxxxxxxxxxx\"/></Rhythm>"
                           "<Tone part=\"solo\" key=\"0\" name=\"Lead\" wave=\"1\" cutoff=\"2500\"/></Custom>"
                           "<Loop play=\"1\" length=\"4\">"
                         + juce::String (events) + "</Loop></QuorviTone>");
}

TEST (StateThreads, EditingSavingAndLoadingWhileTheAudioThreadPlays)
{
    ProcessorHarness h (48000.0, 128);
    auto& p = h.processor;
    auto& store = p.getOverrideStore();
    const std::array<juce::MemoryBlock, 2> songs { songWith (180.0f, 2, 40), songWith (240.0f, 4, 7) };

    load (p, songs[0]);
    p.postCommand (Command::StartStop, 0);

    std::atomic<bool> isDone { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> audioAllocations { 0 };

    std::thread audio ([&] {
       #if QVT_COUNTS_ALLOCATIONS
        const ScopedAllocationCounter allocations;
       #endif
        while (! isDone.load())
        {
            h.process();
            for (int i = 0; i < h.buffer.getNumSamples(); ++i)
                if (! std::isfinite (h.buffer.getSample (0, i)))
                    ADD_FAILURE() << "sample " << i << " is not finite";
            blocks.fetch_add (1);
        }
       #if QVT_COUNTS_ALLOCATIONS
        audioAllocations.store (allocations.count());
       #endif
    });

    juce::MemoryBlock lastSaved;
    for (int round = 0; round < rounds; ++round)
    {
        store.setTune (round % 16, (float) (round % 25) - 12.0f);
        store.setSwing (0.5f + 0.004f * (float) round);
        auto section = store.getSection (round % 6);
        section.rows[(size_t) (round % 16)] = std::string ((size_t) (store.stepsPerBar() * std::max (1, section.bars)), round % 2 == 0 ? 'x' : '.');
        store.setSection (round % 6, section);
        store.setLine (OverrideStore::bassTone, round % 4, round % 2 == 0 ? "R... 5... R... 3..." : "R.R. ....");
        auto tone = store.getTone (OverrideStore::soloTone);
        tone.cutoff = 500.0f + 50.0f * (float) round;
        store.setTone (OverrideStore::soloTone, tone);
        h.setParameter ("volume", 0.3f + 0.01f * (float) round);

        lastSaved = save (p);
        load (p, songs[(size_t) round % 2]);
        if (round % 7 == 0)
            p.postCommand (Command::LooperPlay, 0); // toggles playback of the loaded loop
        load (p, lastSaved);

        // Let the audio thread meet each change.
        const auto seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    isDone.store (true);
    audio.join();

    EXPECT_EQ (audioAllocations.load(), 0u) << "the audio thread allocated while content changed under it";
    EXPECT_EQ (save (p), lastSaved) << "the last load is the state that remains";
}

/** Edits published as fast as the message thread can make them, while the
    audio thread plays in bursts with pauses, one of them longer than a
    second, as a host that stops and starts its transport would. Whatever the
    audio thread still reads must never be freed under it (the sanitizer
    trees catch that), and its next block plays the newest edit. */
TEST (StateThreads, EditsAtFullSpeedNeverFreeWhatAPausedAudioThreadStillReads)
{
    using namespace std::chrono_literals;
    ProcessorHarness h (48000.0, 64);
    auto& p = h.processor;
    auto& store = p.getOverrideStore();
    p.postCommand (Command::StartStop, 0);

    std::atomic<bool> isDone { false };
    std::thread audio ([&] {
        for (int burst = 0; ! isDone.load(); ++burst)
        {
            for (int i = 0; i < 20; ++i)
                h.process();
            std::this_thread::sleep_for (burst == 3 ? 1100ms : 1ms);
        }
    });

    int lastKit = 0;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round)
    {
        auto section = store.getSection (0);
        section.rows[(size_t) (round % 16)] = round % 2 == 0 ? "x.x.x.x.x.x.x.x." : "xxxx............";
        store.setSection (0, section);
        lastKit = round % QVT::numDrumKits;
        store.setKit (lastKit);
    }

    isDone.store (true);
    audio.join();

    h.process();
    EXPECT_EQ (h.engine().getDrums().getSelectedKit(), lastKit);
}

/** A message thread of the test's own, as the framework runs one beside an
    LV2 host: it dispatches as the framework's does until told to stop, and
    leaves no quit behind (the message manager's own loop, once stopped,
    stays stopped for the rest of the process). With answers false it takes
    the message thread's place and never dispatches, as a host's thread
    held elsewhere. */
struct MessageThreadApart
{
    explicit MessageThreadApart (bool answers)
    {
        thread = std::thread ([this, answers] {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            running.store (true);
            while (! stopping.load())
                if (! answers || ! juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
        while (! running.load())
            std::this_thread::yield();
    }

    ~MessageThreadApart()
    {
        stopping.store (true);
        thread.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    std::atomic<bool> running { false }, stopping { false };
    std::thread thread;
};

/** A host that calls from a thread of its own while it holds the message
    thread itself (here: a message thread that never dispatches) must not
    hang: the call waits for the message thread's lock for its patience,
    no less and not for ever, and then does its work anyway. */
TEST (StateThreads, AHostCallDoesNotHangOnAMessageThreadThatNeverAnswers)
{
    using Clock = std::chrono::steady_clock;
    ProcessorHarness h (48000.0, 128);
    auto& p = h.processor;
    const auto song = songWith (240.0f, 4, 7);
    juce::MemoryBlock saved;
    Clock::duration took {};

    {
        const MessageThreadApart stuck (false);
        const auto start = Clock::now();
        p.setStateInformation (song.getData(), (int) song.getSize());
        took = Clock::now() - start;
        saved = save (p);
    }

    EXPECT_GE (took, QVT::QuorviToneProcessor::hostCallPatience) << "the restore did not wait for the message thread";
    EXPECT_LT (took, std::chrono::seconds (10)) << "the restore waited far past its patience";
    load (p, song);
    EXPECT_EQ (saved, save (p)) << "the restore that could not wait for the message thread did not load the song";
}

/** An LV2 host saves and restores on a thread of its own (an autosave, a
    preset chosen) while the framework's message thread, a thread apart
    under LV2, takes the player's edits and opens and closes a chart. Each
    save and load holds the message thread's lock, so neither meets an edit
    half made (the thread sanitizer tree sees it if one does): every state
    saved reads back, with the chart whole or none, and the song restored
    last is the one that stays. */
TEST (StateThreads, AHostSavingAndRestoringOnItsOwnThreadWhileThePanelEdits)
{
    using namespace std::chrono_literals;
    ProcessorHarness h (48000.0, 128);
    auto& p = h.processor;
    auto& store = p.getOverrideStore();
    const std::array<juce::MemoryBlock, 2> songs { songWith (180.0f, 2, 40), songWith (240.0f, 4, 7) };
    const std::string chart = "rhythm: 8 Beat\ntempo: 120\n| C | Am | F | G7 |\n";
    juce::MemoryBlock restored;

    {
        const MessageThreadApart panel (true);

        // From here this thread is the host's; its work holds the panel's lock.
        EXPECT_TRUE (QVT::runOnMessageThreadsTerms ([] { EXPECT_TRUE (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager()); }, 10s));

        static constexpr int hostRounds = 100;
        std::atomic<int> edits { 0 };
        for (int round = 0; round < hostRounds; ++round)
        {
            const auto posted = juce::MessageManager::callAsync ([&p, &store, &edits, &chart, round] {
                store.setSwing (0.5f + 0.001f * (float) round);
                auto section = store.getSection (round % 6);
                section.rows[(size_t) (round % 16)] = round % 2 == 0 ? "x.x.x.x.x.x.x.x." : "xxxx............";
                store.setSection (round % 6, section);
                store.setTune (round % 16, (float) (round % 25) - 12.0f);
                if (round % 3 == 0)
                    p.closeChart();
                else if (p.openChart (chart).has_value())
                    ADD_FAILURE() << "the chart was refused";
                edits.fetch_add (1);
            });
            ASSERT_TRUE (posted) << "the message thread takes no more messages";

            const auto saved = save (p);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            if (xml == nullptr)
                ADD_FAILURE() << "a saved state does not read back";
            else if (const auto* element = xml->getChildByName ("Chart"); element != nullptr && element->getAllSubText().toStdString() != chart)
                ADD_FAILURE() << "a saved chart is not the one opened: " << element->getAllSubText();

            if (round % 4 == 3)
                p.setStateInformation (songs[(size_t) round % 2].getData(), (int) songs[(size_t) round % 2].getSize());
        }

        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (edits.load() < hostRounds && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ (edits.load(), hostRounds) << "the message thread did not take every edit";

        // The last word is a restore, after every edit.
        p.setStateInformation (songs[1].getData(), (int) songs[1].getSize());
        restored = save (p);
    }

    load (p, songs[1]);
    EXPECT_EQ (restored, save (p)) << "the song restored last on the host's thread is not the one that stayed";
}

} // namespace
