// The executable starts and names its version.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

// Runs the executable through a shell pipe with --version and requires exit status 0 and an output
// that holds both brightwake and build.
TEST(Executable, prints_version_and_build_id) {
  std::string out;
  FILE* pipe = popen((std::string(BW_EXECUTABLE) + " --version").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 256> buf{};
  while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(out.find("brightwake"), std::string::npos);
  EXPECT_NE(out.find("build"), std::string::npos);
}
