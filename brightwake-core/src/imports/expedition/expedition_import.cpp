// Expedition log import: data lines to rows, joined boats, per-boat samples, one saved log per boat.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::string_view kProviderId = "expedition-csv";
constexpr double kLatestValidMs = 4102444800000.0;  // 2100-01-01
constexpr double kExpeditionMsPerDay = 86400000.0;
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

// `cell` trimmed; `decimal` is its reading as a decimal number (the day number of unticked logs). False
// when the cell is no time (a plain flag, not an optional: this runs per line).
bool read_time_ms(std::string_view cell, bool ticks, std::optional<double> decimal, double& ms) {
  if (ticks) {
    const std::optional<__int128> t = parse_ticks(cell);
    if (!t) return false;
    // Exact difference first: a tick count does not fit a double's mantissa.
    constexpr __int128 kEpoch = static_cast<__int128>(116444736000000000LL);
    constexpr __int128 kMin = -(static_cast<__int128>(1) << 120);
    if (*t < kMin) return false;
    ms = static_cast<double>(*t - kEpoch) / 10000.0;
    return std::isfinite(ms) && ms >= 0 && ms <= kLatestValidMs;
  }
  if (!decimal) return false;
  ms = *decimal * kExpeditionMsPerDay - kDayZeroOffsetMs;
  return std::isfinite(ms);
}

// Keys kept across the import, so a file with ever new channel names stays bounded.
class KeyBudget {
 public:
  explicit KeyBudget(ExpeditionCounters& counters) : counters_(counters) {}
  bool admit(std::uint32_t key) {
    if (key >= admitted_.size()) admitted_.resize(key + 1, 0);
    if (admitted_[key]) return true;
    if (count_ >= kMaxExpeditionValueKeys) {
      counters_.skippedExtraValueColumns = bw::saturating_add_u32(counters_.skippedExtraValueColumns, 1);
      return false;
    }
    admitted_[key] = 1;
    ++count_;
    return true;
  }

 private:
  std::vector<std::uint8_t> admitted_;
  std::size_t count_ = 0;
  ExpeditionCounters& counters_;
};

// `cell` comes trimmed from the line split.
void store_value(std::vector<ExpeditionValue>& row, std::uint32_t key, std::string_view cell, KeyBudget& budget) {
  double value = 0.0;
  if (!read_decimal_number(cell, value) || !budget.admit(key)) return;
  row.push_back({key, value});
}

// Channel numbers to keys: the file's own table, then the built-in names, interned on first use.
// Small numbers are remembered in a plain table, with their answer, found or not.
class ExpeditionChannelKeys {
 public:
  static constexpr std::uint32_t kNoChannel = UINT32_MAX - 1;

  ExpeditionChannelKeys(ExpeditionKeys& keys, std::map<std::int64_t, std::uint32_t> named)
      : keys_(keys), named_(std::move(named)), direct_(kDirect, kUnresolved) {}

  // The key of a channel number cell, or kNoChannel. Plain digits (the usual form) are read in
  // place, any other form as the layout reads it. A plain key, not an optional: this runs per cell.
  std::uint32_t cell_key(std::string_view cell) {
    if (!cell.empty() && cell.size() <= 18) {
      std::int64_t value = 0;
      bool digits = true;
      for (char c : cell) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        value = value * 10 + (c - '0');
      }
      if (digits) return key(value);
    }
    const std::optional<std::int64_t> number = parse_expedition_integer(cell);
    return number ? key(*number) : kNoChannel;
  }

  // The key of a channel number, or kNoChannel.
  std::uint32_t key(std::int64_t number) {
    if (number >= 0 && number < kDirect) {
      std::uint32_t& known = direct_[static_cast<std::size_t>(number)];
      if (known == kUnresolved) known = resolve(number);
      return known;
    }
    return resolve(number);
  }

 private:
  static constexpr std::int64_t kDirect = 1024;
  static constexpr std::uint32_t kUnresolved = UINT32_MAX;

  std::uint32_t resolve(std::int64_t number) {
    if (auto named = named_.find(number); named != named_.end()) return named->second;
    const auto builtin = builtin_expedition_channel_name(number);
    if (!builtin) return kNoChannel;
    const std::uint32_t key = keys_.intern(expedition_channel_key(*builtin));
    named_.emplace(number, key);
    return key;
  }

  ExpeditionKeys& keys_;
  std::map<std::int64_t, std::uint32_t> named_;
  std::vector<std::uint32_t> direct_;
};

// A keyed line's cells: boat, time, then channel and value pairs (a last lone cell has no pair). The
// usual cells (plain channel digits, short-form numbers) come read; any other cell comes as its trimmed
// text, read as the split cells are.
struct ExpeditionKeyedPair {
  std::string_view channelCell, valueCell;
  std::int64_t channel = 0;
  double value = 0.0;
  bool channelRead = false, valueRead = false;
};
struct ExpeditionKeyedCells {
  std::string_view boat, time;
  double timeNumber = 0.0;
  bool timeRead = false;
  std::vector<ExpeditionKeyedPair> pairs;  // reused across lines

  // From cells already split (at least two).
  void assign(std::span<const std::string_view> cells) {
    boat = cells[0];
    time = cells[1];
    timeRead = false;
    pairs.clear();
    for (std::size_t i = 2; i + 1 < cells.size(); i += 2) {
      ExpeditionKeyedPair& pair = pairs.emplace_back();
      pair.channelCell = cells[i];
      pair.valueCell = cells[i + 1];
    }
  }
};

// End of the cell starting at `p` (its comma or the line's end); false when it holds a double quote.
inline bool find_expedition_cell_end(const char*& p, const char* end) {
  for (; p != end && *p != ','; ++p) {
    if (*p == '"') return false;
  }
  return true;
}

inline std::string_view expedition_cell_text(const char* begin, const char* end) {
  return trim_visible_ends(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

// `line` cut into keyed cells in one pass, reading the usual cells as it goes. False when the line has
// fewer than two cells or holds a double quote (the split with quotes takes it); `out` then unspecified.
bool read_expedition_keyed_cells(std::string_view line, ExpeditionKeyedCells& out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* start = p;
  if (!find_expedition_cell_end(p, end) || p == end) return false;
  out.boat = expedition_cell_text(start, p);
  start = ++p;
  const char* stop = scan_short_decimal(p, end, out.timeNumber);
  out.timeRead = stop != nullptr && (stop == end || *stop == ',');
  if (out.timeRead) {
    p = stop;
    out.time = std::string_view(start, static_cast<std::size_t>(p - start));
  } else {
    if (!find_expedition_cell_end(p, end)) return false;
    out.time = expedition_cell_text(start, p);
  }
  out.pairs.clear();
  while (p != end) {
    start = ++p;  // past the comma
    constexpr std::size_t kChannelDigits = 18;  // any such number fits in 64 bits
    std::uint64_t number = 0;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      number = number * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    const auto digits = static_cast<std::size_t>(p - start);
    if (!find_expedition_cell_end(p, end)) return false;
    if (p == end) break;  // a lone last cell
    ExpeditionKeyedPair& pair = out.pairs.emplace_back();
    pair.channelRead = digits > 0 && digits <= kChannelDigits && p == start + digits;
    if (pair.channelRead) {
      pair.channel = static_cast<std::int64_t>(number);
    } else {
      pair.channelCell = expedition_cell_text(start, p);
    }
    start = ++p;
    stop = scan_short_decimal(p, end, pair.value);
    pair.valueRead = stop != nullptr && (stop == end || *stop == ',');
    if (pair.valueRead) {
      p = stop;
    } else {
      if (!find_expedition_cell_end(p, end)) return false;
      pair.valueCell = expedition_cell_text(start, p);
    }
  }
  return true;
}

// Room for the rows and values the text will give, judged from its last lines (past the header lines):
// a keyed line of c cells holds at most c / 2 values with its time, a flat one c + 1, so that the
// columns are not copied as they grow. Never more than the text could hold (a value takes at least two
// characters of a flat line, three of a keyed one), whatever the sampled lines say.
void reserve_expedition_rows(ExpeditionRows& rows, std::span<const std::string_view> lines, std::size_t text_bytes,
                             bool flat) {
  constexpr std::size_t kSampleLines = 64;
  const std::size_t sample = std::min(lines.size(), kSampleLines);
  if (sample == 0) return;
  std::size_t values = 0;
  for (std::size_t i = lines.size() - sample; i < lines.size(); ++i) {
    const auto cells = static_cast<std::size_t>(std::count(lines[i].begin(), lines[i].end(), ',')) + 1;
    values += flat ? cells + 1 : cells / 2;
  }
  const std::size_t per_line = std::min<std::size_t>((values + sample - 1) / sample, kMaxExpeditionValueKeys);
  rows.boat.reserve(lines.size());
  rows.timeMs.reserve(lines.size());
  rows.begin.reserve(lines.size() + 1);
  rows.values.reserve(std::min(lines.size() * per_line, text_bytes / (flat ? 2 : 3) + 1));
}

// The rows kept for the join, boats found by id (looked up when the id changes from the last row's).
struct ExpeditionRowSink {
  explicit ExpeditionRowSink(ExpeditionRows& kept) : rows(kept), keys(kept.keys) {}
  ExpeditionRows& rows;
  ExpeditionKeys& keys;
  std::string lastBoat;  // a copy: a quoted line's cells do not outlive the next line
  std::uint32_t lastBoatIndex = 0;
  bool anyBoat = false;

  bool add_row(std::string_view boat, double time_ms) {
    if (!anyBoat || boat != lastBoat) {
      lastBoatIndex = rows.boat_index(boat);
      lastBoat.assign(boat);
      anyBoat = true;
    }
    rows.add_row(lastBoatIndex, time_ms);
    return true;
  }
  void set_values(std::span<const ExpeditionValue> values) {
    for (const ExpeditionValue& v : values) rows.set_value(v.key, v.value);
  }
};

// The data lines to a sink's rows: boat, time and the values of the known channels (or columns).
struct ExpeditionLineReader {
  std::string_view text;
  const ExpeditionLayout& layout;
  bool ticks;
  const std::vector<std::string>& columnKeys;
  const std::map<std::int64_t, std::string>& channelKeys;

  // False when the sink refused a row; the counters then hold a partial count.
  template <class Sink>
  bool read(Sink& sink, ExpeditionCounters& counters) const {
    KeyBudget budget(counters);
    std::vector<std::uint32_t> column_ids;
    for (const std::string& key : columnKeys) column_ids.push_back(sink.keys.intern(key));
    std::map<std::int64_t, std::uint32_t> channel_ids;
    for (const auto& [number, key] : channelKeys) channel_ids.emplace(number, sink.keys.intern(key));
    const std::uint32_t utc_key = sink.keys.intern("expedition_utc");
    ExpeditionChannelKeys channels(sink.keys, std::move(channel_ids));
    std::vector<std::string> quoted_cells;
    std::vector<std::string_view> cells;
    ExpeditionKeyedCells keyed;
    std::vector<ExpeditionValue> row;  // a row's values, handed over at once
    TextLineCursor cursor(text);
    for (std::string_view raw; cursor.next(raw);) {
      const std::string_view line = trim_visible_ends(raw);
      if (line.empty() || line == layout.namesLine || line == layout.keyedLine || line == layout.versionLine ||
          line.starts_with('!')) {
        continue;
      }
      if (layout.isFlat || !read_expedition_keyed_cells(line, keyed)) {
        if (!split_unquoted_line_views(line, ',', cells)) {
          split_delimited_line_into(line, U',', quoted_cells);
          cells.assign(quoted_cells.begin(), quoted_cells.end());
        }
        if (cells.size() < 2) continue;
        if (!layout.isFlat) keyed.assign(cells);
      }
      counters.sourceDataRows = bw::saturating_add_u32(counters.sourceDataRows, 1);
      std::string_view boat = "0";
      std::string_view time_cell;
      if (layout.isFlat) {
        if (layout.utcColumn < cells.size()) time_cell = cells[layout.utcColumn];
      } else {
        if (!keyed.boat.empty()) boat = keyed.boat;
        time_cell = keyed.time;
      }
      const std::optional<double> time_number =
          !layout.isFlat && keyed.timeRead ? std::optional<double>(keyed.timeNumber) : parse_decimal_number(time_cell);
      double ms = 0.0;
      if (!read_time_ms(time_cell, ticks, time_number, ms)) {
        counters.skippedInvalidCoreRows = bw::saturating_add_u32(counters.skippedInvalidCoreRows, 1);
        continue;
      }
      if (!sink.add_row(boat, bw::round_half_away(ms))) return false;
      row.clear();
      row.push_back({utc_key, time_number.value_or(std::nan(""))});
      if (layout.isFlat) {
        for (std::size_t i = 0; i < column_ids.size() && i < cells.size(); ++i) {
          store_value(row, column_ids[i], cells[i], budget);
        }
      } else {
        for (const ExpeditionKeyedPair& pair : keyed.pairs) {
          const std::uint32_t key = pair.channelRead ? channels.key(pair.channel) : channels.cell_key(pair.channelCell);
          if (key == ExpeditionChannelKeys::kNoChannel) continue;
          if (!pair.valueRead) {
            store_value(row, key, pair.valueCell, budget);
          } else if (budget.admit(key)) {
            row.push_back({key, pair.value});
          }
        }
      }
      sink.set_values(row);
    }
    return true;
  }
};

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

// A track's value columns under their cleaned names, as a log of telemetry rows would give them: a
// column per cleaned name, filled from the key spelled exactly so (the absent marker if none).
TelemetryColumns track_columns(const ExpeditionKeys& keys, ExpeditionTrack& track) {
  TelemetryColumns out;
  const std::size_t n = track.times.size();
  std::set<std::string> names;
  std::unordered_map<std::string_view, std::vector<float>*> column_of;
  for (auto& [key, column] : track.columns) {
    std::string cleaned = clean_csv_header(keys.name(key));
    if (!cleaned.empty() && !is_core_track_column(cleaned)) names.insert(std::move(cleaned));
    column_of.emplace(keys.name(key), &column);
  }
  for (const std::string& name : names) {
    auto it = column_of.find(name);
    out.values.emplace_back(name, it != column_of.end() ? std::move(*it->second) : std::vector<float>(n, absent_f32()));
  }
  out.times = std::move(track.times);
  out.latitudes = std::move(track.latitudes);
  out.longitudes = std::move(track.longitudes);
  return out;
}

Result<NativeImportResult> finish_boat(const ExpeditionLayout& layout, std::string_view file_name,
                                       const ExpeditionKeys& keys, ExpeditionTrack& track,
                                       std::optional<std::string> metadata_boat, json::Value patch,
                                       json::Value diagnostics, std::optional<std::string> payload_mode,
                                       Executor& executor) {
  json::Value meta = build_expedition_metadata(layout, track.gunTime, track.portStartLat, track.portStartLon,
                                               track.stbdStartLat, track.stbdStartLon, std::move(metadata_boat));
  const std::string_view label = layout.isFlat ? "Expedition Flat CSV" : "Expedition Keyed CSV";
  // The change series are placed by the sample times, so those stay (when there are any).
  std::vector<double> times;
  if (!track.sourceSeries.empty()) times = track.times;
  auto record = build_log_from_telemetry_columns(kProviderId, file_name, label, track_columns(keys, track),
                                                 std::move(meta), std::move(diagnostics), std::move(patch));
  if (!record.ok()) return std::move(record).failure();
  if (!track.sourceSeries.empty()) attach_source_change_series(*record, times, track.sourceSeries);
  return finish_native_import_result(kProviderId, std::move(*record), std::move(payload_mode), {}, nullptr, executor);
}

}  // namespace

Result<NativeImportResult> parse_expedition_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch,
                                                std::optional<std::string> payload_mode,
                                                std::optional<std::map<std::string, float>> add_gain_by_key,
                                                Executor& executor) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Status utf8 = bw::validate_utf8(text); !utf8.ok()) {
    return fail("Expedition CSV is not valid UTF-8: " + utf8.error());
  }
  // The lines are gone through as they come, no list of them kept (a list would be an eighth of the text).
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

  options.addGainByKey = add_gain_by_key ? &*add_gain_by_key : nullptr;
  const ExpeditionLineReader reader{text, layout, ticks, column_keys, channel_keys};
  ExpeditionCounters counters;
  ExpeditionStreamFold stream(options, counters);
  stream.reserve_rows(count_text_lines(text));
  std::vector<ExpeditionTrack> boats;
  std::vector<std::string> joined_ids;
  std::optional<ExpeditionRows> kept_rows;
  if (reader.read(stream, counters)) {
    boats = stream.finish();
  } else {
    // Several boats or times going back: the rows are kept, joined and sorted, then folded.
    counters = ExpeditionCounters{};
    ExpeditionRows& rows = kept_rows.emplace();
    reserve_expedition_rows(rows, split_text_lines(text), text.size(), layout.isFlat);
    ExpeditionRowSink sink(rows);
    reader.read(sink, counters);
    ExpeditionJoin joined = join_expedition_boats(rows);
    boats = fold_expedition_tracks(rows, joined, options, counters);
    joined_ids = std::move(joined.joinedIds);
  }
  const ExpeditionKeys& keys = kept_rows ? kept_rows->keys : stream.keys;
  if (boats.empty()) return fail("No valid Expedition telemetry rows found.");
  const json::Value diagnostics = counters_diagnostics(counters, layout, boats.size(), joined_ids);
  const std::string title = title_from_patch(metadata_patch);

  if (layout.isFlat || boats.size() == 1) {
    std::optional<std::string> metadata_boat;
    if (!layout.isFlat) metadata_boat = boats.front().id;
    return finish_boat(layout, file_name, keys, boats.front(), std::move(metadata_boat),
                       build_boat_title_metadata(std::move(metadata_patch), title, std::nullopt), diagnostics,
                       std::move(payload_mode), executor);
  }

  NativeImportResult envelope;
  envelope.providerId = std::string(kProviderId);
  for (ExpeditionTrack& boat : boats) {
    const std::string id = boat.id;
    auto finished = finish_boat(layout, file_name, keys, boat, id,
                                build_boat_title_metadata(metadata_patch, title, id), diagnostics, payload_mode,
                                executor);
    if (!finished.ok()) return std::move(finished).failure();
    envelope.splitOutputs.push_back(make_split_output(std::move(*finished), "expedition_boat"));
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
