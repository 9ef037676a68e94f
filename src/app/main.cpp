// The brightwake executable: hands the command line to the application. Built twice: brightwake
// without the HTTP front door (its serve starts brightwake-serve), and brightwake-serve with it.
#include "app/front/command_line.h"
#include "brightwake/foundation/large_buffers.h"
#ifdef BW_SERVE_DOOR
#include "app/front/serve.h"
#endif

int main(int argc, char** argv) {
  bw::tune_allocator_for_large_columns();
#ifdef BW_SERVE_DOOR
  return bw::app::run_command_line(argc, argv, bw::app::run_serve);
#else
  return bw::app::run_command_line(argc, argv);
#endif
}
