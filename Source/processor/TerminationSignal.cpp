#include "processor/TerminationSignal.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <unistd.h>
#endif

namespace QVT
{

#if JUCE_LINUX || JUCE_BSD

namespace
{
    // Read by the handler, so a lock-free atomic rather than a plain int.
    std::atomic<int> handlerWriteEnd { -1 };
    static_assert (std::atomic<int>::is_always_lock_free);

    constexpr int handledSignals[] { SIGTERM, SIGHUP };

    void onTerminationSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        // A full pipe already holds a request, so a failed write loses nothing.
        [[maybe_unused]] const auto written = ::write (handlerWriteEnd.load(), &byte, 1);
        errno = savedErrno;
    }

    bool openPipe (int& readEnd, int& writeEnd)
    {
        int ends[2];
        if (::pipe (ends) != 0)
            return false;

        for (const auto end : ends)
        {
            ::fcntl (end, F_SETFD, FD_CLOEXEC);
            ::fcntl (end, F_SETFL, O_NONBLOCK);  // the handler must never wait
        }

        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }
}

TerminationSignal::TerminationSignal (std::function<void()> onRequest)
    : request (std::move (onRequest))
{
    if (! openPipe (readEnd, writeEnd))
        return;

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd) {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
        if (request != nullptr)
            request();
    }, POLLIN);

    handlerWriteEnd = writeEnd;

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    // Back to the default once taken: a second signal ends the program.
    action.sa_flags = (int) (SA_RESETHAND | SA_RESTART);
    // A closed terminal (hang-up) ends the program as surely as a request to
    // terminate does, and the player's song is as worth keeping.
    for (const auto signal : handledSignals)
        ::sigaction (signal, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    if (readEnd < 0)
        return;

    // The handler goes before the pipe it writes to.
    for (const auto signal : handledSignals)
        ::signal (signal, SIG_DFL);
    handlerWriteEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

#else

TerminationSignal::TerminationSignal (std::function<void()> onRequest) : request (std::move (onRequest)) {}
TerminationSignal::~TerminationSignal() = default;

#endif

} // namespace QVT
