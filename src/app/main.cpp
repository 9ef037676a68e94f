// The brightwake executable: hands the command line to the application.
#include "app/front/command_line.h"
#include "brightwake/foundation/large_buffers.h"

int main(int argc, char** argv) {
  bw::tune_allocator_for_large_columns();
  return bw::app::run_command_line(argc, argv);
}
