// The version 4 writer's layout, and files that survive writing, reopening, verifying and rewriting.
#include <cstring>
#include <gtest/gtest.h>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/json/reader.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::add_change;
using test::add_dense;
using test::make_record;

// Writes with the canonical provenance, reports a refusal as a test failure, and moves the result
// out, so the caller owns the bytes and the summary.
Kf2V4EncodeResult write_ok(const Kf2ColumnarRecord& r, const Kf2V4WritePolicy& policy) {
  auto written = write_kf2_v4(r, policy, canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
  return std::move(written).value();
}

TEST(Kf2V4Writer, one_row_file_has_the_documented_layout) {
  Kf2ColumnarRecord r = make_record(1);
  auto result = write_ok(r, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  const Bytes& f = result.bytes;
  // The lengths of the sections in directory entries 3 and 4. They depend on the text written, so
  // the layout below is stated in terms of them.
  const std::uint64_t M = load_u64_le(f.data() + 256 + 3 * 96 + 32);
  const std::uint64_t P = load_u64_le(f.data() + 256 + 4 * 96 + 32);
  // The fixed positions hold only while these two sections end before 4096; longer ones would push
  // the data section further on.
  ASSERT_LE(1530 + M + P, 4096u);
  // The core keys stand one after another with no separator: 9 + 8 + 9 letters fill the 26 bytes
  // from 1504 to 1530.
  EXPECT_EQ(std::string(f.begin() + 1504, f.begin() + 1530), "timestamplatitudelongitude");
  EXPECT_EQ(load_u64_le(f.data() + 256 + 5 * 96 + 24), 4096u);  // data section
  ASSERT_EQ(result.summary.blocks.size(), 3u);
  // One f64 value takes 8 bytes, but each block is stored as 64, so the three start at 4096, 4160
  // and 4224.
  EXPECT_EQ(result.summary.blocks[0].offset, 4096u);
  EXPECT_EQ(result.summary.blocks[1].offset, 4160u);
  EXPECT_EQ(result.summary.blocks[2].offset, 4224u);
  for (const auto& b : result.summary.blocks) {
    EXPECT_EQ(b.rawBytes, 8u);
    EXPECT_EQ(b.storedBytes, 64u);
    EXPECT_EQ(b.reason, "open-critical-or-small-change");
  }
  // The last block starts at 4224 and ends at 4288, where the footer follows at once; its 128
  // bytes end the file at 4416.
  EXPECT_EQ(load_u64_le(f.data() + 64), 4288u);  // footer offset
  EXPECT_EQ(f.size(), 4416u);
  // The policy allows LZ4, yet the flag for it (2) is missing, because no block of this file was
  // compressed.
  EXPECT_EQ(load_u64_le(f.data() + 24), 5u);  // feature flags
  // 4096 less 1530 is 2566, from which the two sections are taken. The 56 filler bytes inside each
  // stored block are not part of this count.
  EXPECT_EQ(result.summary.paddingBytes, 2566u - M - P);
  EXPECT_EQ(result.summary.fileBytes, 4416u);
  EXPECT_EQ(result.summary.sourceCount, 3u);
  EXPECT_EQ(result.summary.valueCount, 0u);
  // One point makes no thumbnail, but the boat number is derived all the same.
  auto opened = probe_kf2_v4(f, kKf2V4DecodeAllBudget);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto meta = decode_kf2_v4_metadata(*opened);
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->find("boatNumber")->as_unsigned(), 1u);
  EXPECT_EQ(meta->find("thumbnailPointCount")->as_unsigned(), 0u);
  // With no points the count is still written, as 0, but the list itself is left out.
  EXPECT_EQ(meta->find("thumbnailPoints"), nullptr);
  EXPECT_EQ(result.thumbnail->emptyReason, "insufficient_location_points");
}

TEST(Kf2V4Writer, written_files_reopen_verify_and_keep_every_bit) {
  // A NaN with its own payload, and a negative one whose quiet bit is clear. Code that passed
  // values through float arithmetic could change these bits, so they show whether the columns are
  // carried as bytes.
  const float nan_payload = test::f32_from_bits(0x7FC01234);
  const float negative_nan = test::f32_from_bits(0xFFA00001);
  struct Case {
    const char* name;
    Kf2V4WritePolicy policy;
    std::uint32_t rows;
    std::size_t notesBytes = 0;  // a long text in the metadata
  };
  // Files from 4 MiB on are sealed on several cores: past it by their blocks, then by their metadata.
  const Case cases[] = {
      {"speed-first small", default_kf2_v4_write_policy(Kf2V4Codec::lz4), 7},
      {"raw-all small", raw_all_kf2_v4_write_policy(), 7},
      {"speed-first large", default_kf2_v4_write_policy(Kf2V4Codec::lz4), 40'000},
      {"raw codec large", default_kf2_v4_write_policy(Kf2V4Codec::raw), 40'000},
      {"raw codec past 4 MiB", default_kf2_v4_write_policy(Kf2V4Codec::raw), 200'000},
      {"metadata past 4 MiB", raw_all_kf2_v4_write_policy(), 7, (std::size_t{5} << 20) + 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kf2ColumnarRecord r = make_record(c.rows);
    // Three kinds of column: one that moves a little on each row, one that is almost constant, and
    // one made of unusual bit patterns.
    std::vector<float> speed(c.rows), flat(c.rows, 3.5f), odd(c.rows);
    for (std::uint32_t i = 0; i < c.rows; ++i) {
      speed[i] = 5.0f + 0.001f * static_cast<float>(i % 977);
      // Rows repeat NaN, negative zero, negative NaN. A NaN is unequal to itself and -0.0 equals
      // 0.0, so comparing floats would tell nothing; the checks below compare bytes.
      odd[i] = (i % 3 == 0) ? nan_payload : (i % 3 == 1 ? -0.0f : negative_nan);
    }
    // Gives the constant column a single change, from row 0 to row 1.
    flat[0] = 0.0f;
    add_dense(r, "sog", speed);
    // The capital letter is deliberate input: the key is expected back as "flat".
    add_dense(r, "Flat", flat);
    add_dense(r, "odd_bits", odd);
    // Row 5 needs at least six rows, which the smallest case, with seven, provides.
    add_change(r, "leg", {0, 2, 5}, {1.0f, 2.0f, nan_payload});
    // The boat number is given here, so it must come back as 7 and not be replaced by a derived
    // one. 0.25 is exact in binary, so it can be compared for equality.
    r.meta = json::Value(json::make_object({{"logName", "Test"}, {"boatNumber", 7}, {"ratio", 0.25}}));
    if (c.notesBytes > 0) {
      std::string notes(c.notesBytes, 'n');
      // Breaks up the run of equal letters. At position 97, for example, 97 % 23 is 5, which gives
      // 'f'; the letters stay between 'a' and 'w'.
      for (std::size_t i = 0; i < notes.size(); i += 97) notes[i] = static_cast<char>('a' + i % 23);
      r.meta.as_object().insert("notes", json::Value(std::move(notes)));
    }

    auto first = write_ok(r, c.policy);
    auto opened = probe_kf2_v4(first.bytes, kKf2V4DecodeAllBudget);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(verify_kf2_v4_logical_content(*opened).ok());
    // Ties the digest in the writer's summary to the one the opened file carries, which the line
    // above has verified against the content.
    EXPECT_EQ(kf2_v4_content_digest_hex(*opened), first.summary.logicalContentBlake3);

    auto decoded = decode_kf2_v4_core_series(*opened, std::nullopt, true);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->coreColumns.ts, r.coreColumns.ts);
    EXPECT_EQ(decoded->coreColumns.lat, r.coreColumns.lat);
    EXPECT_EQ(decoded->coreColumns.lon, r.coreColumns.lon);
    // The given metadata is kept; the writer lays the track's thumbnail over it.
    for (const auto& member : r.meta.as_object()) {
      // Stops the test before the next line follows a null pointer when a member is missing.
      ASSERT_NE(decoded->meta.find(member.key), nullptr) << member.key;
      EXPECT_EQ(*decoded->meta.find(member.key), member.value) << member.key;
    }
    ASSERT_NE(decoded->meta.find("thumbnailPoints"), nullptr);
    EXPECT_FALSE(decoded->meta.find("thumbnailPoints")->as_string().empty());
    ASSERT_TRUE(first.thumbnail.has_value());
    EXPECT_EQ(first.thumbnail->source, "rebuilt");
    // Keys come back in lower case and sorted, not in the order in which they were added.
    EXPECT_EQ(decoded->schemaColumns, (std::vector<std::string>{"flat", "leg", "odd_bits", "sog"}));

    // Dense columns come back bit for bit whether stored dense or converted to change storage.
    auto dense_bytes = [&](const Kf2ColumnarRecord& rec, std::string_view key) -> Bytes {
      // The writer chooses how a dense column is stored, so the key is looked for among the dense
      // columns first and then among the change series.
      for (const auto& v : rec.valueColumns)
        if (v.key == key) return v.bytes;
      for (const auto& s : rec.changeSeries) {
        if (s.key != key) continue;
        // Fills the changes out to one value for each row, which can then be compared with the
        // bytes originally given.
        return *expand_dense_adaptive_source(s.idxBytes, s.valBytes, rec.rowCount);
      }
      // A missing key gives empty bytes, which cannot equal the columns compared below, as those
      // have at least seven rows.
      return {};
    };
    // Positions 0, 1 and 2 follow the order of the add_dense calls above; the decoded side is
    // found by its normalised key.
    EXPECT_EQ(dense_bytes(*decoded, "sog"), r.valueColumns[0].bytes);
    EXPECT_EQ(dense_bytes(*decoded, "flat"), r.valueColumns[1].bytes);
    EXPECT_EQ(dense_bytes(*decoded, "odd_bits"), r.valueColumns[2].bytes);
    const Kf2ChangeSeriesBytes* leg = nullptr;
    // "leg" was given as a change source and must stay one, with its indexes and values unchanged.
    for (const auto& s : decoded->changeSeries)
      if (s.key == "leg") leg = &s;
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->idxBytes, r.changeSeries[0].idxBytes);
    EXPECT_EQ(leg->valBytes, r.changeSeries[0].valBytes);
    // Three changes with an 8-byte time each. The time of the second change, at byte 8, must be
    // that of row 2, at byte 16 of the timestamp column.
    EXPECT_EQ(leg->tsBytes.size(), 24u);
    EXPECT_EQ(std::memcmp(leg->tsBytes.data() + 8, r.coreColumns.ts.data() + 16, 8), 0);

    // Writing what was read gives the same file, byte for byte.
    auto second = write_ok(*decoded, c.policy);
    EXPECT_EQ(second.bytes, first.bytes);
  }
}

TEST(Kf2V4Writer, feature_flags_follow_the_codecs_written) {
  Kf2ColumnarRecord r = make_record(100'000);
  std::vector<float> compressible(r.rowCount);
  // The values run 0, 1, 2, 3 and start again. They differ on each row, so change storage would
  // save nothing, while the repetition compresses well.
  for (std::uint32_t i = 0; i < r.rowCount; ++i) compressible[i] = static_cast<float>(i % 4);
  add_dense(r, "pattern", compressible);
  auto lz4 = write_ok(r, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  auto raw = write_ok(r, raw_all_kf2_v4_write_policy());
  // 7 is 5 plus the LZ4 flag, 2. The flag follows from a block having been compressed, not from
  // the policy alone.
  EXPECT_EQ(load_u64_le(lz4.bytes.data() + 24), 7u);
  EXPECT_EQ(load_u64_le(raw.bytes.data() + 24), 5u);
  // "pattern" is the only source after the core ones, so the last block holds its values.
  EXPECT_EQ(lz4.summary.blocks.back().reason, "cold-block-compressed");
  EXPECT_EQ(raw.summary.blocks.back().reason, "raw-profile");
  EXPECT_LT(lz4.bytes.size(), raw.bytes.size());
  // Codec choice leaves the logical content digest unchanged.
  EXPECT_EQ(lz4.summary.logicalContentBlake3, raw.summary.logicalContentBlake3);
}

TEST(Kf2V4Writer, refuses_what_its_reader_would_refuse) {
  struct Case {
    const char* name;
    Kf2ColumnarRecord record;
    Kf2V4WritePolicy policy;
    Kf2V4Provenance provenance;
    std::string message;
  };
  // Makes a valid three-row record in which only the key can be at fault; the next helper does the
  // same for a change source.
  auto with_value = [](std::string key) {
    Kf2ColumnarRecord r = make_record(3);
    add_dense(r, std::move(key), {1, 2, 3});
    return r;
  };
  auto with_change = [](std::string key) {
    Kf2ColumnarRecord r = make_record(3);
    add_change(r, std::move(key), {0}, {1});
    return r;
  };
  Kf2V4WritePolicy bad_policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  bad_policy.schema = "BrightwakeKf2V4WritePolicy/v2";
  Kf2V4Provenance blank_step = canonical_kf2_v4_provenance();
  // Blanks alone do not count as a transformation.
  blank_step.transformations = {"   "};
  Kf2V4Provenance other_importer = canonical_kf2_v4_provenance();
  other_importer.importerCoreContract = "brightwake-core/kf2-v4/2";
  // The row count alone is past what the container holds: the columns are never looked at.
  auto claiming_rows = [](std::uint32_t rows) {
    Kf2ColumnarRecord r = make_record(2);
    // Only the count is changed; the columns still hold two rows. The two counts used below are
    // 2^31 and 2^32 - 1, the largest the field holds.
    r.rowCount = rows;
    return r;
  };
  Kf2ColumnarRecord array_meta = make_record(2);
  array_meta.meta = json::Value(json::Array{});
  const auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  const auto prov = canonical_kf2_v4_provenance();
  // Keys are compared after trimming and lower-casing: " Timestamp " collides with the core
  // source, and " Speed " with "speed". The short column has to stay the last entry, because its
  // record and message are completed after the table is built.
  std::vector<Case> cases = {
      {"no rows", make_record(0), policy, prov, "KF2 v4 writer requires at least one row."},
      {"one row past the container", claiming_rows(2'147'483'648u), policy, prov,
       "KF2 v4 row count exceeds the container limit."},
      {"every row a count holds", claiming_rows(4'294'967'295u), policy, prov,
       "KF2 v4 row count exceeds the container limit."},
      {"value key timestamp", with_value(" Timestamp "), policy, prov,
       "KF2 v4 value source timestamp collides with a core source."},
      {"change key latitude", with_change("LATITUDE"), policy, prov,
       "KF2 v4 value source latitude collides with a core source."},
      {"policy schema", make_record(2), bad_policy, prov, "Unsupported KF2 v4 policy schema."},
      {"blank transformation", make_record(2), policy, blank_step,
       "Unsupported or malformed KF2 v4 provenance contract."},
      {"other importer", make_record(2), policy, other_importer,
       "Unsupported or malformed KF2 v4 provenance contract."},
      {"array metadata", array_meta, policy, prov, "KF2 v4 metadata must be a JSON object."},
      {"duplicate after normalising", [] {
         Kf2ColumnarRecord r = make_record(2);
         add_dense(r, " Speed ", {1, 2});
         add_dense(r, "speed", {1, 2});
         return r;
       }(), policy, prov, "KF2 v4 duplicate or empty dense source speed."},
      {"short column", with_value("sog") , policy, prov, ""},
  };
  // Three f32 values are 12 bytes; one is removed, leaving 11.
  cases.back().record.valueColumns[0].bytes.pop_back();
  cases.back().message = "KF2 v4 dense source sog byte length mismatch.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = write_kf2_v4(c.record, c.policy, c.provenance);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), c.message);
  }
}

TEST(Kf2V4Writer, carries_typed_report_buffers_through_unchanged) {
  Kf2ColumnarRecord r = make_record(4);
  // Four f64 values, one for each row, make 32 bytes; a dense f32 column would have 16. 1e300 does
  // not fit in a float, so a conversion on the way would show.
  r.typedColumns.push_back({"report.buffer.gain", Kf2V4ScalarType::f64_le, test::f64_bytes({1.5, -2, 3, 1e300})});
  auto written = write_ok(r, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  // 13 is the usual 5 plus 8, the flag for f64 additional sources.
  EXPECT_EQ(load_u64_le(written.bytes.data() + 24), 13u);
  auto opened = probe_kf2_v4(written.bytes, 0);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto view = read_kf2_v4_value_block(*opened, "report.buffer.gain");
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->scalarType, Kf2V4ScalarType::f64_le);
  // Compared as bytes, so the values must have been stored without conversion.
  const ByteSpan stored = kf2_v4_block_bytes(view->values);
  EXPECT_EQ(Bytes(stored.begin(), stored.end()), r.typedColumns[0].bytes);
  // Decoded, its bytes are a value column as they are; written again, a value column of 8 bytes a row
  // is refused.
  auto decoded = decode_kf2_v4_core_series(*opened, std::nullopt, true);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  ASSERT_EQ(decoded->valueColumns.size(), 1u);
  EXPECT_EQ(decoded->valueColumns[0].bytes, r.typedColumns[0].bytes);
  // The decoded record holds the buffer as an ordinary value column and no longer says that it is
  // f64. The writer then expects 4 bytes for each of the four rows, 16 in all, and finds 32.
  auto rewritten = write_kf2_v4(*decoded, default_kf2_v4_write_policy(Kf2V4Codec::lz4), canonical_kf2_v4_provenance());
  ASSERT_FALSE(rewritten.ok());
  EXPECT_EQ(rewritten.error(), "KF2 v4 dense source report.buffer.gain byte length mismatch.");
}

// Every source after the core ones is decoded with its values bytes as they are, whatever scalar type
// the file records: a dense one as a "float32" value column, a change one as a change series.
TEST(Kf2V4Decode, takes_every_source_bytes_as_they_are) {
  Kf2ColumnarRecord r = make_record(4);
  add_dense(r, "heel", {1, 2, 3, 4});
  const Bytes dense_f64 = test::f64_bytes({1.5, -2, 3, 1e300});
  // Sorted by key, the sources after the three core ones are "heel" at entry 3, "report.buffer.p"
  // at 4 and "report.buffer.s" at 5.
  r.typedColumns.push_back({"report.buffer.p", Kf2V4ScalarType::f64_le, dense_f64});
  // The writer makes no change source of another type: one of four f32 values at rows 0 to 3 is
  // turned into one of two f64 values at rows 0 and 1.
  const Bytes change_f64 = test::f64_bytes({7.25, -0.5});
  std::vector<float> halves(4);
  // The 16 bytes of two doubles are handed to the writer as four floats. Copying the bytes keeps
  // their bits, and the values block needs no new data or length later, since 2 × 8 equals 4 × 4.
  std::memcpy(halves.data(), change_f64.data(), 16);
  add_change(r, "report.buffer.s", {0, 1, 2, 3}, halves);
  Bytes bytes = write_ok(r, raw_all_kf2_v4_write_policy()).bytes;
  const std::uint64_t source = test::source_entry(bytes, 5);
  // The source entry and the values block must agree on both type and count, so each is changed in
  // both places.
  bytes[source + 14] = 1;  // f64_le
  store_u64_le(bytes.data() + source + 32, 2);
  const std::uint64_t values = test::block_entry(bytes, load_u32_le(bytes.data() + source + 40));
  bytes[values + 9] = 1;
  store_u64_le(bytes.data() + values + 24, 2);
  const std::uint64_t indexes = test::block_entry(bytes, load_u32_le(bytes.data() + source + 44));
  // The indexes block shrinks from four entries to two, so its raw length becomes 2 × 4 = 8 bytes
  // as well.
  store_u64_le(bytes.data() + indexes + 24, 2);
  store_u64_le(bytes.data() + indexes + 48, 8);
  const std::uint64_t at = load_u64_le(bytes.data() + indexes + 32);
  // The dropped indexes 2 and 3, at bytes 8 to 15, are now padding and must be zero.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), bytes.begin() + static_cast<std::ptrdiff_t>(at + 16), 0);
  // The block's checksum covers its whole stored length, padding included, so it is computed after
  // the zeroing. The structure is resealed last because the block entries have changed too.
  store_u32_le(bytes.data() + indexes + 64, crc32c(ByteSpan(bytes.data() + at, load_u64_le(bytes.data() + indexes + 40))));
  test::reseal_structure(bytes);
  const Bytes change_idx = test::u32_bytes({0, 1});
  auto opened = probe_kf2_v4(bytes, 0);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto decoded = decode_kf2_v4_with_positions(*opened, std::nullopt);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->schemaColumns, (std::vector<std::string>{"heel", "report.buffer.p", "report.buffer.s"}));
  EXPECT_EQ(decoded->storageModeByKey.at("report.buffer.p"), "dense");
  ASSERT_EQ(decoded->valueColumns.size(), 2u);
  EXPECT_EQ(decoded->valueColumns[1].key, "report.buffer.p");
  // The type label stays "float32" although the bytes are f64, and the length counts rows, not
  // 4-byte units: 4, where the 32 bytes would make 8.
  EXPECT_EQ(decoded->valueColumns[1].type, "float32");
  EXPECT_EQ(decoded->valueColumns[1].bytes, dense_f64);
  EXPECT_EQ(decoded->valueColumns[1].length, 4u);
  ASSERT_EQ(decoded->changeSeries.size(), 1u);
  EXPECT_EQ(decoded->changeSeries[0].valBytes, change_f64);
  EXPECT_EQ(decoded->changeSeries[0].idxBytes, change_idx);
  const Bytes& ts = decoded->coreColumns.ts;
  // The changes are at rows 0 and 1, so their times are the first two 8-byte timestamps.
  const Bytes change_ts(ts.begin(), ts.begin() + 16);
  EXPECT_EQ(decoded->changeSeries[0].tsBytes, change_ts);
  EXPECT_EQ(decoded->changeBasedKeys, std::vector<std::string>{"report.buffer.s"});
  // 3 × 32 core bytes, 16 of "heel", 32 of the dense buffer, 8 + 16 + 16 of the series.
  EXPECT_EQ(decoded->bytes.payloadBytes, 96u + 16 + 32 + 40);
  // Packing sends every column's bytes.
  const Kf2PackedColumnarRecord packed = pack_kf2_columnar_record(*decoded);
  ASSERT_EQ(packed.valueColumns.size(), 2u);
  // The packed range must span all 32 bytes; a length worked out as four rows of 4 bytes would cut
  // the column in half.
  const Kf2PackedRange range = packed.valueColumns[1].bytes;
  EXPECT_EQ(Bytes(packed.packedBytes.begin() + static_cast<std::ptrdiff_t>(range.offset),
                  packed.packedBytes.begin() + static_cast<std::ptrdiff_t>(range.offset + range.byteLength)),
            dense_f64);
  EXPECT_EQ(packed.changeSeries.size(), 1u);
}

// The first failure in reading order is the one reported: timestamp, latitude, longitude, then the
// sources in directory order, however the blocks are read.
TEST(Kf2V4Decode, reports_the_first_damaged_block_in_reading_order) {
  Kf2ColumnarRecord r = make_record(4);
  add_dense(r, "a", {1, 2, 3, 4});
  add_dense(r, "b", {1, 2, 3, 4});
  add_dense(r, "c", {1, 2, 3, 4});
  // With raw blocks and dense sources, each source has one block, so block ids follow the source
  // order directly.
  const Bytes bytes = write_ok(r, raw_all_kf2_v4_write_policy()).bytes;
  // The damaged ids are paired with the one that must be named, the lowest in each case, so a
  // decoder that reported whichever block it happened to check first could fail here.
  const struct {
    const char* name;
    std::vector<std::uint32_t> damaged;  // block ids: 0 to 2 the core, 3 to 5 a, b and c
    std::uint32_t reported;
  } cases[] = {
      {"latitude and a late source", {1, 5}, 1},
      {"longitude and the first source", {2, 3}, 2},
      {"two sources", {4, 5}, 4},
      {"the last source alone", {5}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = bytes;
    // Flips a bit in the first stored byte of the block, whose offset is at 32 in its entry. The
    // recorded checksum is left alone, so it no longer matches.
    for (std::uint32_t id : c.damaged) damaged[load_u64_le(damaged.data() + test::block_entry(damaged, id) + 32)] ^= 1;
    // Opening must still succeed, since the blocks' contents are checked only when they are
    // decoded.
    auto opened = probe_kf2_v4(damaged, 0);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto decoded = decode_kf2_v4_with_positions(*opened, std::nullopt);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), "KF2 v4 block " + std::to_string(c.reported) + " checksum mismatch.");
  }
}

TEST(Kf2V4Writer, refuses_a_typed_report_buffer_named_like_any_value_column) {
  // the first, a middle and the last value source after sorting
  for (const char* name : {"report.buffer.a", "report.buffer.m", "report.buffer.z"}) {
    Kf2ColumnarRecord r = make_record(4);
    add_dense(r, "report.buffer.a", {1, 2, 3, 4});
    add_dense(r, "report.buffer.m", {1, 2, 3, 4});
    add_dense(r, "report.buffer.z", {1, 2, 3, 4});
    // The typed buffer takes the name of a dense column already present. Trying the first, middle
    // and last name shows that the clash is found at any place in the sorted list.
    r.typedColumns.push_back({name, Kf2V4ScalarType::f64_le, test::f64_bytes({1, 2, 3, 4})});
    auto written = write_kf2_v4(r, default_kf2_v4_write_policy(Kf2V4Codec::lz4), canonical_kf2_v4_provenance());
    ASSERT_FALSE(written.ok()) << name;
    EXPECT_EQ(written.error(), "KF2 v4 duplicate or empty dense source " + std::string(name) + ".");
  }
}

// Packing straight from the blocks gives what packing the decoded record gives, byte for byte; a file
// it cannot take (a typed column, a damaged block) is left to that general path.
TEST(Kf2V4PackedOpen, packs_from_the_blocks_as_from_the_decoded_record) {
  // Builds the same 300-row record for each case, with dense and change sources that alternate
  // once sorted (heel, mode, sail, trim), so the packed order of the two kinds is tested as well.
  auto file_of = [](const Kf2V4WritePolicy& policy, bool typed, bool damaged) {
    Kf2ColumnarRecord r = make_record(300);
    std::vector<float> heel(300), trim(300);
    for (std::uint32_t i = 0; i < 300; ++i) {
      heel[i] = 0.25f * static_cast<float>(i % 17);
      trim[i] = -1.0f - 0.5f * static_cast<float>(i % 5);
    }
    add_dense(r, "heel", heel);
    // Includes the last row, 299. The series "sail" below starts only at row 4, so the rows before
    // it have no value.
    add_change(r, "mode", {0, 7, 299}, {1, 2, 3});
    add_dense(r, "trim", trim);
    add_change(r, "sail", {4}, {9});
    if (typed) {
      r.typedColumns.push_back(
          {"report.buffer.gain", Kf2V4ScalarType::f64_le, test::f64_bytes(std::vector<double>(300, 1.5))});
    }
    r.meta = json::parse(R"({"boatNumber":7})").value();
    Bytes bytes = write_ok(r, policy).bytes;
    // Block 3 is the first after the core blocks. It is damaged after writing, so the file opens
    // and the fault appears only when the block is read.
    if (damaged) bytes[load_u64_le(bytes.data() + test::block_entry(bytes, 3) + 32)] ^= 1;
    return bytes;
  };
  const struct {
    const char* name;
    Kf2V4WritePolicy policy;
    bool typed, damaged, direct;
  } cases[] = {
      {"lz4 blocks", default_kf2_v4_write_policy(Kf2V4Codec::lz4), false, false, true},
      {"raw blocks", raw_all_kf2_v4_write_policy(), false, false, true},
      {"a typed column", default_kf2_v4_write_policy(Kf2V4Codec::lz4), true, false, false},
      {"a damaged block", raw_all_kf2_v4_write_policy(), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = probe_kf2_v4(file_of(c.policy, c.typed, c.damaged), 0);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // No value means that the direct way declined the file; it gives no message of its own, and
    // the caller is left to decode and pack.
    const std::optional<Kf2PackedColumnarRecord> direct = pack_kf2_v4_file(*opened);
    ASSERT_EQ(direct.has_value(), c.direct);
    // For a declined file there is nothing to compare.
    if (!direct) continue;
    auto decoded = decode_kf2_v4_with_positions(*opened, std::nullopt);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const Kf2PackedColumnarRecord packed = pack_kf2_columnar_record(*decoded);
    EXPECT_EQ(direct->packedBytes, packed.packedBytes);
    EXPECT_EQ(direct->schemaColumns, packed.schemaColumns);
    EXPECT_EQ(direct->storageModeByKey, packed.storageModeByKey);
    EXPECT_EQ(direct->changeBasedKeys, packed.changeBasedKeys);
    EXPECT_EQ(direct->candidateKeys, packed.candidateKeys);
    EXPECT_EQ(direct->meta, packed.meta);
    EXPECT_EQ(direct->parseMode, packed.parseMode);
    EXPECT_EQ(direct->rowCount, packed.rowCount);
    EXPECT_EQ(direct->bytes.fileBytes, packed.bytes.fileBytes);
    EXPECT_EQ(direct->bytes.payloadBytes, packed.bytes.payloadBytes);
    EXPECT_EQ(direct->bytes.returnedBytes, packed.bytes.returnedBytes);
    // Flattens the positions and lengths into one list, six numbers for the core, three for each
    // value column and seven for each change series, so that a single comparison covers them and a
    // missing column shows as a different size.
    const auto ranges = [](const Kf2PackedColumnarRecord& p) {
      std::vector<std::uint64_t> out = {p.ts.offset, p.ts.byteLength, p.lat.offset, p.lat.byteLength, p.lon.offset,
                                        p.lon.byteLength};
      for (const Kf2PackedValueColumn& v : p.valueColumns) {
        out.insert(out.end(), {v.bytes.offset, v.bytes.byteLength, v.length});
      }
      for (const Kf2PackedChangeSeries& s : p.changeSeries) {
        out.insert(out.end(), {s.idxBytes.offset, s.idxBytes.byteLength, s.tsBytes.offset, s.tsBytes.byteLength,
                               s.valBytes.offset, s.valBytes.byteLength, s.length});
      }
      return out;
    };
    EXPECT_EQ(ranges(*direct), ranges(packed));
  }
}

}  // namespace
}  // namespace bw::core
