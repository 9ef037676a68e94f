// Expedition log import: data lines to rows, joined boats, per-boat samples, one saved log per boat.
#include <cmath>
#include <unordered_set>

#include "brightwake/core/imports/display_identity.h"
#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::string_view kProviderId = "expedition-csv";
constexpr double kWindowsEpochTicks = 116444736000000000.0;
constexpr double kLatestValidMs = 4102444800000.0;  // 2100-01-01
constexpr double kMsPerDay = 86400000.0;
constexpr double kDayZeroOffsetMs = 2209161600000.0;  // 1899-12-30 to 1970-01-01

// 100-ns ticks since 1601 as a signed 128-bit integer; none when the text is no such integer.
std::optional<__int128> parse_ticks(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr __int128 kMax = static_cast<__int128>((~static_cast<unsigned __int128>(0)) >> 1);
  unsigned __int128 magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (magnitude > (static_cast<unsigned __int128>(kMax) + 1 - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > static_cast<unsigned __int128>(kMax)) return std::nullopt;
  if (negative) return magnitude == static_cast<unsigned __int128>(kMax) + 1 ? -kMax - 1 : -static_cast<__int128>(magnitude);
  return static_cast<__int128>(magnitude);
}

std::optional<double> read_time_ms(std::string_view cell, bool ticks) {
  cell = bw::trim(cell);
  if (ticks) {
    const std::optional<__int128> t = parse_ticks(cell);
    if (!t) return std::nullopt;
    // Exact difference first: a tick count does not fit a double's mantissa.
    constexpr __int128 kEpoch = static_cast<__int128>(116444736000000000LL);
    constexpr __int128 kMin = -(static_cast<__int128>(1) << 120);
    if (*t < kMin) return std::nullopt;
    const double ms = static_cast<double>(*t - kEpoch) / 10000.0;
    if (!std::isfinite(ms) || ms < 0 || ms > kLatestValidMs) return std::nullopt;
    return ms;
  }
  const std::optional<double> days = parse_decimal_number(cell);
  if (!days) return std::nullopt;
  const double ms = *days * kMsPerDay - kDayZeroOffsetMs;
  if (!std::isfinite(ms)) return std::nullopt;
  return ms;
}

// Keys kept across the import, so a file with ever new channel names stays bounded.
class KeyBudget {
 public:
  explicit KeyBudget(ExpeditionCounters& counters) : counters_(counters) {}
  bool admit(const std::string& key) {
    if (keys_.contains(key)) return true;
    if (keys_.size() >= kMaxExpeditionValueKeys) {
      counters_.skippedExtraValueColumns = bw::saturating_add_u32(counters_.skippedExtraValueColumns, 1);
      return false;
    }
    keys_.insert(key);
    return true;
  }

 private:
  std::unordered_set<std::string> keys_;
  ExpeditionCounters& counters_;
};

void store_value(std::map<std::string, double>& values, std::string key, std::string_view cell, KeyBudget& budget) {
  const std::optional<double> v = parse_decimal_number(bw::trim(cell));
  if (!v || !budget.admit(key)) return;
  values[std::move(key)] = *v;
}

std::string title_from_patch(const std::optional<json::Value>& patch) {
  if (patch && patch->is_object()) {
    for (const char* key : {"headerTitle", "logName"}) {
      const json::Value* v = patch->find(key);
      if (v && v->is_string() && !bw::trim(v->as_string()).empty()) return std::string(bw::trim(v->as_string()));
    }
  }
  return default_log_title();
}

json::Value counters_diagnostics(const ExpeditionCounters& c, const ExpeditionLayout& layout, std::size_t boats,
                                 const std::vector<std::string>& joined) {
  json::Object d;
  d.insert("sourceDataRows", c.sourceDataRows);
  d.insert("parsedRows", c.parsedRows);
  d.insert("skippedInvalidCoreRows", c.skippedInvalidCoreRows);
  d.insert("metadataRows", c.metadataRows);
  if (c.skippedExtraValueColumns > 0) d.insert("skippedExtraValueColumns", c.skippedExtraValueColumns);
  d.insert("splitBoats", static_cast<std::uint64_t>(boats));
  json::Array ids;
  for (const std::string& id : joined) ids.emplace_back(id);
  d.insert("joinedSourceIds", std::move(ids));
  d.insert("joinPositionToleranceMeters", std::uint64_t{25});
  d.insert("joinConflictPolicy", "primary source wins; secondary fields retained as expedition_source_ID_KEY");
  d.insert("expeditionSubtype", layout.isFlat ? "expedition_flat_csv" : "expedition_keyed_csv");
  d.insert("expeditionVersion", layout.version);
  d.insert("expeditionLogVersion", layout.logVersion ? json::Value(*layout.logVersion) : json::Value());
  return json::Value(std::move(d));
}

Result<NativeImportResult> finish_boat(const ExpeditionLayout& layout, std::string_view file_name,
                                       const ExpeditionBoat& boat,
                                       std::optional<std::string> metadata_boat, json::Value patch,
                                       json::Value diagnostics, std::optional<std::string> payload_mode) {
  json::Value meta = build_expedition_metadata(layout, boat.gunTime, boat.portStartLat, boat.portStartLon,
                                               boat.stbdStartLat, boat.stbdStartLon, std::move(metadata_boat));
  const std::string_view label = layout.isFlat ? "Expedition Flat CSV" : "Expedition Keyed CSV";
  // The samples stay with the boat: the change series are placed by their times.
  auto record = build_log_from_telemetry_rows(kProviderId, file_name, label, boat.trackRows, std::move(meta),
                                              std::move(diagnostics), std::move(patch), false);
  if (!record.ok()) return std::move(record).failure();
  attach_source_change_series(*record, boat);
  return finish_native_import_result(kProviderId, std::move(*record), std::move(payload_mode));
}

}  // namespace

Result<NativeImportResult> parse_expedition_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch,
                                                std::optional<std::string> payload_mode,
                                                std::optional<std::map<std::string, float>> add_gain_by_key) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Status utf8 = bw::validate_utf8(text); !utf8.ok()) {
    return fail("Expedition CSV is not valid UTF-8: " + utf8.error());
  }
  std::optional<ExpeditionLayout> scanned = scan_expedition_layout(text);
  if (!scanned) return fail("Expedition CSV signature not found.");
  const ExpeditionLayout& layout = *scanned;
  if (layout.logVersion && *layout.logVersion != "v3") {
    return fail("Unsupported Expedition log version: " + *layout.logVersion + ".");
  }
  const bool ticks = layout.logVersion.has_value();

  ExpeditionFoldOptions options;
  options.isFlat = layout.isFlat;
  std::vector<std::string> column_keys;
  column_keys.reserve(layout.columnNames.size());
  for (const std::string& name : layout.columnNames) {
    column_keys.push_back(expedition_channel_key(name));
    if (column_keys.back() == "pitch") options.hasPitchColumn = true;
    if (column_keys.back() == "heel") options.hasHeelColumn = true;
  }
  std::map<std::int64_t, std::string> channel_keys;
  if (!layout.isFlat) {
    for (auto& [number, name] : build_expedition_channel_table(layout.keyedLine, layout.namesLine)) {
      channel_keys.emplace(number, expedition_channel_key(name));
    }
  }

  ExpeditionCounters counters;
  KeyBudget budget(counters);
  std::vector<ExpeditionChannelRow> rows;
  std::vector<std::string> cells;
  for (std::string_view raw : split_text_lines(text)) {
    const std::string_view line = bw::trim(raw);
    if (line.empty() || line == layout.namesLine || line == layout.keyedLine || line == layout.versionLine ||
        line.starts_with('!')) {
      continue;
    }
    split_delimited_line_into(line, U',', cells);
    if (cells.size() < 2) continue;
    counters.sourceDataRows = bw::saturating_add_u32(counters.sourceDataRows, 1);
    ExpeditionChannelRow row;
    std::string_view time_cell;
    if (layout.isFlat) {
      row.boatKey = "0";
      if (layout.utcColumn < cells.size()) time_cell = cells[layout.utcColumn];
    } else {
      row.boatKey = cells[0].empty() ? std::string("0") : cells[0];
      time_cell = cells[1];
    }
    const std::optional<double> ms = read_time_ms(time_cell, ticks);
    if (!ms) {
      counters.skippedInvalidCoreRows = bw::saturating_add_u32(counters.skippedInvalidCoreRows, 1);
      continue;
    }
    row.timeMs = bw::round_half_away(*ms);
    row.channels["expedition_utc"] = parse_decimal_number(bw::trim(time_cell)).value_or(std::nan(""));
    if (layout.isFlat) {
      for (std::size_t i = 0; i < column_keys.size() && i < cells.size(); ++i) {
        store_value(row.channels, column_keys[i], cells[i], budget);
      }
    } else {
      for (std::size_t i = 2; i + 1 < cells.size(); i += 2) {
        const std::optional<std::int64_t> number = parse_expedition_integer(cells[i]);
        if (!number) continue;
        if (auto named = channel_keys.find(*number); named != channel_keys.end()) {
          store_value(row.channels, named->second, cells[i + 1], budget);
        } else if (const auto builtin = builtin_expedition_channel_name(*number)) {
          store_value(row.channels, expedition_channel_key(*builtin), cells[i + 1], budget);
        }
      }
    }
    rows.push_back(std::move(row));
  }

  ExpeditionJoin joined = join_expedition_boats(std::move(rows));
  options.addGainByKey = add_gain_by_key ? &*add_gain_by_key : nullptr;
  ExpeditionBoats boats = fold_expedition_boats(joined.rows, options, counters);
  std::vector<ExpeditionChannelRow>().swap(joined.rows);
  if (boats.order.empty()) return fail("No valid Expedition telemetry rows found.");
  const json::Value diagnostics = counters_diagnostics(counters, layout, boats.order.size(), joined.joinedIds);
  const std::string title = title_from_patch(metadata_patch);

  if (layout.isFlat || boats.order.size() == 1) {
    const std::string& id = boats.order.front();
    std::optional<std::string> metadata_boat;
    if (!layout.isFlat) metadata_boat = id;
    return finish_boat(layout, file_name, boats.byId.at(id), std::move(metadata_boat),
                       build_boat_title_metadata(std::move(metadata_patch), title, std::nullopt), diagnostics,
                       std::move(payload_mode));
  }

  NativeImportResult envelope;
  envelope.providerId = std::string(kProviderId);
  for (const std::string& id : boats.order) {
    auto finished = finish_boat(layout, file_name, boats.byId.at(id), id,
                                build_boat_title_metadata(metadata_patch, title, id), diagnostics, payload_mode);
    if (!finished.ok()) return std::move(finished).failure();
    envelope.splitOutputs.push_back(to_native_import_split_output(std::move(*finished), "expedition_boat"));
  }
  envelope.diagnostics = diagnostics;
  envelope.summary = json::make_object({{"splitOutputs", static_cast<std::uint64_t>(envelope.splitOutputs.size())},
                                        {"rows", counters.parsedRows}});
  json::Object meta;
  meta.insert("headerTitle", title);
  meta.insert("fileSource", "Expedition Keyed CSV");
  meta.insert("expeditionSubtype", "expedition_keyed_csv");
  meta.insert("expeditionVersion", layout.version);
  meta.insert("expeditionLogVersion", layout.logVersion ? json::Value(*layout.logVersion) : json::Value());
  envelope.meta = json::Value(std::move(meta));
  return envelope;
}

}  // namespace bw::core
