#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace QVT::Render
{

/** The quorvi-tone-render command line: reads the arguments (without the
    program name), renders, reports on the two streams and gives the exit
    code. Needs the framework initialised, as the processor does. The
    progress of the render is drawn on err only when it is a terminal. */
int runRenderCommand (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

/** A signal handler stores its signal number here; a render under way then
    stops after its block, leaves no file behind and exits with 128 plus
    the number. */
std::atomic<int>& stopRequest() noexcept;

} // namespace QVT::Render
