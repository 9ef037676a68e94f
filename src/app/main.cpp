// The brightwake executable: hands the command line to the application.
#include <cstdio>

#include "brightwake/foundation/version.h"

int main(int, char**) {
  std::printf("brightwake %.*s (build %.*s)\n", static_cast<int>(bw::kVersion.size()), bw::kVersion.data(),
              static_cast<int>(bw::kBuildId.size()), bw::kBuildId.data());
  return 0;
}
