// A JACK MIDI client that sends raw messages at given times, for the host
// tests: jack_midiseq plays only notes, and a host is driven by program
// changes and controllers too. Its output port is "NAME:out"; the clock starts
// once the port is connected, and the client leaves when everything is sent.
//
//   QuorviToneSendMidi NAME MILLISECONDS HEXBYTES [MILLISECONDS HEXBYTES ...]
//   QuorviToneSendMidi qvt-control 200 c00d 700 b0667f
//
// Exits non-zero when the server cannot be reached or an argument is wrong.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct Timed
    {
        double milliseconds;
        std::vector<uint8_t> bytes;
        uint64_t frame = 0;
    };

    std::vector<Timed> messages;
    jack_port_t* port = nullptr;
    std::atomic<bool> connected { false };
    std::atomic<size_t> sent { 0 };
    uint64_t framesSinceConnection = 0; // process thread

    int process (jack_nframes_t frames, void*)
    {
        auto* buffer = jack_port_get_buffer (port, frames);
        jack_midi_clear_buffer (buffer);
        if (! connected.load())
            return 0;

        for (auto next = sent.load(); next < messages.size() && messages[next].frame < framesSinceConnection + frames; next = sent.load())
        {
            const auto& m = messages[next];
            const auto offset = (jack_nframes_t) (m.frame > framesSinceConnection ? m.frame - framesSinceConnection : 0);
            jack_midi_event_write (buffer, offset, m.bytes.data(), m.bytes.size());
            sent.store (next + 1);
        }
        framesSinceConnection += frames;
        return 0;
    }

    bool parseHex (const std::string& text, std::vector<uint8_t>& bytes)
    {
        if (text.empty() || text.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < text.size(); i += 2)
        {
            unsigned value = 0;
            if (std::sscanf (text.substr (i, 2).c_str(), "%2x", &value) != 1)
                return false;
            bytes.push_back ((uint8_t) value);
        }
        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0)
    {
        std::fprintf (stderr, "usage: %s NAME MILLISECONDS HEXBYTES [MILLISECONDS HEXBYTES ...]\n", argv[0]);
        return 2;
    }

    for (int i = 2; i < argc; i += 2)
    {
        Timed m;
        m.milliseconds = std::atof (argv[i]);
        if (m.milliseconds < 0.0 || ! parseHex (argv[i + 1], m.bytes))
        {
            std::fprintf (stderr, "cannot read message %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
        messages.push_back (m);
    }

    auto* client = jack_client_open (argv[1], JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf (stderr, "no JACK server\n");
        return 1;
    }

    const auto rate = (double) jack_get_sample_rate (client);
    for (auto& m : messages)
        m.frame = (uint64_t) (m.milliseconds * rate / 1000.0);

    port = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, nullptr);
    if (port == nullptr || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "could not start the client\n");
        jack_client_close (client);
        return 1;
    }

    while (jack_port_connected (port) == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    connected.store (true);

    while (sent.load() < messages.size())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    // The last message leaves with the cycle that wrote it.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    std::printf ("sent %zu messages\n", messages.size());
    jack_client_close (client);
    return 0;
}
