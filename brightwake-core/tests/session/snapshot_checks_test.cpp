// Snapshot decoding checks: envelope problem texts and metric source references.
#include "brightwake/core/session/snapshot_checks.h"

#include <gtest/gtest.h>

namespace bw::core {
namespace {

// Checks two decoding helpers with tables of cases. check_contract_envelope compares a name and
// version with the expected contract and adds one text per mismatch to the caller's list, name
// before version, each starting with the given path. parse_metric_source_reference turns a kind
// and key into a reference, resolving a column for the core kind. The two share no state.
TEST(SnapshotChecks, collects_envelope_problems_name_first) {
  struct Case {
    const char* name;
    std::uint32_t version;
    std::vector<std::string> problems;
  } cases[] = {
      {"BrightwakePackedBuffer", 1, {}},
      {"BrightwakePackedBuffer", 2, {"state.logs[0].buffers[1].contractVersion expected 1, got 2"}},
      {"Other", 1, {"state.logs[0].buffers[1].contractName expected BrightwakePackedBuffer, got Other"}},
      {"", 0,
       {"state.logs[0].buffers[1].contractName expected BrightwakePackedBuffer, got ",
        "state.logs[0].buffers[1].contractVersion expected 1, got 0"}},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, because the check reports through this argument and earlier
    // problems would otherwise mix in.
    std::vector<std::string> problems = {};
    check_contract_envelope(c.name, c.version, "BrightwakePackedBuffer", "state.logs[0].buffers[1]", problems);
    EXPECT_EQ(problems, c.problems);
  }
}

TEST(SnapshotChecks, resolves_metric_source_references_exactly) {
  using K = MetricSourceKind;
  using C = CoreColumn;
  struct Case {
    const char* kind;
    const char* key;
    // Matching is case-sensitive: "TS" keeps the core kind but finds no column, and "Core" is an
    // invalid kind. The key is kept as given even then, and "ts" resolves to no column under the
    // value kind.
    MetricSourceReference expected;
  } cases[] = {
      {"core", "lon", {K::core, C::lon, "lon"}},
      {"core", "sog", {K::core, C::unrecognised, "sog"}},
      {"core", "TS", {K::core, C::unrecognised, "TS"}},
      {"Core", "ts", {K::invalid, C::unrecognised, "ts"}},
      {"value", "ts", {K::value, C::unrecognised, "ts"}},
      {"derived", "atw", {K::derived, C::unrecognised, "atw"}},
      {"subset", "leg", {K::subset, C::unrecognised, "leg"}},
      {"", "", {K::invalid, C::unrecognised, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_metric_source_reference(c.kind, c.key), c.expected) << c.kind;
}

}  // namespace
}  // namespace bw::core
