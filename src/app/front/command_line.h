// The executable's command line: serve (the application), invoke (one command), batch (a script).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace bw::app {

int run_command_line(int argc, char** argv);

// One JSON request a line in, one JSON reply a line out, in order; returns the exit status.
int run_batch(std::istream& in, std::ostream& out);

// The reply line of a batch for one request line.
struct Runtime;
std::string batch_reply_line(Runtime& runtime, const std::string& line);

}  // namespace bw::app
