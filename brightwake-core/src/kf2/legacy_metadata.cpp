// Legacy metadata entries: u16 id, u8 type, u8 reserved, u32 length, value; each id converted by a fixed rule.
#include "brightwake/core/kf2/legacy_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// Turns the legacy metadata block into a Kf2MetaOnly. parse_legacy_kf2_metadata walks the entries,
// decode_entry_value makes a JSON value from the stored type, and rule_of picks the conversion and
// target field by id, which apply then carries out. The stored type and the field's rule are
// independent, so a number saved as text can still fill a numeric field. Ids without a rule are
// kept with their decoded value.
enum class Rule { text, zone, json, real, offset, angle, integer, version, count, positive, flag, buckets };

using M = Kf2MetaOnly;
using TextField = std::optional<std::string> M::*;
using RealField = std::optional<double> M::*;
using IntField = std::optional<std::int64_t> M::*;
using JsonField = std::optional<json::Value> M::*;

// Types 2 and 3 need at least 8 bytes and ignore the rest. Any other type, and a 2 or 3 that is
// too short, is read as trimmed text.
json::Value decode_entry_value(std::uint8_t type, ByteSpan bytes) {
  if (type == 2 && bytes.size() >= 8) return json::Value(static_cast<std::int64_t>(load_u64_le(bytes.data())));
  if (type == 3 && bytes.size() >= 8) {
    double d;
    std::memcpy(&d, bytes.data(), 8);
    return json::Value(d);  // a non-finite double becomes null
  }
  const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return json::Value(std::string(trim(text)));
}

// Numbers are written out as text, so an integer entry 12 fills a text field with "12". Empty text
// and null both give no value.
std::optional<std::string> text_rule(const json::Value& v) {
  std::string out;
  if (v.is_string()) out = v.as_string();
  else if (v.is_unsigned()) json::write_u64(v.as_unsigned(), out);
  else if (v.is_signed()) json::write_i64(v.as_signed(), out);
  else if (v.is_float()) json::write_f64(v.as_float(), out);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<double> real_rule(const json::Value& v) {
  std::optional<double> d;
  if (v.is_string()) d = parse_decimal_number(v.as_string());
  else if (double x; v.to_double(x)) d = x;
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

std::optional<std::int64_t> integer_rule(const json::Value& v) {
  auto d = real_rule(v);
  if (!d) return std::nullopt;
  const double r = round_half_away(*d);
  // As a double this limit is 2^63, the first value that does not fit. Clamping before the cast
  // matters because casting an out-of-range double is undefined.
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

// Splits at commas and bars, reduces whitespace runs to one space, and drops empty and repeated
// pieces while keeping first-seen order: "a,,b|a" gives a and b.
std::vector<std::string> bucket_rule(const json::Value& v) {
  const std::string text = text_rule(v).value_or("");
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(",|", start);
    if (end == std::string::npos) end = text.size();
    std::string piece;
    for (std::string_view word : split_whitespace(std::string_view(text).substr(start, end - start))) {
      if (!piece.empty()) piece.push_back(' ');
      piece.append(word);
    }
    if (!piece.empty() && seen.insert(piece).second) out.push_back(std::move(piece));
    // When no separator is left, end is the text size, so this moves start past it and ends the
    // loop.
    start = end + 1;
  }
  return out;
}

// Exactly the pointer that belongs to the rule may be used: apply follows it without a null check.
// Zone, flag and buckets need none, as apply writes fixed members for them.
struct FieldRule {
  Rule rule;
  TextField text = nullptr;
  RealField real = nullptr;
  IntField integer = nullptr;
  JsonField json = nullptr;
};

// These helpers fill the one pointer slot that apply reads for their rule; S leaves all of them
// null.
FieldRule T(TextField f) { return {Rule::text, f}; }
FieldRule R(Rule r, RealField f) { return {r, nullptr, f}; }
FieldRule I(Rule r, IntField f) { return {r, nullptr, nullptr, f}; }
FieldRule J(JsonField f) { return {Rule::json, nullptr, nullptr, nullptr, f}; }
FieldRule S(Rule r) { return {r}; }

// Ids 1 to 68, in id order.
const FieldRule& rule_of(std::uint16_t id) {
  // The position is the id, so inserting or reordering lines would send stored entries to other
  // fields. With too few lines, the rest would become text rules with null pointers.
  static const FieldRule kRules[68] = {
      T(&M::teamName), T(&M::fileSource), T(&M::eventName), T(&M::headerTitle), T(&M::headerComments),
      T(&M::sailingClass), S(Rule::zone), T(&M::raceType), I(Rule::integer, &M::raceStartTime),
      R(Rule::real, &M::portStartLat), R(Rule::real, &M::portStartLon), R(Rule::real, &M::stbdStartLat),
      R(Rule::real, &M::stbdStartLon), R(Rule::angle, &M::headerTwd), I(Rule::integer, &M::boatNumber),
      I(Rule::integer, &M::firstTs), I(Rule::integer, &M::lastTs), R(Rule::real, &M::firstLat),
      R(Rule::real, &M::firstLon), T(&M::sailGpSessionId), T(&M::sailGpConfigId), T(&M::sailGpVenue),
      T(&M::sailGpSessionType), T(&M::sailGpPerformancePolarId), T(&M::sailGpPolarNumber), T(&M::sailGpWingType),
      T(&M::sailGpBoardType), T(&M::sailGpRudderType), T(&M::sailGpFrequency), T(&M::originalFileName),
      I(Rule::version, &M::metadataSchemaVersion), I(Rule::version, &M::thumbnailSchemaVersion),
      T(&M::thumbnailAlgorithm), I(Rule::count, &M::thumbnailMaxPoints), I(Rule::count, &M::thumbnailPointCount),
      T(&M::thumbnailLatLon), T(&M::thumbnailPoints), R(Rule::real, &M::thumbnailMinLat),
      R(Rule::real, &M::thumbnailMaxLat), R(Rule::real, &M::thumbnailMinLon), R(Rule::real, &M::thumbnailMaxLon),
      T(&M::venueName), I(Rule::positive, &M::raceNumber), J(&M::vkxStartEvents),
      I(Rule::integer, &M::sailGpWingConfigNumber), I(Rule::integer, &M::sailGpBoardSelectionNumber),
      I(Rule::integer, &M::sailGpRudderSelectionNumber), R(Rule::real, &M::sailGpTwsKmhMedian),
      R(Rule::real, &M::sailGpTwsKmhP125), R(Rule::real, &M::sailGpTwsKmhP875), S(Rule::buckets),
      T(&M::sailGpTwsKmhBucketSummary), T(&M::season), I(Rule::version, &M::vtkImportSchemaVersion),
      I(Rule::integer, &M::vtkTimeOriginSeconds), I(Rule::integer, &M::vtkCoordinateOriginLatE7),
      I(Rule::integer, &M::vtkCoordinateOriginLonE7), J(&M::vtkIntegerCodebooks), J(&M::vtkFieldCatalog),
      S(Rule::flag), R(Rule::offset, &M::gpsDeviceOffsetFromBowM), J(&M::importedStartEvents),
      J(&M::bearingSourceMetadata), T(&M::boatNo), T(&M::csvProviderId), J(&M::raceLines),
      J(&M::vakarosRaceIdentity), T(&M::logKind),
  };
  // Not range checked: parse_legacy_kf2_metadata admits ids 1 to 68 only, and that test must
  // change together with the table size.
  return kRules[id - 1];
}

// Each call overwrites its field, so with duplicate ids the last entry wins, even if it cannot be
// converted and clears the value.
void apply(Kf2MetaOnly& m, const FieldRule& f, const json::Value& v) {
  switch (f.rule) {
    case Rule::text: m.*f.text = text_rule(v); return;
    case Rule::zone: m.timeZone = text_rule(v).value_or("UTC"); return;
    case Rule::json: {
      std::optional<json::Value> parsed;
      if (auto text = text_rule(v)) {
        // Text that is not valid JSON leaves the field empty; the remaining entries are still
        // read.
        if (auto doc = json::parse(*text); doc.ok()) parsed = std::move(*doc);
      }
      m.*f.json = std::move(parsed);
      return;
    }
    case Rule::real: m.*f.real = real_rule(v); return;
    case Rule::offset: {
      auto d = real_rule(v);
      // Zero is a valid offset; a negative one is dropped, not clamped.
      m.*f.real = (d && *d < 0) ? std::nullopt : d;
      return;
    }
    case Rule::angle: {
      auto d = real_rule(v);
      if (d) d = norm360(*d);  // never 360: a hair below north is north
      m.*f.real = d;
      return;
    }
    case Rule::integer: m.*f.integer = integer_rule(v); return;
    case Rule::version: {
      auto i = integer_rule(v);
      // Present but low versions become 1: 0 and -5 both give 1. A missing number stays missing.
      m.*f.integer = i ? std::optional<std::int64_t>(*i < 2 ? 1 : *i) : std::nullopt;
      return;
    }
    case Rule::count: {
      auto i = integer_rule(v);
      m.*f.integer = i ? std::optional<std::int64_t>(*i < 1 ? 0 : *i) : std::nullopt;
      return;
    }
    case Rule::positive: {
      auto i = integer_rule(v);
      // Unlike version and count, a value below 1 is discarded here, so 0 leaves no number.
      m.*f.integer = (i && *i >= 1) ? i : std::nullopt;
      return;
    }
    // An entry without a usable number compares unequal to 1 and so reads as false.
    case Rule::flag: m.isVtkRtkMarkProjection = integer_rule(v) == std::optional<std::int64_t>(1); return;
    case Rule::buckets: m.sailGpTwsKmhBuckets = bucket_rule(v); return;
  }
}

}  // namespace

Kf2MetaOnly parse_legacy_kf2_metadata(ByteSpan file, std::uint32_t offset, std::uint32_t length) {
  Kf2MetaOnly m;
  // Set before the walk, so a block without a zone entry still gives UTC.
  m.timeZone = "UTC";
  const std::uint64_t end = std::min<std::uint64_t>(file.size(), std::uint64_t{offset} + length);
  std::uint64_t p = offset;
  while (p + 8 <= end) {
    const std::uint16_t id = load_u16_le(file.data() + p);
    const std::uint8_t type = file[p + 2];
    const std::uint32_t n = load_u32_le(file.data() + p + 4);
    // An entry that claims more bytes than remain ends the walk; those read before it are kept.
    if (p + 8 + n > end) break;
    json::Value value = decode_entry_value(type, file.subspan(p + 8, n));
    if (id >= 1 && id <= 68) apply(m, rule_of(id), value);
    else m.unknownMetadataEntries.push_back({id, type, std::move(value)});
    // Entries are packed without padding: a 5-byte value moves the position by 13.
    p += 8 + n;
  }
  return m;
}

}  // namespace bw::core
