#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace QVT::Render
{

/** The quorvi-tone-render command line: reads the arguments (without the
    program name), renders, reports on the two streams and gives the exit
    code. Needs the framework initialised, as the processor does. */
int runRenderCommand (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace QVT::Render
