// The brightwake executable: hands the command line to the application.
#include "app/front/command_line.h"

int main(int argc, char** argv) { return bw::app::run_command_line(argc, argv); }
