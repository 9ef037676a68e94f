// The target's names are fixed by the compiler that built the program.
#include "app/observability/system_info.h"

#include "brightwake/json/record.h"

namespace bw::app {

namespace {

#if defined(__x86_64__)
// A 32-bit x86 build reports "x86" even on a 64-bit processor. Targets outside the three tested
// get "unknown" instead of failing to build.
constexpr const char* kTargetArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kTargetArchitecture = "aarch64";
#elif defined(__i386__)
constexpr const char* kTargetArchitecture = "x86";
#else
constexpr const char* kTargetArchitecture = "unknown";
#endif

#if defined(__linux__)
constexpr const char* kTargetOs = "linux";
#elif defined(__APPLE__)
// The macro __APPLE__ is set for every Apple target, and _WIN32 below also for 64-bit Windows.
constexpr const char* kTargetOs = "macos";
#elif defined(_WIN32)
constexpr const char* kTargetOs = "windows";
#else
constexpr const char* kTargetOs = "unknown";
#endif

}  // namespace

const json::RecordSpec& SystemInfo::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("SystemInfo", {
                                                              field("architecture", &SystemInfo::architecture),
                                                              field("os", &SystemInfo::os),
                                                          });
  return record_spec;
}

// Filled by position: both members are strings, so swapping them in the struct would still compile
// and silently exchange the values.
SystemInfo collect_system_info() { return SystemInfo{kTargetArchitecture, kTargetOs}; }

}  // namespace bw::app
