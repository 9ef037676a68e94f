// A real recording planned and cut: the shipped VTK session attached to a session, its start lines
// loaded from the log's metadata, one race planned over it and cut from its saved log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/race_cut/race_cut_plan.h"
#include "brightwake/core/race_cut/race_cut_slice.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/session/resident_session.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

TEST(RaceCutRealLog, plans_and_cuts_the_shipped_vtk_session) {
  const std::filesystem::path path = test::testdata_dir() / "vtk" / "SESSION_14.VTK";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << path;
  NativeImportSourceRequest request;
  request.providerId = "vtk";
  request.fileName = "SESSION_14.VTK";
  request.bytes = test::read_file(path);
  auto imported = parse_native_import_source(std::move(request));
  ASSERT_TRUE(imported.ok()) << imported.error();
  const Bytes saved = imported->bytes;

  ResidentSession session;
  auto file = probe_kf2_v4(saved, kKf2V4DecodeAllBudget);
  ASSERT_TRUE(file.ok()) << file.error();
  auto attached = attach_kf2_v4_all(session, std::make_shared<const Kf2V4File>(std::move(file).value()), "vtk");
  ASSERT_TRUE(attached.ok()) << attached.error().front().message;
  ASSERT_TRUE(load_log_line_sets(session));
  EXPECT_EQ(session.lines.context_id, "open:vtk");

  // From 20 s after the first sample to the last: the track never meets a finish line far away, so
  // the log ends at its last sample.
  RaceCutPlanRequest plan_request;
  plan_request.contract_name = "BrightwakeRaceCutPlanRequest";
  plan_request.contract_version = 1;
  plan_request.slider_start_ts = 1594348161240.0 + 20'000;
  plan_request.slider_end_ts = 1594348308000.0;
  plan_request.prestart_minutes = 0;
  plan_request.finish_method = "finish_line";
  plan_request.finish_line = RaceCutLine{{10, 10}, {10.001, 10}};
  auto plan = plan_race_cut(session, plan_request);
  ASSERT_TRUE(plan.ok()) << plan.error().front().message;
  ASSERT_EQ(plan->per_log.size(), 1u);
  EXPECT_EQ(plan->per_log[0].end_source, "last_available");
  EXPECT_EQ(plan->per_log[0].end_ts, 1594348308000.0);

  RaceCutSliceRequest slice;
  slice.contract_name = "BrightwakeRaceCutSliceRequest";
  slice.contract_version = 1;
  slice.from_ts_ms = plan->per_log[0].start_ts;
  slice.to_ts_ms = plan->per_log[0].end_ts;
  slice.metadata.race_lines = plan->race_lines;
  auto cut = cut_kf2_v4_cache_entry(saved, slice);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_GE(cut->first_ts, slice.from_ts_ms);
  EXPECT_EQ(cut->last_ts, slice.to_ts_ms);
  EXPECT_LT(cut->row_count, 587u);
  auto reopened = probe_kf2_v4(cut->bytes, kKf2V4DecodeAllBudget);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  ResidentSession again;
  EXPECT_TRUE(attach_kf2_v4_all(again, std::make_shared<const Kf2V4File>(std::move(reopened).value()), "race").ok());
}

}  // namespace
}  // namespace bw::core
