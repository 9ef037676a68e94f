// The executable's command line: serve (the application), invoke (one command), batch (a script).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace bw::app {

// The executable beside this one that links the HTTP front door and serves.
inline constexpr const char* kServeExecutable = "brightwake-serve";

// The serve start-up (run_serve), given by the executable that links the front door. Without it,
// serve (also the default) replaces this process with kServeExecutable, the arguments unchanged.
using ServeEntry = int (*)(const std::vector<std::string>& arguments);
int run_command_line(int argc, char** argv, ServeEntry serve = nullptr);

// One JSON request a line read from the descriptor `in`, one JSON reply a line out, in order;
// returns the exit status.
int run_batch(int in, std::ostream& out);

// The reply line of a batch for one request line.
struct Runtime;
std::string batch_reply_line(Runtime& runtime, const std::string& line);

}  // namespace bw::app
