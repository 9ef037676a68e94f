// Version 1 to 3 saved logs: metadata entries, header summary, payload decoding and transcoding to version 4.
#include <gtest/gtest.h>

#include <functional>

#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/legacy_header.h"
#include "brightwake/core/kf2/legacy_metadata.h"
#include "brightwake/core/kf2/legacy_metadata_encode.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/foundation/blake3.h"
#include "kf2_fixtures.h"

namespace bw::core {
namespace {

using test::f32_bytes;
using test::f64_bytes;
using test::LegacyColumn;
using test::legacy_core;
using test::make_legacy_file;
using test::u32_bytes;

Bytes metadata_entry(std::uint16_t id, std::uint8_t type, std::string_view text) {
  Bytes out;
  write_legacy_metadata_entry(out, id, type,
                              ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return out;
}

Bytes entry_f64(std::uint16_t id, double v) {
  Bytes out;
  json::Value value(v);
  write_legacy_real_entry(out, id, &value);
  return out;
}

Bytes entry_i64(std::uint16_t id, std::int64_t v) {
  Bytes out;
  json::Value value(v);
  write_legacy_integer_entry(out, id, &value);
  return out;
}

Kf2MetaOnly parse_meta_only(const Bytes& region) {
  return parse_legacy_kf2_metadata(region, 0, static_cast<std::uint32_t>(region.size()));
}

TEST(Kf2LegacyMetadata, converts_each_id_by_its_rule) {
  struct Case {
    const char* name;
    Bytes region;
    std::function<bool(const Kf2MetaOnly&)> check;
  };
  const Case cases[] = {
      {"empty region gives defaults",
       {},
       [](const Kf2MetaOnly& m) { return m.timeZone == "UTC" && !m.teamName && m.unknownMetadataEntries.empty(); }},
      {"angle -90 becomes 270", entry_i64(14, -90), [](const Kf2MetaOnly& m) { return m.headerTwd == 270.0; }},
      {"angle 720 becomes 0", entry_i64(14, 720), [](const Kf2MetaOnly& m) { return m.headerTwd == 0.0; }},
      {"angle a hair below 0 becomes 0", entry_f64(14, -1e-20), [](const Kf2MetaOnly& m) { return m.headerTwd == 0.0; }},
      {"angle 359.5 stays", entry_f64(14, 359.5), [](const Kf2MetaOnly& m) { return m.headerTwd == 359.5; }},
      {"race number text 2.5 rounds to 3", metadata_entry(43, 1, "2.5"),
       [](const Kf2MetaOnly& m) { return m.raceNumber == 3; }},
      {"race number 0 is absent", metadata_entry(43, 1, "0"), [](const Kf2MetaOnly& m) { return !m.raceNumber; }},
      {"race number -2.5 is absent", metadata_entry(43, 1, "-2.5"), [](const Kf2MetaOnly& m) { return !m.raceNumber; }},
      {"schema version 0 becomes 1", entry_i64(31, 0),
       [](const Kf2MetaOnly& m) { return m.metadataSchemaVersion == 1; }},
      {"count -4 becomes 0", entry_i64(34, -4), [](const Kf2MetaOnly& m) { return m.thumbnailMaxPoints == 0; }},
      {"flag text 1.4 is true", metadata_entry(60, 1, "1.4"),
       [](const Kf2MetaOnly& m) { return m.isVtkRtkMarkProjection; }},
      {"flag text 2 is false", metadata_entry(60, 1, "2"),
       [](const Kf2MetaOnly& m) { return !m.isVtkRtkMarkProjection; }},
      {"offset -0.5 is absent", entry_f64(61, -0.5), [](const Kf2MetaOnly& m) { return !m.gpsDeviceOffsetFromBowM; }},
      {"offset 0 stays", entry_f64(61, 0.0), [](const Kf2MetaOnly& m) { return m.gpsDeviceOffsetFromBowM == 0.0; }},
      {"blank zone is UTC", metadata_entry(7, 1, "   "), [](const Kf2MetaOnly& m) { return m.timeZone == "UTC"; }},
      {"integer text entry", entry_i64(64, 7), [](const Kf2MetaOnly& m) { return m.boatNo == "7"; }},
      {"NaN real is absent", entry_f64(10, std::nan("")), [](const Kf2MetaOnly& m) { return !m.portStartLat; }},
      {"short real read as text", metadata_entry(10, 3, "1234567"),
       [](const Kf2MetaOnly& m) { return m.portStartLat == 1234567.0; }},
      {"buckets", metadata_entry(51, 1, "12-18, 18-24|12-18 , 24  -  30"),
       [](const Kf2MetaOnly& m) {
         return m.sailGpTwsKmhBuckets == std::vector<std::string>{"12-18", "18-24", "24 - 30"};
       }},
      {"race lines not JSON", metadata_entry(66, 1, "not json"), [](const Kf2MetaOnly& m) { return !m.raceLines; }},
      {"race lines empty array", metadata_entry(66, 1, "[]"),
       [](const Kf2MetaOnly& m) { return m.raceLines == json::Value(json::Array{}); }},
      {"unknown ids kept trimmed",
       [] {
         Bytes b = metadata_entry(0, 1, " a ");
         Bytes c = metadata_entry(69, 7, "b");
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }(),
       [](const Kf2MetaOnly& m) {
         return m.unknownMetadataEntries.size() == 2 && m.unknownMetadataEntries[0].value == json::Value("a") &&
                m.unknownMetadataEntries[1].id == 69 && m.unknownMetadataEntries[1].type == 7;
       }},
      {"second empty event clears the first",
       [] {
         Bytes b = metadata_entry(3, 1, "Regatta");
         Bytes c = metadata_entry(3, 1, "");
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }(),
       [](const Kf2MetaOnly& m) { return !m.eventName; }},
      {"value running past the region ends reading",
       [] {
         Bytes b = metadata_entry(1, 1, "Team");
         Bytes c = metadata_entry(3, 1, "Event");
         b.insert(b.end(), c.begin(), c.end() - 1);
         return b;
       }(),
       [](const Kf2MetaOnly& m) { return m.teamName == "Team" && !m.eventName; }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(parse_meta_only(c.region))) << c.name;
}

TEST(Kf2LegacyHeader, summarises_a_legacy_file_without_decoding_it) {
  auto cols = legacy_core(3);
  cols.push_back({"Trk-Leg Num ", 1, 3, f32_bytes({1, 2, 3}), {}});
  Bytes meta = metadata_entry(1, 1, "Team");
  Bytes meta_pos = entry_f64(18, 45.0);
  meta.insert(meta.end(), meta_pos.begin(), meta_pos.end());
  auto m = read_kf2_header_and_metadata(make_legacy_file(2, 3, cols, meta));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->bwlVersion, 2u);
  EXPECT_EQ(m->rowsCount, 3u);
  EXPECT_EQ(m->valueCount, 1u);
  EXPECT_EQ(m->schemaColumns, std::vector<std::string>{"Trk-Leg Num "});
  EXPECT_TRUE(m->isSailGpCsv);
  EXPECT_EQ(m->payloadMode, "raw");
  EXPECT_EQ(m->firstTs, 1'600'000'000'000);
  EXPECT_EQ(m->lastTs, 1'600'000'002'000);
  EXPECT_EQ(m->firstLat, 10.0);  // the column wins over the entry
  EXPECT_EQ(m->teamName, "Team");
  EXPECT_EQ(m->timeZone, "UTC");

  // gzip payloads are not read: samples come from the entries, which fail the position check at (0, 5)? no: (45, absent).
  auto gz = read_kf2_header_and_metadata(make_legacy_file(3, 3, cols, meta, 2));
  ASSERT_TRUE(gz.ok());
  EXPECT_EQ(gz->payloadMode, "gzip");
  EXPECT_FALSE(gz->firstTs);
  EXPECT_FALSE(gz->firstLat);  // a latitude without a longitude does not stand
  auto mode7 = read_kf2_header_and_metadata(make_legacy_file(3, 3, cols, meta, 7));
  EXPECT_EQ(mode7->payloadMode, "mode_7");

  Bytes short_v3 = make_legacy_file(3, 3, cols);
  short_v3.resize(71);
  EXPECT_EQ(read_kf2_header_and_metadata(short_v3).error(), "Unsupported KF2 metadata format.");
  store_u32_le(short_v3.data() + 8, 4);
  EXPECT_EQ(read_kf2_header_and_metadata(short_v3).error(), "Unsupported KF2 v4 header.");
}

TEST(Kf2LegacyDecode, decodes_every_payload_form_into_the_same_record) {
  const float nan_bits = test::f32_from_bits(0x7FC0ABCD);
  auto cols = legacy_core(12);
  cols[0].values.resize(10 * 8);  // 10 timestamps for 12 rows
  cols.push_back({"Boat Speed", 1, 3, f32_bytes({1, 2, 3, nan_bits, 5, 6, 7, 8, 9, 10, 11, 12}), {}});
  cols.push_back({"heel", 1, 2, f64_bytes({1.5, INFINITY, -2.25}), {}});
  cols.push_back({"leg", 2, 3, f32_bytes({1, 2, 3}), u32_bytes({0, 5, 0xFFFFFFFF})});
  cols.push_back({"Course Over Ground M", 1, 3, f32_bytes(std::vector<float>(12, 90.0f)), {}});
  cols.push_back({"odd", 1, 1, test::i64_bytes({1}), {}});            // no data for a value column
  cols.push_back({"boat speed", 1, 3, f32_bytes({99, 99}), {}});      // a repeat of "boat_speed"
  struct Form {
    std::uint32_t version;
    std::uint32_t codec;
  };
  for (Form form : {Form{1, 1}, Form{2, 1}, Form{3, 1}, Form{3, 2}}) {
    SCOPED_TRACE(std::to_string(form.version) + "/" + std::to_string(form.codec));
    auto r = decode_kf2_columnar(make_legacy_file(form.version, 12, cols, {}, form.codec), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->parseMode, "columnar");
    EXPECT_EQ(r->rowCount, 12u);
    double ts10;
    std::memcpy(&ts10, r->coreColumns.ts.data() + 80, 8);
    EXPECT_TRUE(std::isnan(ts10));
    EXPECT_EQ(r->schemaColumns, (std::vector<std::string>{"boat_speed", "heel", "leg", "cog"}));
    ASSERT_EQ(r->valueColumns.size(), 3u);
    EXPECT_EQ(load_u32_le(r->valueColumns[0].bytes.data() + 12), 0x7FC0ABCDu);
    const Bytes& heel = r->valueColumns[1].bytes;
    EXPECT_EQ(test::f32_from_bits(load_u32_le(heel.data())), 1.5f);
    EXPECT_EQ(load_u32_le(heel.data() + 4), 0x7FC00000u);
    EXPECT_EQ(load_u32_le(heel.data() + 44), 0x7FC00000u);
    ASSERT_EQ(r->changeSeries.size(), 1u);
    const Kf2ChangeSeriesBytes& leg = r->changeSeries[0];
    EXPECT_EQ(leg.idxBytes, u32_bytes({0, 5, 0xFFFFFFFF}));
    EXPECT_EQ(static_cast<std::int64_t>(*reinterpret_cast<const double*>(leg.tsBytes.data() + 8)), 1'600'000'005'000);
    EXPECT_TRUE(std::isnan(*reinterpret_cast<const double*>(leg.tsBytes.data() + 16)));
    EXPECT_EQ(r->candidateKeys, std::vector<std::string>{"leg"});
    EXPECT_EQ(r->storageModeByKey.at("boat_speed"), "dense");
  }
  auto only_cog = decode_kf2_columnar(make_legacy_file(2, 12, cols), std::vector<std::string>{"Course Over Ground M"});
  ASSERT_TRUE(only_cog.ok());
  EXPECT_EQ(only_cog->schemaColumns, std::vector<std::string>{"cog"});
  auto only_core = decode_kf2_columnar(make_legacy_file(2, 12, cols), std::vector<std::string>{"timestamp"});
  EXPECT_EQ(only_core->schemaColumns.size(), 4u);
}

TEST(Kf2LegacyDecode, refuses_bad_payloads_and_bounds_gzip_output) {
  auto cols = legacy_core(200);
  const Bytes good = make_legacy_file(3, 200, cols, {}, 2);
  const std::uint32_t real = load_u32_le(good.data() + 60);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  Bytes past_end = make_legacy_file(3, 200, cols, {}, 1);
  store_u32_le(past_end.data() + 52, load_u32_le(past_end.data() + 52) + 1);
  Bytes bad_gzip = good;
  bad_gzip[load_u32_le(good.data() + 48) + 12] ^= 0xFF;
  const Case cases[] = {
      {"11 bytes", Bytes(good.begin(), good.begin() + 11), "Unsupported KF2 columnar format."},
      {"71 bytes", Bytes(good.begin(), good.begin() + 71), "Unsupported KF2 columnar format."},
      {"declared length one short", make_legacy_file(3, 200, cols, {}, 2, real - 1),
       "KF2 payload length mismatch after gunzip."},
      {"declared length one long", make_legacy_file(3, 200, cols, {}, 2, real + 1),
       "KF2 payload length mismatch after gunzip."},
      {"stored length past the end", past_end, "KF2 payload is outside the file bounds."},
      {"mode 3", make_legacy_file(3, 200, cols, {}, 3), "Unsupported KF2 payload mode: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_kf2_columnar(c.bytes, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_TRUE(decode_kf2_columnar(make_legacy_file(3, 200, cols, {}, 2, 0), std::nullopt).ok());
  auto corrupt = decode_kf2_columnar(bad_gzip, std::nullopt);
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error().rfind("Failed to gunzip KF2 payload: ", 0), 0u) << corrupt.error();
  // With no declared length, inflation stops at the ceiling instead of filling memory.
  const Bytes bomb = gzip_compress(Bytes(1 << 20, 0), 9);
  ASSERT_LT(bomb.size(), 4096u);
  EXPECT_EQ(inflate_kf2_payload(bomb, 0, 1 << 20)->size(), 1u << 20);
  auto bombed = inflate_kf2_payload(bomb, 0, (1 << 20) - 1);
  ASSERT_FALSE(bombed.ok());
  EXPECT_EQ(bombed.error().rfind("Failed to gunzip KF2 payload: ", 0), 0u);
}

TEST(Kf2Transcode, legacy_files_become_proved_version_4_files) {
  auto cols = legacy_core(30);
  std::vector<float> speed(30);
  for (int i = 0; i < 30; ++i) speed[i] = 0.5f * static_cast<float>(i);
  cols.push_back({"sog", 1, 3, f32_bytes(speed), {}});
  cols.push_back({"leg", 2, 3, f32_bytes({1, 2}), u32_bytes({0, 17})});
  cols.push_back({"empty", 1, 1, {}, {}});
  cols.push_back({"sog", 1, 3, f32_bytes(std::vector<float>(30, 1.0f)), {}});
  const Bytes legacy = make_legacy_file(2, 30, cols, metadata_entry(1, 1, "Boat"));
  auto record = decode_kf2_columnar(legacy, std::nullopt);
  ASSERT_TRUE(record.ok()) << record.error();
  auto t = transcode_legacy_kf2_to_v4(legacy, *record, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->sourceVersion, 2u);
  EXPECT_EQ(t->sourceBlake3, hex_lower(blake3_256(legacy)));
  auto file = probe_kf2_v4(t->encoded.bytes, 0);
  ASSERT_TRUE(file.ok());
  auto provenance = kf2_v4_provenance_from_value(*decode_kf2_v4_provenance(*file));
  ASSERT_TRUE(provenance.ok()) << provenance.error();
  EXPECT_EQ(provenance->sourceFormat, "kf2-v2");
  EXPECT_EQ(provenance->parentKf2Version, 2u);
  EXPECT_EQ(provenance->sourceContentBlake3, provenance->parentKf2Blake3);
  EXPECT_EQ(provenance->transformations, std::vector<std::string>{"legacy-kf2-columnar-decode"});
  EXPECT_EQ(file->sourceKeys, (std::vector<std::string>{"timestamp", "latitude", "longitude", "leg", "sog"}));

  EXPECT_EQ(legacy_kf2_v4_provenance(t->encoded.bytes).error(), "KF2 v4 legacy provenance requires a version 1-3 source.");
}

}  // namespace
}  // namespace bw::core
