// The wind recompute request: defaults of its reader and its checks against the session.
#include <gtest/gtest.h>

#include "brightwake/core/session/wind_recompute_request.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

// The members every request text shares, without braces, so that each case can add its own and
// close the object.
constexpr std::string_view kHead = R"("contractName":"BrightwakeWindRecomputeRequest","contractVersion":1)";

TEST(WindRecomputeRequest, reads_settings_with_their_defaults) {
  // Left-out lists and strings read as empty, and a null upRefY reads the same as none.
  auto minimal = json::read_contract_from_text<WindRecomputeRequest>("{" + std::string(kHead) +
                                                                     R"(,"logHandles":[1],"windDeg":45,"upRefY":null})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_FALSE(minimal->up_ref_y);
  EXPECT_TRUE(minimal->point_mode_windward_keys.empty());
  EXPECT_TRUE(minimal->portstarboard_pairs.empty());
  EXPECT_EQ(minimal->sail_gp_port_starboard_source, "");

  // A list may be left out but may not be null. All four keys of a pair are required. The array
  // form needs at least the members without a default, and this one stops before windDeg.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{" + std::string(kHead) + R"(,"logHandles":[1],"windDeg":45,"pointModeWindwardKeys":null})", "invalid type: null"},
      {"{" + std::string(kHead) + R"(,"logHandles":[1],"windDeg":45,"portstarboardPairs":[{"portKey":"a","stbdKey":"b","wwKey":"c"}]})",
       "missing field `lwKey`"},
      {R"(["BrightwakeWindRecomputeRequest",1,[1]])", "struct WindRecomputeRequest with 12 elements"},
  };
  for (const auto& [text, fragment] : refused) {
    auto r = json::read_contract_from_text<WindRecomputeRequest>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(fragment), std::string::npos) << r.error();
  }
  // Adding the wind angle as the fourth element is enough; the remaining eight of the 12 take
  // their defaults.
  EXPECT_TRUE(json::read_contract_from_text<WindRecomputeRequest>(R"(["BrightwakeWindRecomputeRequest",1,[1],45])").ok());
}

TEST(WindRecomputeRequest, checks_handles_against_the_session) {
  const ResidentSession session = testing::load_session({testing::session_log("a", 2), testing::session_log("b", 2)});
  // The request is built directly instead of being read, because JSON text has no way to write the
  // NaN angle tested below.
  WindRecomputeRequest request;
  request.contract_name = "BrightwakeWindRecomputeRequest";
  request.contract_version = 1;
  request.wind_deg = NAN;
  request.log_handles = {1, 1, 9};
  std::vector<std::string> messages;
  for (const SessionDiagnostic& d : validate_wind_recompute_request(session, request)) messages.push_back(d.message);
  // The angle is reported before the handles, and the handles follow the request's order. Handle 1
  // is known, so its second sending is a duplicate, while 9 matches neither of the two logs.
  EXPECT_EQ(messages, (std::vector<std::string>{"Wind direction must be finite", "Duplicate wind recompute log handle 1",
                                                "Unknown wind recompute log handle 9"}));
  // Every repeat is its own diagnostic, also the third sending of one handle.
  request.wind_deg = 10;
  request.log_handles = {1, 1, 1, 9};
  messages.clear();
  for (const SessionDiagnostic& d : validate_wind_recompute_request(session, request)) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"Duplicate wind recompute log handle 1",
                                                "Duplicate wind recompute log handle 1",
                                                "Unknown wind recompute log handle 9"}));
  // The angle is still valid from the case above, so the empty handle list must account for the
  // one diagnostic. The size is asserted before the element is read.
  request.log_handles = {};
  ASSERT_EQ(validate_wind_recompute_request(session, request).size(), 1u);
  EXPECT_EQ(validate_wind_recompute_request(session, request)[0].code, "wind_recompute_handles");
}

}  // namespace
}  // namespace bw::core
