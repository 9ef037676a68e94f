// Cross-log inputs packed into one buffer, outputs read back, and the mutation requests built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brightwake/core/session/cross_log_pack.h"
#include "brightwake/core/session/snapshot_load.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

ResidentSession load(const std::vector<std::string>& logs) {
  auto snapshot = deserialize_core_state_snapshot(testing::session_snapshot(logs));
  EXPECT_TRUE(snapshot.ok()) << (snapshot ? "" : snapshot.error());
  auto loaded = load_core_state_snapshot(std::move(snapshot).value());
  EXPECT_TRUE(loaded.ok());
  return std::move(loaded).value();
}

template <class T>
std::vector<T> read_back(const std::vector<std::uint8_t>& pack, const crosslog::CrossLogInputColumnRef& b) {
  // The bytes are copied out because a column may start at any offset, where a T pointer into the
  // pack would be misaligned. T must have the stored element's size: out holds length elements,
  // and memcpy writes byte_length bytes.
  std::vector<T> out(b.length);
  std::memcpy(out.data(), pack.data() + b.bytes.offset, b.bytes.byte_length);
  return out;
}

TEST(CrossLogPack, packs_metrics_and_change_series_unaligned) {
  ResidentSession s = load({testing::session_log(
      "a", 6, {{"updistabs", "derived", "f32", {1, 2, 3, 4, 5, 6}, {}}, {"leg", "derived", "f32", {1, 1, 2, 2, 2, 3}, {}}})});
  // Three bytes already in the buffer push the entry to offset 3, so no column starts on a
  // multiple of its element size and the offsets prove that packing appends.
  std::vector<std::uint8_t> pack(3, 0);
  auto input = pack_current_leg_entry(*s.log_for_handle(1), pack);
  ASSERT_TRUE(input.ok()) << input.error().message;
  EXPECT_EQ(input->ts, (crosslog::CrossLogInputColumnRef{"ts", "float64", {3, 48}, 6}));
  // ts, x and y come first with 6 doubles of 8 bytes each, so updistabs starts at 3 + 144 = 147.
  // The stored f32 is widened: the leg series starts another 48 bytes on.
  EXPECT_EQ(input->updistabs.bytes.offset, 3u + 3 * 48);
  ASSERT_TRUE(input->leg_series);
  // Leg values 1, 1, 2, 2, 2, 3 keep the rows where the value changes: 0, 2 and 5. Three int32
  // rows take 12 bytes, and the doubles follow at once.
  EXPECT_EQ(input->leg_series->idx, (crosslog::CrossLogInputColumnRef{"leg:idx", "int32", {3 + 4 * 48, 12}, 3}));
  EXPECT_EQ(input->leg_series->val.bytes.offset, input->leg_series->idx.bytes.offset + 12);
  EXPECT_EQ(read_back<std::int32_t>(pack, input->leg_series->idx), (std::vector<std::int32_t>{0, 2, 5}));
  EXPECT_EQ(read_back<double>(pack, input->leg_series->val), (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(input->leg_kind_series);
  EXPECT_TRUE(input->is_race_log);  // the fixture's race type is "WW/LW"
  EXPECT_FALSE(input->race_start_time);

  ResidentSession missing = load({testing::session_log("b", 2)});
  auto refused = pack_current_leg_entry(*missing.log_for_handle(1), pack);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            core_error_with_detail("cross_log_source_missing", "Log b has no resident updistabs metric"));
}

TEST(CrossLogPack, race_start_window_and_race_type) {
  ResidentSession s = load({testing::session_log("a", 2, {{"updistabs", "derived", "f32", {1, 2}, {}}})});
  ResidentLog& log = *s.mutable_log_for_handle(1);  // ts 0 and 1000
  std::vector<std::uint8_t> pack;
  // A start 59 minutes before the first row is kept and one 61 minutes before is dropped. At the
  // other end, exactly 60 minutes after the last row still counts, so that bound is inclusive.
  const std::pair<double, bool> starts[] = {{-59 * 60000.0, true}, {-61 * 60000.0, false}, {1000 + 3600000.0, true}};
  for (const auto& [start, inside] : starts) {
    log.metadata.race_start_time = start;
    EXPECT_EQ(pack_current_leg_entry(log, pack)->race_start_time.has_value(), inside) << start;
  }
  log.metadata.race_type = "  NONE ";
  EXPECT_FALSE(is_race_log(log));
  log.metadata.race_type = "fleet";
  EXPECT_TRUE(is_race_log(log));
  log.metadata.is_sail_gp_csv = true;
  EXPECT_FALSE(is_race_log(log));
}

// The recompute reads each log in place; it must see exactly what the packed request carries.
TEST(CrossLogPack, resident_entry_reads_what_the_packed_entry_carries) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // An infinity reads as no value: such a column cannot be viewed as stored.
  ResidentSession s = load({testing::session_log(
      "a", 6,
      {{"updistabs", "derived", "f32", {1, nan, 3, inf, 5, 6}, {}},
       {"leg", "derived", "f32", {1, 1, nan, 2, 2, 3}, {}},
       {"leg_kind", "value", "f32", {1, 1, 1, -1, -1, -1}, {}}})});
  ResidentLog& log = *s.mutable_log_for_handle(1);
  log.metadata.race_start_time = 2000;
  std::vector<std::uint8_t> pack;
  auto packed = pack_current_leg_entry(log, pack);
  ASSERT_TRUE(packed.ok()) << packed.error().message;
  auto expected = crosslog::decode_current_leg_entry(*packed, pack);
  ASSERT_TRUE(expected.ok()) << expected.error();

  std::vector<ColumnRows> held;
  std::uint64_t input_bytes = 0;
  auto entry = resident_cross_log_entry(log, held, input_bytes);
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->log_id, "a");
  EXPECT_EQ(entry->row_count, 6u);
  // Sizes are asserted first so that memcmp stays inside both arrays. Comparing 8 bytes per double
  // tests the exact bits, which == would not: it calls 0.0 and -0.0 equal and NaN unequal to
  // itself.
  for (auto [got, want] : {std::pair{&entry->ts, &expected->ts}, std::pair{&entry->x, &expected->x},
                           std::pair{&entry->y, &expected->y}}) {
    ASSERT_EQ(got->size(), want->size());
    EXPECT_EQ(std::memcmp(got->data(), want->data(), 8 * want->size()), 0);
  }
  EXPECT_EQ(entry->updistabs, expected->updistabs);  // bit for bit, NaN included
  EXPECT_EQ(entry->leg_series, expected->leg_series);
  EXPECT_EQ(entry->leg_kind_series, expected->leg_kind_series);
  ASSERT_TRUE(entry->leg_kind_series);
  EXPECT_EQ(entry->leg_kind_series->idx, (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(entry->is_race_log, expected->is_race_log);
  EXPECT_EQ(entry->race_start_time, 2000);
  // Plain f64 times are read where they lie, not copied.
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  // shares_buffer is asserted before the addresses are compared: were this view a copy, its
  // address would say nothing about where the entry reads.
  const ColumnRows in_place = ColumnRows::of_column(*ts, 6);
  ASSERT_TRUE(in_place.shares_buffer());
  EXPECT_EQ(entry->ts.data(), in_place.data());

  ResidentSession missing = load({testing::session_log("b", 2)});
  auto refused = resident_cross_log_entry(*missing.log_for_handle(1), held, input_bytes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            core_error_with_detail("cross_log_source_missing", "Log b has no resident updistabs metric"));
}

TEST(CrossLogPack, decodes_outputs_in_order_and_checks_each) {
  // Seven outputs of ten floats, 40 bytes each, hold one ramp from 0 to 69. Output 6 starts at
  // element 60, hence the 60 expected as its first value.
  std::vector<std::uint8_t> bytes(40 * 7);
  for (std::size_t i = 0; i < 70; ++i) {
    const float v = static_cast<float>(i);
    std::memcpy(bytes.data() + 4 * i, &v, 4);
  }
  std::array<CrossLogOutputDescriptor, 7> d;
  for (std::size_t i = 0; i < 7; ++i) d[i] = {"float32", 40 * i, 40, 10};
  auto outputs = decode_cross_log_outputs(bytes, d);
  ASSERT_TRUE(outputs.ok());
  EXPECT_EQ((*outputs)[6][0], 60.0f);

  auto shape = d;
  // Ten float32 values need 40 bytes. 44 still ends inside the buffer, at 84 of 280, so the shape
  // check is what refuses it. Index 1 is reported as toturn.
  shape[1].byte_length = 44;
  EXPECT_EQ(decode_cross_log_outputs(bytes, shape).error(),
            core_error_with_detail("cross_log_output_shape", "Cross-log output toturn has an invalid packed shape"));
  auto range = d;
  // The last output starts at 240, and 41 bytes end one past the 280 available. The length is also
  // wrong for ten floats, so the range error shows that the range is checked first.
  range[6].byte_length = 41;
  EXPECT_EQ(decode_cross_log_outputs(bytes, range).error(),
            core_error_with_detail("cross_log_output_range", "Cross-log output rank has an invalid byte range"));
  auto type = d;
  type[0].scalar_type = "f64";
  EXPECT_EQ(decode_cross_log_outputs(bytes, type).error().code, "cross_log_output_shape");
  auto overflow = d;
  // Adding 40 to this offset would wrap round to 39, which looks in range; the check must refuse
  // it without relying on that sum.
  overflow[2].offset = UINT64_MAX;
  EXPECT_EQ(decode_cross_log_outputs(bytes, overflow).error().code, "cross_log_output_range");
}

TEST(CrossLogPack, builds_column_mutation_requests) {
  ResidentSession s = load({testing::session_log("a", 4, {{"leader", "subset", "f32", {1}, {0}}})});
  const ResidentLog& log = *s.log_for_handle(1);
  std::vector<CoreSessionMutationRequest> requests;
  const std::vector<std::optional<float>> values = {1.0f, 1.0f, std::nullopt, 2.0f, 2.0f};
  const std::vector<double> times = {0, 10, 20, NAN};
  append_change_series_mutation(requests, log, 1, "rank", values, times);
  ASSERT_EQ(requests.size(), 1u);
  const CoreSessionMutationRequest& set = requests[0];
  EXPECT_EQ(set.contract_name, "BrightwakeCoreSessionMutationRequest");
  EXPECT_EQ(set.command, "setSubsetSeries");
  EXPECT_EQ(set.values, (std::vector<std::optional<float>>{1.0f}));  // rows 3 and 4 have no finite time
  EXPECT_EQ(set.indexes, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(set.timestamps, (std::vector<double>{0}));
  EXPECT_EQ(json::to_compact(*set.subset_metadata), R"({"derivedKey":"rank","source":"derived"})");
  EXPECT_FALSE(set.metadata_patch);

  // With no value to store, a request is made just for a column the log already holds. leader is
  // stored, so it gets a delete; rank was requested above but not applied to the log, so it gets
  // nothing.
  const std::vector<std::optional<float>> none(4);
  append_change_series_mutation(requests, log, 1, "leader", none, times);
  append_change_series_mutation(requests, log, 1, "rank", none, times);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].command, "deleteSubsetSeries");
  EXPECT_FALSE(requests[1].values);

  // The lookup goes by kind as well as key: leader is stored as a subset, so neither call finds
  // it.
  append_delete_if_present(requests, log, 1, ColumnKind::derived, "leader");
  append_delete_if_present(requests, log, 1, ColumnKind::value, "leader");
  EXPECT_EQ(requests.size(), 2u);
  // A derived column is dense: a row without a value stays in place as nullopt, and no row indexes
  // go with it.
  const CoreSessionMutationRequest derived = set_derived_column_request(3, "vmc", {1.0f, std::nullopt});
  EXPECT_EQ(derived.command, "setDerivedColumn");
  EXPECT_EQ(derived.log_handle, 3u);
  EXPECT_FALSE(derived.indexes);
  EXPECT_FALSE(derived.subset_metadata);
}

// Float rows pass runs of the last kept value and of NaN in blocks; what they keep and count must be
// what the same rows read one by one (as optional values) keep and count.
TEST(CrossLogPack, float_change_series_match_rows_read_one_by_one) {
  ResidentSession s = load({testing::session_log("a", 4)});
  const ResidentLog& log = *s.log_for_handle(1);
  const float inf = INFINITY;
  const auto run = [](std::vector<float> v, float x, std::size_t n) {
    v.insert(v.end(), n, x);
    return v;
  };
  // Odd run lengths such as 37, 21 and 65 leave a remainder after blocks of any even size, so the
  // end of a run is also tested inside a block.
  const std::vector<std::vector<float>> cases = {
      {},
      {NAN, NAN, NAN},
      run(run(run({}, 1, 40), NAN, 37), 1, 21),               // a value, a long gap, the same value again
      run(run(run({3}, 3, 70), 2, 1), NAN, 65),                // a long repeat, a change, a trailing gap
      {0.0f, -0.0f, 0.0f, -0.0f, 5, NAN, -0.0f, inf, 5, -inf},  // zeros of both signs, infinities
      run(run({NAN, 7}, 7, 33), 8, 50),
  };
  for (const std::vector<float>& floats : cases) {
    std::vector<double> times(floats.size());
    // Rows 5, 34, 63 and so on have no time. In the third case they fall in the first run, in the
    // gap and in the last run, so a missing time is tested in each.
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = i % 29 == 5 ? NAN : 10.0 * static_cast<double>(i);
    std::vector<std::optional<float>> one_by_one;
    for (const float v : floats) one_by_one.push_back(std::isfinite(v) ? std::optional<float>(v) : std::nullopt);
    std::vector<CoreSessionMutationRequest> from_floats, from_rows;
    const std::uint64_t counted = append_change_series_mutation(from_floats, log, 1, "rank", floats, times);
    EXPECT_EQ(counted, append_change_series_mutation(from_rows, log, 1, "rank", one_by_one, times)) << floats.size();
    ASSERT_EQ(from_floats.size(), from_rows.size());
    for (std::size_t k = 0; k < from_floats.size(); ++k) {
      EXPECT_EQ(from_floats[k].command, from_rows[k].command);
      EXPECT_EQ(from_floats[k].values, from_rows[k].values);
      EXPECT_EQ(from_floats[k].indexes, from_rows[k].indexes);
      EXPECT_EQ(from_floats[k].timestamps, from_rows[k].timestamps);
    }
  }
}

TEST(CrossLogPack, labels_and_counts) {
  EXPECT_EQ(cross_log_transaction_label("Race 1"), "Race-1");
  EXPECT_EQ(cross_log_transaction_label(" !!! "), "settled");
  EXPECT_EQ(cross_log_transaction_label("--a_b--"), "a_b");
  // A leading character outside ASCII is replaced and then trimmed. Inside the label the two bytes
  // of one such character give one hyphen, not two.
  EXPECT_EQ(cross_log_transaction_label("\xC3\xA5x"), "x");
  EXPECT_EQ(cross_log_transaction_label("a\xC3\xA5x"), "a-x");
  // The sum would wrap to 2; the count stops at the largest value instead.
  const std::vector<std::uint64_t> counts = {1, 2, UINT64_MAX};
  EXPECT_EQ(named_count("k", counts), (std::pair<std::string, std::uint64_t>{"k", UINT64_MAX}));
}

}  // namespace
}  // namespace bw::core
