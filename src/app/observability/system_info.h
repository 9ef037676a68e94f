// The build target's operating-system family and processor architecture, as the page names them.
#pragma once

#include "brightwake/json/record_fwd.h"

#include <string>

namespace bw::app {

struct SystemInfo {
  std::string architecture;
  std::string os;

  static const json::RecordSpec& json_record();
};

// Facts of the build, not of the machine: nothing is read or detected.
SystemInfo collect_system_info();

}  // namespace bw::app
