// Display identity of saved-log metadata: names filled from the header and the boat or mark kind.
#include "brightwake/core/metadata/display_identity.h"

#include <gtest/gtest.h>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Values other than objects come back unchanged; objects gain a logKind. A header title fills
// logName when that is missing or not text, so 5 is replaced but an empty string stays. An
// explicit "boat" outranks the mark flag, while "Mark" without other evidence becomes "boat". The
// flag must be a JSON true, not the text "true". Class text is compared without outer blanks or
// case, but a doubled inner space no longer matches.
TEST(DisplayIdentity, fills_names_and_decides_the_log_kind) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"null", "null"},
      {"[1]", "[1]"},
      {"\"x\"", "\"x\""},
      {"{}", "{\"logKind\":\"boat\"}"},
      {"{\"headerTitle\":\"Race 1\"}", "{\"headerTitle\":\"Race 1\",\"logKind\":\"boat\",\"logName\":\"Race 1\"}"},
      {"{\"headerTitle\":\"Race 1\",\"logName\":\"\"}", "{\"headerTitle\":\"Race 1\",\"logKind\":\"boat\",\"logName\":\"\"}"},
      {"{\"headerTitle\":\"Race 1\",\"logName\":5}", "{\"headerTitle\":\"Race 1\",\"logKind\":\"boat\",\"logName\":\"Race 1\"}"},
      {"{\"headerComments\":\"c\"}", "{\"comments\":\"c\",\"headerComments\":\"c\",\"logKind\":\"boat\"}"},
      {"{\"logKind\":\"Mark\"}", "{\"logKind\":\"boat\"}"},
      {"{\"logKind\":\"Mark\",\"isVkxRaceSenseMark\":true}", "{\"isVkxRaceSenseMark\":true,\"logKind\":\"mark\"}"},
      {"{\"logKind\":\"boat\",\"isVkxRaceSenseMark\":true}", "{\"isVkxRaceSenseMark\":true,\"logKind\":\"boat\"}"},
      {"{\"isVkxRaceSenseMark\":\"true\"}", "{\"isVkxRaceSenseMark\":\"true\",\"logKind\":\"boat\"}"},
      {"{\"sourceFormat\":\"vakaros_vkx_racesense_mark\"}",
       "{\"logKind\":\"mark\",\"sourceFormat\":\"vakaros_vkx_racesense_mark\"}"},
      {"{\"sailingClass\":\"  RACESENSE Mark \"}", "{\"logKind\":\"mark\",\"sailingClass\":\"  RACESENSE Mark \"}"},
      {"{\"sailingClass\":\"RaceSense  mark\"}", "{\"logKind\":\"boat\",\"sailingClass\":\"RaceSense  mark\"}"},
      {"{\"fileSource\":\"racesense mark\"}", "{\"fileSource\":\"racesense mark\",\"logKind\":\"mark\"}"},
      {"{\"logKind\":7}", "{\"logKind\":\"boat\"}"},
  };
  for (const auto& c : cases) {
    auto in = json::parse(c.in);
    // Taking the value of a failed parse has to be avoided, so a bad input stops the test here.
    ASSERT_TRUE(in.ok()) << c.in;
    // The result is compared as compact text, so the expected strings also fix key order:
    // alphabetical, even where the input has logKind before isVkxRaceSenseMark.
    EXPECT_EQ(json::to_compact(derive_log_display_identity(std::move(in).value())), c.out) << c.in;
  }
  EXPECT_STREQ(default_log_title(), "No Title");
}

}  // namespace
}  // namespace bw::core
