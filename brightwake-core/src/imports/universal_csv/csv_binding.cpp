// Fingerprints and binding of universal CSV mappings.
#include "brightwake/core/imports/universal_csv/csv_binding.h"

#include <cstdio>

#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/sha256.h"

namespace bw::core {

namespace {

// Ties a universal CSV mapping to one file and one table layout through SHA-256 fingerprints, and
// also builds blank mappings and previews single rows. The source fingerprint hashes the raw
// bytes, while the layout fingerprint hashes a text key made of delimiter, start row, header flag
// and first row. Both layout overloads build that key with the same helper, so their results can
// be compared. Binding checks the source first and the layout second, and writes the source into
// the mapping only when both checks pass.
constexpr const char* kOtherSource = "CSV mapping belongs to another source.";
constexpr const char* kLayoutChanged = "CSV layout changed; review the columns again.";

std::string sha256_hex(std::string_view text) {
  const Sha256Digest digest = sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return hex_lower(ByteSpan(digest.data(), digest.size()));
}

// Escaping keeps cell borders clear in the key: a cell that itself holds quotes and a comma cannot
// pass for two cells. The text is hashed, so changing any escape changes the fingerprints and
// recorded layouts stop matching.
void append_quoted_cell(std::string& out, std::string_view cell) {
  out.push_back('"');
  for (const char ch : cell) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative and
    // fall under the c < 32 test. They are copied unchanged instead.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 32 || c == 127) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// "<delimiter>:<startRow>:<hasHeader>:[cells]" from the table's first row.
std::string layout_key(char delimiter, std::size_t start_row, bool has_header, std::span<const std::string> first) {
  // A comma table starting at row 0 with header cells time and lat gives ,:0:true:["time", "lat"]
  // as its key.
  std::string key(1, delimiter);
  key += ":" + std::to_string(start_row) + ":" + (has_header ? "true" : "false") + ":[";
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) key += ", ";
    // Without a header the first row is data, so its texts are left out and only the number of
    // cells counts: two columns give ["", ""] whatever they hold.
    append_quoted_cell(key, has_header ? std::string_view(first[i]) : std::string_view());
  }
  key.push_back(']');
  return key;
}

}  // namespace

std::string csv_source_fingerprint(std::span<const std::uint8_t> bytes) {
  const Sha256Digest digest = sha256(bytes);
  return hex_lower(ByteSpan(digest.data(), digest.size()));
}

std::string csv_layout_key(char delimiter, std::size_t start_row, bool has_header,
                           const std::vector<std::vector<std::string>>& rows) {
  // A start row past the end yields the key of a row with no cells. The static vector lets both
  // branches of the conditional be references, so the row is not copied.
  static const std::vector<std::string> kNoCells;
  return layout_key(delimiter, start_row, has_header, start_row < rows.size() ? rows[start_row] : kNoCells);
}

std::string csv_layout_fingerprint(char delimiter, std::size_t start_row, bool has_header,
                                   const std::vector<std::vector<std::string>>& rows) {
  return sha256_hex(csv_layout_key(delimiter, start_row, has_header, rows));
}

std::string csv_layout_fingerprint(const CsvTableLayout& table) {
  return sha256_hex(layout_key(table.delimiter, table.startRow, table.hasHeader, table.firstRow));
}

json::Value blank_csv_mapping(std::string_view source_fingerprint, std::string_view layout_fingerprint, char delimiter,
                              bool has_header, std::size_t start_row, std::size_t data_start_row) {
  json::Object mapping;
  mapping.insert("contractVersion", std::uint64_t{1});
  mapping.insert("sourceFingerprint", source_fingerprint);
  mapping.insert("layoutFingerprint", layout_fingerprint);
  mapping.insert("delimiter", std::string(1, delimiter));
  // The header is the start row itself; -1 stands for no header and needs the signed type.
  mapping.insert("headerRow", has_header ? json::Value(static_cast<std::uint64_t>(start_row)) : json::Value(std::int64_t{-1}));
  mapping.insert("dataStartRow", static_cast<std::uint64_t>(data_start_row));
  // Null marks a required field for which no columns are chosen yet.
  mapping.insert("timestamp", nullptr);
  mapping.insert("latitude", nullptr);
  mapping.insert("longitude", nullptr);
  mapping.insert("optional", json::Object());
  return json::Value(std::move(mapping));
}

std::optional<json::Value> csv_preview_point(const json::Value& mapping, CsvCells row,
                                             std::optional<std::int64_t> modified_ms) {
  // The three fields are read in turn and the first failure ends the preview, so a returned point
  // has all three values.
  const auto member = [&](std::string_view key) -> const json::Value& { return csv_member(mapping, key); };
  const auto time = parse_csv_time_field(member("timestamp"), row, modified_ms);
  if (!time) return std::nullopt;
  const auto latitude = parse_csv_angle_field(member("latitude"), row);
  if (!latitude) return std::nullopt;
  const auto longitude = parse_csv_angle_field(member("longitude"), row);
  if (!longitude) return std::nullopt;
  json::Object point;
  point.insert("timestampMs", *time);
  point.insert("latitude", *latitude);
  point.insert("longitude", *longitude);
  return json::Value(std::move(point));
}

Result<json::Value> bind_csv_mapping_to_source(std::span<const std::uint8_t> bytes, json::Value mapping) {
  auto table = detect_csv_table_layout(bytes);
  if (!table) return table.failure();
  return bind_csv_mapping_to_table(*table, csv_source_fingerprint(bytes), std::move(mapping));
}

Result<json::Value> bind_csv_mapping_to_table(const CsvTableLayout& table, std::string_view source, json::Value mapping) {
  // A source that is absent, not a string or empty passes, so a mapping not yet tied to a file can
  // be bound to this one. Only a different recorded source is refused.
  const json::Value* recorded_source = mapping.find("sourceFingerprint");
  if (recorded_source != nullptr && recorded_source->is_string() && !recorded_source->as_string().empty() &&
      recorded_source->as_string() != source) {
    return fail(kOtherSource);
  }
  const std::string layout = csv_layout_fingerprint(table);
  // The layout is stricter than the source: a mapping without a recorded layout is refused too,
  // since its column numbers cannot be checked against this table.
  const json::Value* recorded_layout = mapping.find("layoutFingerprint");
  if (recorded_layout == nullptr || !recorded_layout->is_string() || recorded_layout->as_string() != layout) {
    return fail(kLayoutChanged);
  }
  mapping.as_object().insert("sourceFingerprint", std::string(source));
  return mapping;
}

}  // namespace bw::core
