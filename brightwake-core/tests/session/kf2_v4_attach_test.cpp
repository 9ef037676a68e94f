// Attaching version 4 saved logs to the resident session, and loading their deferred columns when a
// reader asks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../kf2/kf2_fixtures.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/core/session/metric_read.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Builds small version 4 logs in memory from known sample values, attaches them to a resident
// session, and checks both what the attach reports and what readers get back. The path runs from
// `encoded_log` through `open_file` into an attach call, then out again through `attached_values`,
// which compares against the same `Encoded` values that were written. Selective attaches leave
// columns deferred, and the tests then load them by key expansion, by direct hydration, by an
// integrity batch or by a metric read. A second writer damages stored change indexes to show that
// refusals leave the session as it was. Handles start at 1 in a new session, so the literal
// handles rest on the order of the attaches.
constexpr std::uint32_t kRows = 4'000;

// The dense vectors need one value for each of the kRows rows. `leg_rows` and `leg_values` pair by
// position: the value becomes 2 at row 1000 and 3 at row 2500. The first change sits at row 0, so
// no row is without a value.
struct Encoded {
  std::vector<float> sog, tws, twa;
  std::vector<std::uint32_t> leg_rows = {0, 1'000, 2'500};
  std::vector<float> leg_values = {1, 2, 3};
};

// Dense "sog", "tws", "twa" (compressible, so stored as LZ4) and a change series "leg", the last
// two under the keys given.
Bytes encoded_log(const Encoded& e, json::Value meta = json::Value(json::Object()), std::string twa = "twa",
                  std::string leg = "leg") {
  Kf2ColumnarRecord r = test::make_record(kRows);
  r.meta = std::move(meta);
  test::add_dense(r, "sog", e.sog);
  test::add_dense(r, "tws", e.tws);
  test::add_dense(r, std::move(twa), e.twa);
  test::add_change(r, std::move(leg), e.leg_rows, e.leg_values);
  auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  // The tests look up "sog" as a value column and "leg" as a subset with three samples, and count
  // bytes on that footing, so each series has to keep the form it is added in here.
  policy.adaptiveDenseChange = false;
  auto written = write_kf2_v4(r, policy, canonical_kf2_v4_provenance());
  // The ASSERT macros return void and cannot be used in a function with a result, so a failed
  // write is recorded here and empty bytes are handed back.
  EXPECT_TRUE(written.ok()) << (written ? "" : written.error());
  return written ? written->bytes : Bytes{};
}

// The values are multiples of 0.5, which a float holds exactly, so the tests can compare with
// plain equality. Row 20 gives sog 1.5 (20 % 17 = 3), tws 16 (20 % 7 = 6) and twa -25.
Encoded sample_values() {
  Encoded e;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    e.sog.push_back(static_cast<float>(i % 17) * 0.5f);
    e.tws.push_back(static_cast<float>(i % 7) + 10.0f);
    e.twa.push_back(static_cast<float>(i % 90) - 45.0f);
  }
  return e;
}

std::shared_ptr<const Kf2V4File> open_file(const Bytes& bytes) {
  auto file = probe_kf2_v4(bytes, kKf2V4DecodeAllBudget);
  EXPECT_TRUE(file.ok()) << (file ? "" : file.error());
  return std::make_shared<const Kf2V4File>(std::move(file).value());
}

// Reads the whole column through the public metric read, so a deferred column gets loaded as a
// side effect. Tests that check what is still deferred must look before calling this for that key.
std::vector<double> attached_values(ResidentSession& session, std::uint64_t handle, const std::string& key) {
  MetricBatchReadRequest request;
  request.contract_name = "BrightwakeMetricBatchReadRequest";
  request.contract_version = 1;
  request.queries.push_back({"q", handle, key, std::nullopt, {{0, kRows}}});
  auto result = read_metrics(session, request);
  EXPECT_TRUE(result.ok());
  // The failure is already recorded. An empty result cannot equal an expected column of kRows
  // values, so the caller's comparison fails as well.
  if (!result) return {};
  const MetricReadResult& r = result->results.at(0);
  std::vector<double> out;
  // A row marked invalid becomes NaN, which equals nothing, itself included. One invalid row is
  // therefore enough to fail a comparison with the expected values.
  for (std::size_t i = 0; i < r.values.size(); ++i) out.push_back(r.validity[i] ? r.values[i] : NAN);
  return out;
}

// Widening a float to double is exact, so these compare equal to the doubles a metric read
// returns.
std::vector<double> widened(const std::vector<float>& values) { return {values.begin(), values.end()}; }

// The change series read per row: the value of the last change at or before the row.
std::vector<double> leg_rows(const Encoded& e) {
  std::vector<double> out(kRows);
  for (std::uint32_t row = 0; row < kRows; ++row) {
    // The scan moves on while the next change is at or before the row, which needs ascending
    // change rows. Row 999 stays at the first change and yields 1, row 1000 moves to the second
    // and yields 2.
    std::size_t at = 0;
    while (at + 1 < e.leg_rows.size() && e.leg_rows[at + 1] <= row) ++at;
    out[row] = e.leg_values[at];
  }
  return out;
}

TEST(Kf2V4Attach, attaches_every_source_and_reads_back_what_was_encoded) {
  const Encoded e = sample_values();
  ResidentSession session;
  auto attached = attach_kf2_v4_all(session, open_file(encoded_log(e)), std::nullopt);
  ASSERT_TRUE(attached.ok()) << attached.error().at(0).message;
  const BrightwakeCoreKf2V4AttachResult& r = *attached;
  EXPECT_EQ(r.log_handle, 1u);
  EXPECT_EQ(r.row_count, kRows);
  // Four of these are the series added by `encoded_log`; the other six come with the record itself
  // and stay resident even when nothing is kept.
  EXPECT_EQ(r.source_count, 10u);
  EXPECT_EQ(r.initial_resident_source_count, 10u);
  EXPECT_EQ(r.deferred_source_count, 0u);
  EXPECT_EQ(r.matched_keep_key_count, 0u);
  EXPECT_EQ(r.retained_backing_bytes, 0u);
  // For 4000 rows this is 144000 bytes for the record's own columns, 48000 for the three dense
  // float series and 48 for the three leg changes, 192048 in all.
  EXPECT_EQ(r.copied_telemetry_bytes, 36u * kRows + 3u * 4 * kRows + 3u * 16);
  EXPECT_EQ(r.released_decoded_bytes, 0u);  // the blocks are small enough to be stored raw
  EXPECT_EQ(session.revisions.model_revision, 1u);
  EXPECT_EQ(session.revisions.selection_revision, 0u);

  EXPECT_EQ(attached_values(session, 1, "sog"), widened(e.sog));
  EXPECT_EQ(attached_values(session, 1, "tws"), widened(e.tws));
  EXPECT_EQ(attached_values(session, 1, "twa"), widened(e.twa));
  EXPECT_EQ(attached_values(session, 1, "leg"), leg_rows(e));
  const std::vector<double> lat = attached_values(session, 1, "lat");
  EXPECT_DOUBLE_EQ(lat.at(3), 47.5 + 3e-5);
  const ResidentLog& log = *session.log_for_handle(1);
  // The keys come back sorted, not in the order they were added, and the change series is listed
  // beside the dense ones.
  EXPECT_EQ(log.value_keys, (std::vector<std::string>{"leg", "sog", "twa", "tws"}));
  EXPECT_EQ(find_column(log, ColumnKind::subset, "leg")->sample_count, 3u);
  // The first sample is NaN, so an equality check could never pass here.
  EXPECT_TRUE(std::isnan(*std::get_if<std::vector<float>>(find_core_column(log, "x")->values.get())->data()));
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(*find_core_column(log, "seq")->values).back(),
            static_cast<std::int32_t>(kRows - 1));
}

TEST(Kf2V4Attach, keep_keys_defer_the_other_sources_until_a_reader_asks) {
  // No keep list and an empty one are opposites: without a list everything is attached resident,
  // while an empty list defers all four series.
  struct Case {
    std::optional<std::vector<std::string>> keep;
    std::uint64_t matched;
    std::uint64_t deferred;
  };
  // Keep keys match despite case and surrounding blanks, so "SOG" and " Leg " find their series.
  // The key without a source is neither counted nor refused, which leaves tws and twa deferred.
  const Case cases[] = {
      {std::vector<std::string>{"SOG", "Course Over Ground M", " Leg "}, 2, 2},  // cog is not in the file
      {std::vector<std::string>{}, 0, 4},
      {std::nullopt, 0, 0},
  };
  const Encoded e = sample_values();
  const Bytes bytes = encoded_log(e);
  for (const Case& c : cases) {
    ResidentSession session;
    auto file = open_file(bytes);
    auto attached = c.keep ? attach_kf2_v4_selective(session, file, "boat", *c.keep)
                           : attach_kf2_v4_all(session, file, "boat");
    ASSERT_TRUE(attached.ok());
    EXPECT_EQ(attached->matched_keep_key_count, c.matched);
    EXPECT_EQ(attached->deferred_source_count, c.deferred);
    EXPECT_EQ(attached->initial_resident_source_count, 10 - c.deferred);
    // One deferred source is enough to retain the whole file, and the count is the full file size,
    // not the size of the deferred blocks. With nothing deferred no bytes are retained.
    EXPECT_EQ(attached->retained_backing_bytes, c.deferred > 0 ? file->bytes->size() : 0u);
    EXPECT_EQ(kf2_v4_cache_counters(*file).currentBytes, 0u);

    const std::vector<std::string> keys = {"TWS", "twa", "leg", "sog"};
    // The list mixes deferred and already resident keys, and in the last case nothing is deferred
    // at all; the call has to succeed in each of them.
    ASSERT_TRUE(expand_requested_value_keys(session, keys).ok());
    const ResidentLog& log = *session.log_for_handle(1);
    for (const ResidentColumn& column : log.columns) {
      EXPECT_TRUE(column.resident()) << column.key;
      // Once loaded, a column must no longer refer to the file it came from.
      EXPECT_EQ(column.deferred_file, nullptr) << column.key;
    }
    EXPECT_EQ(attached_values(session, 1, "tws"), widened(e.tws));
    EXPECT_EQ(attached_values(session, 1, "leg"), leg_rows(e));
  }
}

// Two logs, "a" (handle 1) and "b" (handle 2), of the sample file, every value column deferred.
ResidentSession two_deferred_logs() {
  const Bytes bytes = encoded_log(sample_values());
  ResidentSession session;
  const std::vector<std::string> none;
  // The two ids must differ, since a second attach under the same id would replace the first log
  // instead of adding handle 2. Each log also gets a file object of its own.
  EXPECT_TRUE(attach_kf2_v4_selective(session, open_file(bytes), "a", none).ok());
  EXPECT_TRUE(attach_kf2_v4_selective(session, open_file(bytes), "b", none).ok());
  return session;
}

TEST(Kf2V4Attach, hydration_reports_once_per_deferred_column_and_refuses_bad_requests_whole) {
  ResidentSession session = two_deferred_logs();

  // The valid request comes first on purpose: if requests were carried out as they are checked,
  // sog of log 1 would be resident by the time handle 9 is refused.
  const std::vector<Kf2V4HydrationRequest> bad = {{1, ColumnKind::value, "sog"}, {9, ColumnKind::value, "sog"}};
  auto refused = hydrate_deferred_kf2_v4_columns(session, bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Deferred KF2 v4 hydration references unavailable log handle 9.");
  EXPECT_FALSE(find_column(*session.log_for_handle(1), ColumnKind::value, "sog")->resident());

  // Columns are found by kind and key together. Log 2 does have "sog", but as a value column, so
  // asking for it as a subset is refused.
  const std::vector<Kf2V4HydrationRequest> missing = {{2, ColumnKind::subset, "sog"}};
  EXPECT_EQ(hydrate_deferred_kf2_v4_columns(session, missing).error(),
            "Deferred KF2 v4 hydration source subset/sog is unavailable for log handle 2.");

  // The repeated sog request counts once: two sources, with 16000 bytes for sog and 48 for the
  // three leg changes.
  const std::vector<Kf2V4HydrationRequest> twice = {
      {1, ColumnKind::value, "sog"}, {1, ColumnKind::subset, "leg"}, {1, ColumnKind::value, "sog"}};
  auto report = hydrate_deferred_kf2_v4_columns(session, twice);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->hydrated_source_count, 2u);
  EXPECT_EQ(report->copied_bytes, 4u * kRows + 3u * 16);
  // Asking again for resident columns is a success that copies nothing, so callers need not check
  // residency first.
  auto again = hydrate_deferred_kf2_v4_columns(session, twice);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->hydrated_source_count, 0u);
  EXPECT_EQ(again->copied_bytes, 0u);
  EXPECT_FALSE(find_column(*session.log_for_handle(2), ColumnKind::value, "sog")->resident());

  // Keys that all normalise to nothing load nothing.
  const std::vector<std::string> blank = {"  ", "--"};
  EXPECT_TRUE(expand_requested_value_keys(session, blank).ok());
  EXPECT_FALSE(find_column(*session.log_for_handle(2), ColumnKind::value, "tws")->resident());
}

TEST(Kf2V4Attach, an_integrity_batch_loads_the_speed_of_every_log_it_names) {
  ResidentSession session = two_deferred_logs();
  // The items name handle 2 twice and handle 1 last, so neither a repeated handle nor the order
  // may leave a log unloaded. No column is named; the analysis brings in sog itself.
  LogIntegrityBatchRequest request{std::string(kLogIntegrityBatchRequestContract), 1, std::nullopt,
                                   {{"x", 2}, {"y", 2, true}, {"z", 1}}};
  auto batch = analyze_log_integrity_batch(session, request);
  ASSERT_TRUE(batch.ok()) << batch.error()[0].message;
  for (std::uint64_t handle : {1, 2}) {
    EXPECT_TRUE(find_column(*session.log_for_handle(handle), ColumnKind::value, "sog")->resident()) << handle;
  }
}

TEST(Kf2V4Attach, requested_keys_load_their_variants_and_aliases_and_nothing_else) {
  // "twa" is stored only as its windward variant, the tracker's race number as "sailgp_race".
  const Bytes bytes = encoded_log(sample_values(), json::Value(json::Object()), "twa_windward", "sailgp_race");
  // A plain key reaches a stored variant, so "TWA" loads twa_windward, but not the reverse:
  // "tws_legwise" does not fall back to tws. "sog2" does not match sog by its beginning, and
  // unknown or empty keys are passed over without an error.
  const struct {
    std::vector<std::string> keys;
    std::vector<std::string> loaded;  // of sog, tws, twa_windward, sailgp_race
  } cases[] = {
      {{"TWA", "nope", "Trk Race Num Unk"}, {"twa_windward", "sailgp_race"}},
      {{"tws_legwise", "twa windward"}, {"twa_windward"}},
      {{"Tws", "latitude"}, {"tws"}},
      {{"nope", "sog2", ""}, {}},
  };
  for (const auto& c : cases) {
    ResidentSession session;
    // Loaded columns stay resident, so each case needs a session of its own.
    ASSERT_TRUE(attach_kf2_v4_selective(session, open_file(bytes), "boat", std::vector<std::string>{}).ok());
    ASSERT_TRUE(expand_requested_value_keys(session, c.keys).ok());
    const ResidentLog& log = *session.log_for_handle(1);
    std::vector<std::string> loaded;
    for (const char* key : {"sog", "tws", "twa_windward", "sailgp_race"}) {
      const ResidentColumn* column = find_column(log, ColumnKind::value, key);
      // The race number is stored as a change series and so is found as a subset, not as a value
      // column.
      if (column == nullptr) column = find_column(log, ColumnKind::subset, key);
      ASSERT_NE(column, nullptr) << key;
      if (column->resident()) loaded.emplace_back(key);
    }
    EXPECT_EQ(loaded, c.loaded) << c.keys.front();
  }
}

// The stored change indexes of "leg" in a raw file, rewritten by `damage` and sealed again.
Bytes with_damaged_change_indexes(const std::function<void(std::uint8_t*, std::size_t)>& damage) {
  Kf2ColumnarRecord r = test::make_record(kRows);
  test::add_change(r, "leg", {0, 1'000, 2'500}, {1, 2, 3});
  // With the raw codec the indexes lie in the file as plain little-endian 32-bit numbers, so
  // `damage` can overwrite them in place.
  auto policy = default_kf2_v4_write_policy(Kf2V4Codec::raw);
  policy.adaptiveDenseChange = false;
  Bytes f = write_kf2_v4(r, policy, canonical_kf2_v4_provenance())->bytes;
  const std::uint64_t sources = load_u64_le(f.data() + 256 + 48);  // item count of the source directory
  for (std::uint32_t j = 3; j < sources; ++j) {
    const std::uint32_t index_block = load_u32_le(f.data() + test::source_entry(f, j) + 44);
    // Sources without a block of change indexes have nothing to damage.
    if (index_block == kKf2V4NoBlock) continue;
    std::uint8_t* b = f.data() + test::block_entry(f, index_block);
    const std::uint64_t at = load_u64_le(b + 32);
    const std::uint64_t stored = load_u64_le(b + 40);  // raw bytes and their zero padding
    // The length at offset 48 leaves out the padding, so dividing by four gives the number of
    // indexes, three for leg. The stored length would also count padding as indexes.
    damage(f.data() + at, static_cast<std::size_t>(load_u64_le(b + 48) / 4));
    // The block checksum covers the padding too, hence the stored length, and it must be taken
    // after the damage.
    store_u32_le(b + 64, crc32c(ByteSpan(f.data() + at, static_cast<std::size_t>(stored))));
  }
  // This comes last because the new checksum has itself changed a block entry. With both sealed
  // again the file still opens, and the bad index is only met when the column is decoded.
  test::reseal_structure(f);
  return f;
}

TEST(Kf2V4Attach, refuses_change_indexes_outside_the_rows_and_keeps_the_session) {
  struct Case {
    std::function<void(std::uint8_t*, std::size_t)> damage;
    std::string message;
  };
  // The first case moves the last change from row 2500 to 4000, the smallest index past the final
  // row 3999. The second stores all one bits, which read as -1 in a signed 32-bit number.
  const std::vector<Case> cases = {
      {[](std::uint8_t* p, std::size_t n) { store_u32_le(p + 4 * (n - 1), kRows); },
       "KF2 v4 change index exceeds row count for leg."},
      {[](std::uint8_t* p, std::size_t) { store_u32_le(p, 0xFFFFFFFF); }, "KF2 v4 change index is negative for leg."},
  };
  for (const Case& c : cases) {
    ResidentSession session;
    auto file = probe_kf2_v4(with_damaged_change_indexes(c.damage), kKf2V4DecodeAllBudget);
    ASSERT_TRUE(file.ok()) << file.error();
    auto attached = attach_kf2_v4_all(session, std::make_shared<const Kf2V4File>(std::move(file).value()), "x");
    ASSERT_FALSE(attached.ok());
    EXPECT_EQ(attached.error().at(0).code, "kf2_v4_attach_failed");
    EXPECT_EQ(attached.error().at(0).message, c.message);
    // A refused attach must leave no half-built log behind and must not advance the revision.
    EXPECT_TRUE(session.logs.empty());
    EXPECT_EQ(session.revisions.model_revision, 0u);
  }
}

TEST(Kf2V4Attach, metric_reads_load_the_deferred_columns_they_name) {
  const Encoded e = sample_values();
  ResidentSession session;
  const std::vector<std::string> keep = {"sog"};
  ASSERT_TRUE(attach_kf2_v4_selective(session, open_file(encoded_log(e)), "boat", keep).ok());
  const auto resident = [&session](ColumnKind kind, const char* key) {
    return find_column(*session.log_for_handle(1), kind, key)->resident();
  };
  ASSERT_FALSE(resident(ColumnKind::value, "tws"));
  ASSERT_FALSE(resident(ColumnKind::subset, "leg"));

  EXPECT_EQ(attached_values(session, 1, "TWS"), widened(e.tws));
  EXPECT_EQ(attached_values(session, 1, "leg"), leg_rows(e));
  EXPECT_EQ(attached_values(session, 1, "sog"), widened(e.sog));
  EXPECT_TRUE(resident(ColumnKind::value, "tws"));
  EXPECT_FALSE(resident(ColumnKind::value, "twa"));  // only the columns a query names are loaded

  // A deferred column that does not decode refuses the whole read and stays deferred.
  ResidentSession broken;
  const std::vector<std::string> none;
  auto file = probe_kf2_v4(with_damaged_change_indexes([](std::uint8_t* p, std::size_t) { store_u32_le(p, kRows); }),
                           kKf2V4DecodeAllBudget);
  ASSERT_TRUE(file.ok()) << file.error();
  // Attaching succeeds on the damaged file because a deferred column's indexes are not decoded
  // yet.
  ASSERT_TRUE(
      attach_kf2_v4_selective(broken, std::make_shared<const Kf2V4File>(std::move(file).value()), "x", none).ok());
  MetricBatchReadRequest request;
  request.contract_name = "BrightwakeMetricBatchReadRequest";
  request.contract_version = 1;
  // This query could be answered by itself; it is here to show that one failing column refuses its
  // neighbours too.
  request.queries.push_back({"ts", 1, "ts", std::nullopt, {{0, 2}}});
  request.queries.push_back({"leg", 1, "leg", std::nullopt, {{0, 2}}});
  auto refused = read_metrics(broken, request);
  ASSERT_FALSE(refused.ok());
  // The message is the same as on a full attach, but the code tells that loading a deferred column
  // failed, not the attach.
  EXPECT_EQ(refused.error(), (CoreError{{"error", "kf2_v4_hydration_failed",
                                         "KF2 v4 change index exceeds row count for leg.", std::nullopt}}));
  EXPECT_FALSE(find_column(*broken.log_for_handle(1), ColumnKind::subset, "leg")->resident());
}

TEST(Kf2V4Attach, chooses_the_log_id_and_name_from_caller_and_metadata) {
  const Encoded e = sample_values();
  // The caller's id wins over the stored one, both are trimmed, and with neither an id is
  // generated. The name comes from "logName" or "headerTitle" in the metadata, with "Unnamed" when
  // there is neither.
  struct Case {
    json::Value meta;
    std::optional<std::string> caller_id;
    std::string expected_id;  // "kf2v4-" alone: the generated form
    std::string expected_name;
  };
  const std::vector<Case> cases = {
      {json::make_object({{"logId", " stored "}, {"logName", "Race 1"}}), " given ", "given", "Race 1"},
      {json::make_object({{"logId", " stored "}, {"headerTitle", "Morning"}}), std::nullopt, "stored", "Morning"},
      {json::Value(json::Object()), std::nullopt, "kf2v4-", "Unnamed"},
  };
  for (const Case& c : cases) {
    ResidentSession session;
    auto attached = attach_kf2_v4_all(session, open_file(encoded_log(e, c.meta)), c.caller_id);
    ASSERT_TRUE(attached.ok());
    if (c.expected_id == "kf2v4-") {
      // The prefix takes 6 characters, which leaves 16 generated ones. Only length and prefix are
      // checked, as the rest is not fixed by the test.
      EXPECT_EQ(attached->log_id.size(), 22u);
      EXPECT_EQ(attached->log_id.rfind("kf2v4-", 0), 0u);
    } else {
      EXPECT_EQ(attached->log_id, c.expected_id);
    }
    const LogMetadata& m = session.log_for_handle(1)->metadata;
    EXPECT_EQ(m.log_name, c.expected_name);
    EXPECT_EQ(m.load_mode, "kf2-v4-core");
    EXPECT_TRUE(m.is_open);
    EXPECT_EQ(m.start_ts, 1.7e12);
    // The end is the time of the last row, not one step past it: 3999 steps of 100 make 399900
    // after the start.
    EXPECT_EQ(m.end_ts, 1.7e12 + 100.0 * (kRows - 1));
  }
}

TEST(Kf2V4Attach, attaching_the_same_log_id_again_replaces_the_log_under_its_handle) {
  const Bytes bytes = encoded_log(sample_values());
  ResidentSession session;
  ASSERT_TRUE(attach_kf2_v4_all(session, open_file(bytes), "same").ok());
  ASSERT_TRUE(attach_kf2_v4_all(session, open_file(bytes), "other").ok());
  auto again = attach_kf2_v4_all(session, open_file(bytes), "same");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->log_handle, 1u);
  EXPECT_EQ(session.logs.size(), 2u);
  // Handles 1 and 2 are taken and the replacement used no new one, so the next would be 3. The
  // model revision still counts all three attaches.
  EXPECT_EQ(session.handle_cursor, 3u);
  EXPECT_EQ(session.revisions.model_revision, 3u);
  EXPECT_EQ(again->revisions.changed.size(), 7u);
  EXPECT_EQ(again->mutation.command, "upsertLog");
  EXPECT_EQ(again->mutation.changed_log_ids, (std::vector<std::string>{"same"}));
  EXPECT_EQ(again->log.log_handle, 1u);
}

}  // namespace
}  // namespace bw::core
