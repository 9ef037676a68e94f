// What the frame CSV providers share: decoding and lines, the header search, canonical header keys,
// speed and course fallbacks, and the canonical CSV reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_finalize.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Knots per metre per second as a 32-bit column factor (3600 / 1852 rounded to 32 bits).
inline constexpr float kCsvMetresPerSecondToKnots = 1.9438444f;
// Kilometres per hour to knots as the CSV providers scale it.
inline constexpr float kCsvKilometresPerHourToKnots = 0.539957f;

// Lines of a CSV file as views: into the caller's bytes when they are valid UTF-8, else into `repaired`
// (the text with every invalid sequence replaced). The caller's bytes must outlive the views.
struct CsvText {
  std::string repaired;
  std::vector<std::string_view> lines;

  CsvText() = default;
  CsvText(const CsvText&) = delete;
  CsvText& operator=(const CsvText&) = delete;
  CsvText(CsvText&& other) noexcept { *this = std::move(other); }
  // A short repaired text lives inside the string object itself, so moving it moves the bytes the
  // lines view; those lines are pointed at the new place.
  CsvText& operator=(CsvText&& other) noexcept {
    const char* old = other.repaired.data();
    const std::size_t old_size = other.repaired.size();
    repaired = std::move(other.repaired);
    lines = std::move(other.lines);
    if (repaired.data() != old) {
      for (auto& line : lines) {
        if (line.data() >= old && line.data() <= old + old_size) {
          line = std::string_view(repaired.data() + (line.data() - old), line.size());
        }
      }
    }
    return *this;
  }
};
// One leading byte-order mark is not part of the text.
CsvText decode_device_csv_text(std::span<const std::uint8_t> bytes);
void strip_byte_order_mark(std::string& text);
void strip_byte_order_mark(std::string_view& text);

// First line that is neither blank nor a "#" comment.
std::optional<std::size_t> find_csv_header_line(std::span<const std::string_view> lines);

bool has_track_columns(std::span<const std::string> keys);
std::string canonical_track_header(std::string_view raw_cell);
// Column factor that goes with a raw header's canonical key: metres-per-second aliases of "sog" read in knots.
float canonical_track_header_scale(std::string_view raw_cell);
std::string canonical_csv_column_key(std::string_view provider_id, std::string_view raw_cell);
std::vector<CsvExtraColumn> speed_course_fallbacks(std::span<const std::string> keys,
                                                   std::span<const std::string> raw_cells, bool keep_speed_units);

// Identity of a CSV dialect: provider id, format id stored as "csvFormatId", label (also the
// "fileSource" and the messages' subject) and the metadata flag set to true.
struct CsvProviderIdentity {
  std::string_view providerId;
  std::string_view formatId;
  std::string_view label;
  std::string_view flagKey;
};

// The first steps of every frame provider: bytes present, text decoded, the usual header line found
// and split into raw cells.
struct CsvFrameHeader {
  CsvText csv;
  std::size_t headerLine = 0;
  std::vector<std::string> rawCells;
};
Result<CsvFrameHeader> read_csv_frame_header(std::span<const std::uint8_t> bytes, std::string_view label);
// A finaliser request carrying the identity, the preferred time formats and the header line.
CsvFinalizeRequest csv_frame_request(const CsvProviderIdentity& identity,
                                     std::vector<CsvTimestampFormat> preferred_formats, std::size_t header_line);
std::vector<std::string> clean_csv_headers(std::span<const std::string> raw_cells);
// {"bearingSourceMetadata": ...} of the raw cells and their keys.
json::Value bearing_metadata_object(std::span<const std::string> raw_cells, std::span<const std::string> keys);

// A dialect of fixed column names: the cleaned header must pass `signature`, then the table renames
// the names to keys; bearing sources from the raw cells, ISO and numeric times first.
struct FixedNameDialect {
  CsvProviderIdentity identity;
  bool (*signature)(std::span<const std::string> cleaned);
  std::string_view notDialectMessage;
  std::string (*key)(std::string_view cleaned);
};
Result<CanonicalImportRecord> parse_fixed_name_csv(const FixedNameDialect& dialect, std::span<const std::uint8_t> bytes,
                                                   std::string_view file_name, std::optional<json::Value> patch);

struct CanonicalCsvSource {
  std::string text;
  json::Value metadata;
  json::Value diagnostics;
};

struct CanonicalCsvSettings {
  std::string csvProviderId;
  std::string csvFormatId;
  std::string sourceLabel;
  std::string providerFlagKey;
  std::vector<CsvTimestampFormat> preferredTimestampFormats;
  bool keepRowsWithoutPosition = false;
  bool dropConsecutiveDuplicateLocations = false;
  bool sortChronologically = false;
};

Result<CanonicalImportRecord> parse_canonical_csv(CanonicalCsvSettings settings, CanonicalCsvSource source,
                                                  std::string_view file_name, std::optional<json::Value> metadata_patch);

// The travel and change columns of the program's own derived tracks, which Generic Track CSV leaves out.
std::vector<std::string> generic_track_ignored_keys(std::span<const std::string> keys);
// Generic Track CSV: any track with a time column and a position.
Result<CanonicalImportRecord> parse_generic_track_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch);

}  // namespace bw::core
