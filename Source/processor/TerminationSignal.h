#pragma once

#include <functional>

namespace QVT
{

/** Turns the system's request to end the program (SIGTERM, as sent by a
    session ending, a service manager or `kill`, and SIGHUP, as sent when
    the terminal it runs in closes) into a call on the message
    thread, so that the application can quit the ordinary way and keep what
    it keeps when its window is closed.

    The signal handler only writes a byte into a pipe that the message loop
    watches: nothing else is safe inside a handler. A second signal, once the
    first has been taken, ends the program at once, so a quit that hangs can
    still be stopped. Does nothing where the message loop cannot watch a pipe. */
class TerminationSignal
{
public:
    /** Installs the handler; onRequest runs on the message thread. One at a time. */
    explicit TerminationSignal (std::function<void()> onRequest);

    /** Restores the system's handling of the signal. */
    ~TerminationSignal();

    TerminationSignal (const TerminationSignal&) = delete;
    TerminationSignal& operator= (const TerminationSignal&) = delete;

private:
    std::function<void()> request;
    int readEnd = -1;
    int writeEnd = -1;
};

} // namespace QVT
