// Records a JACK port together with the JACK transport's frame and state of
// every cycle, and judges the recording of a band that follows the transport:
// silent until the transport rolls, its first sound and every onset while it
// rolls a few samples after a step of the transport's grid (steps counted
// from transport frame 0, delayed by the plug-in's latency), and no onset
// once the transport stops.
//
//   QuorviToneRecordJackTransport SECONDS STEP_FRAMES LATENCY SOURCE_PORT
//
// Runs in the same cycle as its source (it is connected after it), so the
// samples of a cycle are the ones the source rendered for that cycle's
// transport frame. Prints its findings; exits non-zero on the first failure.

#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // The band's output is exactly zero while it has played nothing.
    constexpr float silence = 1.0e-6f;
    // A drum's first stored samples may round to nothing: its sound begins
    // this many samples after its step at most.
    constexpr long firstSoundSamples = 16;
    // Onsets are found in windows of this many samples, so one is placed to
    // within a window of its step.
    constexpr long window = 64;
    constexpr float onsetRise = 3.0f;  // a window this much louder than the loudest of the ones before it
    constexpr long windowsBefore = 8;
    constexpr float onsetFloor = 0.003f;

    struct Cycle
    {
        long recordedAt;
        long frame;
        bool rolling;
    };

    struct Recorder
    {
        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        std::vector<float> samples;
        std::vector<Cycle> cycles;
        long recorded = 0;
        std::atomic<bool> done { false };
    };

    int process (jack_nframes_t numFrames, void* arg)
    {
        auto& r = *static_cast<Recorder*> (arg);
        if (r.done.load())
            return 0;

        jack_position_t position;
        const auto rolling = jack_transport_query (r.client, &position) == JackTransportRolling;
        const auto* in = static_cast<const float*> (jack_port_get_buffer (r.port, numFrames));
        const auto room = (long) r.samples.size() - r.recorded;
        const auto n = std::min ((long) numFrames, room);

        if (r.cycles.size() < r.cycles.capacity())
            r.cycles.push_back ({ r.recorded, (long) position.frame, rolling });
        std::copy (in, in + n, r.samples.begin() + r.recorded);
        r.recorded += n;

        if (r.recorded >= (long) r.samples.size())
            r.done.store (true);
        return 0;
    }

    int fail (const std::string& message)
    {
        std::printf ("FAIL: %s\n", message.c_str());
        return 1;
    }

    /** The transport frame of a recorded sample, when the transport rolled then. */
    std::optional<long> frameAt (const std::vector<Cycle>& cycles, long recorded)
    {
        for (size_t c = 0; c < cycles.size(); ++c)
        {
            const auto end = c + 1 < cycles.size() ? cycles[c + 1].recordedAt : cycles[c].recordedAt + 1000000;
            if (recorded >= cycles[c].recordedAt && recorded < end)
                return cycles[c].rolling ? std::optional<long> (cycles[c].frame + recorded - cycles[c].recordedAt) : std::nullopt;
        }
        return std::nullopt;
    }

    /** Where the sound rises sharply: the first sample of the window at
        half the window's peak. */
    std::vector<long> onsets (const std::vector<float>& x)
    {
        std::vector<float> peaks;
        for (size_t start = 0; start + window <= x.size(); start += window)
        {
            float peak = 0.0f;
            for (size_t i = start; i < start + window; ++i)
                peak = std::max (peak, std::abs (x[i]));
            peaks.push_back (peak);
        }

        std::vector<long> found;
        for (size_t w = windowsBefore; w < peaks.size(); ++w)
        {
            const auto before = *std::max_element (peaks.begin() + (long) (w - windowsBefore), peaks.begin() + (long) w);
            if (peaks[w] < onsetFloor || peaks[w] < onsetRise * before)
                continue;

            auto at = (long) (w * window);
            while (std::abs (x[(size_t) at]) < 0.5f * peaks[w])
                ++at;
            found.push_back (at);
        }
        return found;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: QuorviToneRecordJackTransport SECONDS STEP_FRAMES LATENCY SOURCE_PORT");

    const auto seconds = std::atof (argv[1]);
    const auto stepFrames = std::atol (argv[2]);
    const auto latency = std::atol (argv[3]);
    const std::string source = argv[4];

    Recorder r;
    r.client = jack_client_open ("qvt-transport-rec", JackNoStartServer, nullptr);
    if (r.client == nullptr)
        return fail ("cannot reach the JACK server");

    const auto rate = (long) jack_get_sample_rate (r.client);
    r.samples.assign ((size_t) (seconds * (double) rate), 0.0f);
    r.cycles.reserve (r.samples.size() / 16 + 16);
    r.port = jack_port_register (r.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (r.client, process, &r);
    if (r.port == nullptr || jack_activate (r.client) != 0)
        return fail ("cannot register and activate the recorder");
    if (jack_connect (r.client, source.c_str(), jack_port_name (r.port)) != 0)
        return fail ("cannot connect " + source);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 10.0);
    while (! r.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    jack_client_close (r.client);
    if (! r.done.load())
        return fail ("the recording did not fill in time");

    const auto startCycle = std::find_if (r.cycles.begin(), r.cycles.end(), [] (const Cycle& c) { return c.rolling; });
    if (startCycle == r.cycles.end())
        return fail ("the transport never rolled");
    const auto stopCycle = std::find_if (startCycle, r.cycles.end(), [] (const Cycle& c) { return ! c.rolling; });
    if (stopCycle == r.cycles.end())
        return fail ("the transport never stopped");
    std::printf ("transport rolled from frame %ld (recorded sample %ld) to frame %ld (recorded sample %ld)\n",
                 startCycle->frame, startCycle->recordedAt, stopCycle->frame, stopCycle->recordedAt);

    const auto& x = r.samples;
    const auto firstSound = (long) (std::find_if (x.begin(), x.end(), [] (float s) { return std::abs (s) > silence; }) - x.begin());
    if (firstSound < startCycle->recordedAt + latency)
        return fail ("sound at recorded sample " + std::to_string (firstSound) + ", before the transport rolled");
    const auto firstFrame = frameAt (r.cycles, firstSound - latency);
    if (! firstFrame || *firstFrame - startCycle->frame > 2 * stepFrames)
        return fail ("the first sound came long after the transport started rolling");
    std::printf ("first sound %ld samples after the step at frame %ld\n", *firstFrame % stepFrames, *firstFrame / stepFrames * stepFrames);
    if (*firstFrame % stepFrames > firstSoundSamples)
        return fail ("the first sound is off the transport's grid");

    long onGrid = 0;
    for (const auto at : onsets (x))
    {
        if (at > stopCycle->recordedAt + latency + window)
            return fail ("an onset at recorded sample " + std::to_string (at) + ", after the transport stopped");

        const auto frame = frameAt (r.cycles, at - latency);
        if (! frame)
            return fail ("an onset at recorded sample " + std::to_string (at) + " while the transport stood");

        // Placed to within a window, and a drum's attack may begin a little before its peak.
        const auto offset = *frame % stepFrames;
        if (offset > window + firstSoundSamples && offset < stepFrames - window)
            return fail ("an onset at transport frame " + std::to_string (*frame) + ", " + std::to_string (offset) + " frames after a step");
        ++onGrid;
    }

    const auto rollingSteps = (stopCycle->frame - startCycle->frame) / stepFrames;
    std::printf ("%ld onsets on the grid in %ld steps\n", onGrid, rollingSteps);
    if (onGrid < rollingSteps / 4)
        return fail ("too few onsets: the band did not play along");

    std::printf ("the band followed the transport\n");
    return 0;
}
