// The serve start-up: the application with its HTTP front door. Only brightwake-serve links it.
#pragma once

#include <string>
#include <vector>

namespace bw::app {

// Serves until SIGINT or SIGTERM; the arguments are the program, then the files. Returns the exit status.
int run_serve(const std::vector<std::string>& arguments);

}  // namespace bw::app
