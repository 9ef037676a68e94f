// Events CSV files: the quoting reader, the header recognition and the import of RC, PIN and
// START_TIME rows as line observations.
#include "brightwake/core/lines/events_csv.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& EventsCsvSummary::json_record() {
  using S = EventsCsvSummary;
  // The record name is a text of its own and differs from the C++ type name, so renaming the type
  // does not change it.
  static const json::RecordSpec record_spec("LinesEventsCsvSummary", {
                                                                          field("recognized", &S::recognized),
                                                                          field("imported", &S::imported),
                                                                          field("duplicates", &S::duplicates),
                                                                          field("skipped", &S::skipped),
                                                                      });
  return record_spec;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 6> kRequiredHeader = {"type",      "timestamp_utc", "latitude",
                                                             "longitude", "text",          "start_offset_min"};

// Repeated marks are all removed. A mark left in place would become part of the first column name
// and hide it from the header check.
std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::vector<std::string> header_names(const std::vector<std::string>& header) {
  std::vector<std::string> names;
  for (const std::string& cell : header) names.push_back(ascii_lower(trim(cell)));
  return names;
}

}  // namespace

// Splits the text in one pass, with a single flag for being inside quotes, where commas and line
// ends are plain content. Records may differ in length; callers must check an index before using
// it.
Result<std::vector<std::vector<std::string>>> parse_events_csv_records(std::string_view text) {
  text = skip_byte_order_marks(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false;
  const auto end_record = [&] {
    record.push_back(std::move(cell));
    // A moved-from string has an unspecified value, so it is cleared before the next cell is built
    // in it.
    cell.clear();
    // Drops records whose cells are all blank, such as an empty line or ",,". This also discards
    // the empty record left after a final line end.
    if (std::any_of(record.begin(), record.end(), [](const std::string& f) { return !trim(f).empty(); })) {
      records.push_back(std::move(record));
    }
    record.clear();
  };
  // Bytes stand for characters here: every delimiter is ASCII, and the other bytes are copied.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote inside quotes stands for one, so "a ""b""" reads as a "b".
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == ',') {
      record.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      end_record();
    } else if (c == '\r') {
      end_record();
      // CR LF is one line end, and a lone CR is accepted as well.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '"' && cell.empty()) {
      // A quote opens a quoted value only at the start of a cell; later in an unquoted cell it is
      // kept as text, as in 5" line.
      quoted = true;
    } else {
      cell += c;
    }
  }
  if (quoted) return fail("Events CSV has an unterminated quoted value.");
  // The last record may lack a line end, so it is closed here.
  end_record();
  return records;
}

// Parses only the text before the first line feed. Column order and extra columns do not matter,
// but a blank first line means no header.
bool has_events_csv_header(std::string_view text) {
  text = skip_byte_order_marks(text);
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r') && line.size() < text.size()) line.remove_suffix(1);
  auto records = parse_events_csv_records(line);
  if (!records || records->empty()) return false;
  const std::vector<std::string> names = header_names(records->front());
  return std::all_of(kRequiredHeader.begin(), kRequiredHeader.end(), [&](std::string_view required) {
    return std::find(names.begin(), names.end(), required) != names.end();
  });
}

// Id and note are left out, so two observations of the same kind, side, time and place match
// whatever they are called. Times are rounded first: 1000.2 and 1000.4 both give 1000.
std::string line_observation_dedupe_key(const LineObservation& o) {
  return fmt::format("{}|{}|{}|{}|{}", o.kind, o.side.value_or(""), saturating_i64(std::round(o.ts_ms)), line_e6(o.lat),
                     line_e6(o.lon));
}

Result<EventsCsvImport> import_events_csv(std::string_view text, const std::vector<LineObservation>& held) {
  if (text.size() > kMaxEventsCsvBytes) return fail("Events CSV is larger than 5 MB.");
  if (!has_events_csv_header(text)) return fail("Events CSV is missing its SailLogger header.");
  auto records = parse_events_csv_records(text);
  // The header check saw only the first line, so an unterminated quote further down is first found
  // here.
  if (!records) return records.failure();
  // The header check found a non-blank first record, so front() exists and is the header. Each
  // column looked up below is among the required names and is therefore found.
  const std::vector<std::string> names = header_names(records->front());
  const auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::size_t type_at = column("type"), time_at = column("timestamp_utc"), lat_at = column("latitude"),
                    lon_at = column("longitude"), text_at = column("text");
  // Seeded with the held observations and extended by every import, so repeats within the file
  // count as duplicates too.
  std::set<std::string> ids, keys;
  for (const LineObservation& o : held) {
    ids.insert(o.id);
    keys.insert(line_observation_dedupe_key(o));
  }
  EventsCsvImport result;
  result.summary.recognized = true;
  for (std::size_t r = 1; r < records->size(); ++r) {
    const std::vector<std::string>& row = (*records)[r];
    // A row shorter than the header reads as having empty cells at its end.
    const auto cell = [&](std::size_t at) { return at < row.size() ? trim(row[at]) : std::string_view(); };
    const std::string type = ascii_upper(cell(type_at));
    const auto time = parse_utc_timestamp_ms(cell(time_at));
    if ((type != "RC" && type != "PIN" && type != "START_TIME") || !time) {
      ++result.summary.skipped;
      continue;
    }
    LineObservation o;
    o.contract_name = std::string(kLineObservationContract);
    o.contract_version = 1;
    o.kind = std::string(type == "START_TIME" ? kStartSignal : kStartLineEnd);
    if (type == "RC") o.side = std::string(kStarboardSide);
    if (type == "PIN") o.side = std::string(kPortSide);
    o.ts_ms = static_cast<double>(*time);
    // A start signal takes no position, even when its row has one.
    if (type != "START_TIME") {
      o.lat = parse_finite_decimal(cell(lat_at));
      o.lon = parse_finite_decimal(cell(lon_at));
    }
    o.note = std::string(cell(text_at));
    o.source_identity = "saillogger_events_csv";
    o.provider = "saillogger";
    o.source_mode = "events_csv";
    o.imported = true;
    o.created_at_ms = o.ts_ms;
    o.updated_at_ms = o.ts_ms;
    // The id is not set in this loop, so the duplicate check must come after validation and read
    // the id from the validated observation.
    auto valid = validate_line_observation(std::move(o));
    if (!valid) {
      ++result.summary.skipped;
      continue;
    }
    std::string key = line_observation_dedupe_key(*valid);
    if (ids.contains(valid->id) || keys.contains(key)) {
      ++result.summary.duplicates;
      continue;
    }
    ids.insert(valid->id);
    keys.insert(std::move(key));
    result.observations.push_back(std::move(valid).value());
    ++result.summary.imported;
  }
  // A file whose supported rows are all held already succeeds with no new observations; one whose
  // rows were all skipped fails.
  if (result.summary.imported + result.summary.duplicates == 0) {
    return fail("Events CSV contains no supported RC, PIN, or START_TIME rows.");
  }
  return result;
}

}  // namespace bw::core
