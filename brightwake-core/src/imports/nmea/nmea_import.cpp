// NMEA 0183 log import: sentences grouped into one sample per time key, instrument values carried
// forward, samples dated once the log names its date, then written as columns.
#include "brightwake/core/imports/nmea/nmea_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/nmea/nmea_epochs.h"
#include "brightwake/core/imports/nmea/nmea_sentence.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the bytes of a log into an import record with time, position and motion columns.
// parse_nmea decodes line by line into one reused update and hands supported sentences to
// NmeaAssembler, which picks a sample for the values and merges them into a rolling sample that
// seeds later ones. Sentences must be added in log order, because the date, the last time of day,
// the current fix and the rolling values all come from earlier lines. After the last line finish()
// hands over the dated samples; those with a fix row are sorted by time and copied into columns.
constexpr std::string_view kRollingKey = "__rolling__";
constexpr std::string_view kRollingCaptureKey = "__rolling_capture__";

// A line raises `lines` and exactly one of the other five, so these add up to `lines` until a
// counter saturates.
struct NmeaCounters {
  std::uint32_t lines = 0;
  std::uint32_t blankLines = 0;
  std::uint32_t invalidChecksum = 0;
  std::uint32_t malformedLines = 0;
  std::uint32_t unsupportedSentences = 0;
  std::uint32_t parsedSentences = 0;
};

// Dated samples by Unix milliseconds, in blocks that never move, so a sample's address stays valid
// while later ones arrive. A log names its times in ascending order: a time after every one held is
// new without a lookup, an earlier one is found by bisection; only once a time arrives out of order
// does a hash index of every sample take over.
class NmeaDatedSamples {
 public:
  // Relies on each held sample having a timestamp, which insert sets, and on newest_ being the
  // largest time held.
  NmeaTimeSample* find(std::int64_t time) {
    if (count_ == 0 || time > newest_) return nullptr;
    if (time == newest_) return newest_sample_;
    if (indexed_) {
      const auto it = index_.find(time);
      return it == index_.end() ? nullptr : it->second;
    }
    // With 1000, 2000, 3000 held and 2000 sought, mid is 1 and high drops to 1, then mid is 0 and
    // low rises to 1, which is the match.
    std::size_t low = 0, high = count_;  // ascending by time while not indexed
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (*at(mid).timestampMs < time) low = mid + 1;
      else high = mid;
    }
    return low < count_ && *at(low).timestampMs == time ? &at(low) : nullptr;
  }

  // Adds the sample of a time not held yet; its time becomes `time`.
  NmeaTimeSample& insert(std::int64_t time, NmeaTimeSample sample) {
    // A new block is due at counts 0, 256, 512 and so on. Growing blocks_ moves only the pointers
    // to the blocks; sample 300 stays at block 1, slot 44.
    if (count_ % kBlock == 0) blocks_.push_back(std::make_unique<NmeaTimeSample[]>(kBlock));
    NmeaTimeSample& placed = at(count_) = std::move(sample);
    placed.timestampMs = time;
    // The first time below newest_ ends the ascending order bisection needs: after 1000 and 2000,
    // adding 1500 leaves the slots as 1000, 2000, 1500. The loop covers the samples held before
    // this one, since count_ is not raised yet; the new one joins the index just below.
    if (count_ > 0 && time < newest_ && !indexed_) {
      index_.reserve(count_ * 2);
      for (std::size_t i = 0; i < count_; ++i) index_.emplace(*at(i).timestampMs, &at(i));
      indexed_ = true;
    }
    if (indexed_) index_.emplace(time, &placed);
    // Kept up with the index in use as well, since find answers from newest_ before it looks at
    // the index.
    if (count_ == 0 || time > newest_) {
      newest_ = time;
      newest_sample_ = &placed;
    }
    ++count_;
    return placed;
  }

  // Visits in order of arrival, which is not order of time once a sample came late; a caller that
  // needs time order has to sort.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t i = 0; i < count_; ++i) visit(blocks_[i / kBlock][i % kBlock]);
  }
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kBlock = 256;
  NmeaTimeSample& at(std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }

  std::vector<std::unique_ptr<NmeaTimeSample[]>> blocks_;
  std::size_t count_ = 0;
  std::int64_t newest_ = 0;
  NmeaTimeSample* newest_sample_ = nullptr;
  bool indexed_ = false;
  std::unordered_map<std::int64_t, NmeaTimeSample*> index_;
};

// Samples before the log names its date wait under "pending:" keys in the import state; once dated
// they, and every later sample, are held by their Unix milliseconds, so the common sentence finds its
// sample without building a key text.
class NmeaAssembler {
 public:
  NmeaAssembler() : rolling_(new_nmea_time_sample(kRollingKey, std::nullopt, "")) {}

  void add(const NmeaSentenceUpdate& u) {
    // A ZDA that has a date but no time takes effect only here, since the code below reads the
    // date together with a time of day.
    if (u.values.sentenceType == "ZDA") {
      if (u.timeOfDayMs) state_.lastTimeOfDay = u.timeOfDayMs;
      if (u.date) {
        state_.date = u.date;
        date_pending_samples();
      }
    }
    NmeaTimeSample* sample = nullptr;
    if (!u.timeOfDayMs) {
      // An untimed sentence such as VTG joins the last timed fix, if there is one. A fix sentence
      // without a time gets no sample, so its position is not put into the previous fix.
      if (!u.fixSentence) sample = current_;
    } else {
      const std::int64_t t = *u.timeOfDayMs;
      std::optional<std::int64_t> time;
      if (u.date) {
        state_.date = u.date;
        state_.lastTimeOfDay = t;
        date_pending_samples();
        time = nmea_unix_ms(*state_.date, t);
      } else if (state_.date) {
        // A step back by more than kNmeaClockRolloverMs counts as passing midnight and moves the
        // date on one day; a smaller one is a late sentence of the same day. This must run before
        // lastTimeOfDay is overwritten.
        if (state_.lastTimeOfDay && t + kNmeaClockRolloverMs < *state_.lastTimeOfDay) {
          state_.date = next_nmea_date(*state_.date);
        }
        state_.lastTimeOfDay = t;
        time = nmea_unix_ms(*state_.date, t);
      }
      if (time) {
        sample = &dated_sample(*time);
      } else if (!state_.date) {
        sample = &pending_sample(t);
      }
      // A timed ZDA fills the sample of its own time but does not become current, so untimed
      // sentences after it still go to the last fix.
      if (u.fixSentence && sample) current_ = sample;
    }

    // Values without a sample are not lost: they pass through a scratch sample into rolling_ and
    // so can reach the next sample created.
    if (!sample) {
      NmeaTimeSample scratch = new_nmea_time_sample(kRollingCaptureKey, std::nullopt, "");
      offer_nmea_sentence_values(scratch, u.values);
      merge_nmea_motion_channels(rolling_, scratch);
      return;
    }
    // The sample comes first, because the merge into rolling_ reads the channels from the sample
    // and not from the sentence.
    offer_nmea_sentence_values(*sample, u.values);
    merge_nmea_motion_channels(rolling_, *sample);
  }

  // To be called after the last add. Samples that still have no timestamp stay in state_.epochs
  // and are missing from the result, which lives only as long as the assembler.
  const NmeaDatedSamples& finish() {
    date_pending_samples();
    return dated_;
  }

 private:
  // A new sample starts with the rolling values and their priorities.
  NmeaTimeSample& dated_sample(std::int64_t time) {
    // The lookup has to come first, since insert does not check for a time already held and would
    // add a second sample for it.
    if (NmeaTimeSample* held = dated_.find(time)) return *held;
    NmeaTimeSample& added = dated_.insert(time, NmeaTimeSample{});
    merge_nmea_time_sample(added, rolling_);
    return added;
  }

  NmeaTimeSample& pending_sample(std::int64_t time_of_day) {
    const std::string text = nmea_time_of_day_text(time_of_day);
    std::string key = std::string(kNmeaPendingKeyPrefix) + text;
    // Sentences with the same time of day share one key and so one sample; only a newly made one
    // is seeded from rolling_.
    auto [it, inserted] = state_.epochs.try_emplace(key);
    if (inserted) {
      it->second = new_nmea_time_sample(key, std::nullopt, text);
      merge_nmea_time_sample(it->second, rolling_);
    }
    has_pending_ = true;
    return it->second;
  }

  // Only samples from before the first date wait for one, so this runs once in an ordinary log.
  void date_pending_samples() {
    if (!has_pending_) return;
    // A key that is not empty marks a sample still in state_.epochs, as the key is cleared when a
    // sample moves to dated_. current_ must be tested before the assignment and the erasures
    // below, which can end the life of what it points to.
    const bool current_pending = current_ && !current_->key.empty();
    state_.currentKey = current_pending ? current_->key : std::string();
    assign_nmea_epoch_dates(state_);
    for (auto it = state_.epochs.begin(); it != state_.epochs.end();) {
      if (!it->second.timestampMs) {
        ++it;
        continue;
      }
      const std::int64_t time = *it->second.timestampMs;
      NmeaTimeSample* held = dated_.find(time);
      // Two samples can end at the same time, for instance when a dated sentence already created
      // it; the waiting one is then merged into the held one, keeping times unique.
      if (held) {
        merge_nmea_time_sample(*held, it->second);
      } else {
        held = &dated_.insert(time, std::move(it->second));
        held->key.clear();
      }
      // Points current_ at the new home before erase destroys the old entry. The map key is still
      // readable here, because only the sample was moved out.
      if (current_pending && state_.currentKey == it->first) current_ = held;
      it = state_.epochs.erase(it);
    }
    if (current_pending && state_.currentKey.starts_with(kNmeaPendingKeyPrefix)) {
      current_ = &state_.epochs.at(state_.currentKey);
    }
    // Once all are dated the flag drops, and later calls return at the first test.
    has_pending_ = !state_.epochs.empty();
    if (!state_.date) has_pending_ = true;
  }

  NmeaImportState state_;
  NmeaDatedSamples dated_;
  NmeaTimeSample* current_ = nullptr;  // the sample of the last fix sentence with a time
  bool has_pending_ = false;
  // Latest channel values seen so far, the seed of new samples; it is never itself a row.
  NmeaTimeSample rolling_;
};

// Lines end at LF (a CR before it belongs to the ending); a final line without LF counts.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a line ended by LF loses its CR, so "A\r\nB\r" gives "A" and "B\r". A closing LF adds
    // no empty line after it.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    start = next;
  }
}

// Heading is "unknown" because HDT (true) and HDG (magnetic) sentences fill the same slots.
json::Value nmea_bearing_metadata() {
  const std::vector<BearingSourceValue> entries = {
      {"cog", "true", std::nullopt},         {"heading", "unknown", std::nullopt},
      {"heading_deg", "unknown", std::nullopt}, {"twd", "true", std::nullopt},
      {"twd_mag", "magnetic", std::nullopt},
  };
  return build_bearing_source_metadata_value(entries);
}

}  // namespace

// 45,296,789 ms gives "123456.789". For the leap second, 86,400,000 ms, hours are held at 23 and
// minutes at 59, which leaves 60,000 ms and gives "235960".
std::string nmea_time_of_day_text(std::int64_t time_of_day_ms) {
  // A leap second (23:59:60) keeps its own text so that it reads back to the same time.
  const std::int64_t hours = std::min<std::int64_t>(time_of_day_ms / kMsPerHour, 23);
  std::int64_t rest = time_of_day_ms - hours * kMsPerHour;
  const std::int64_t minutes = std::min<std::int64_t>(rest / kMsPerMinute, 59);
  rest -= minutes * kMsPerMinute;
  char buffer[32];
  const int seconds = static_cast<int>(rest / 1000);
  const int millis = static_cast<int>(rest % 1000);
  if (millis == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", static_cast<int>(hours), static_cast<int>(minutes), seconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d.%03d", static_cast<int>(hours), static_cast<int>(minutes),
                  seconds, millis);
  }
  return buffer;
}

Result<CanonicalImportRecord> parse_nmea(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                         std::optional<json::Value> metadata_patch) {
  if (bytes.empty()) return fail(std::string(kNmeaEmptyBytesMessage));
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Valid UTF-8 is read in place; only a file with invalid sequences is copied to repair them.
  std::string repaired;
  std::string_view text = raw;
  if (!bw::validate_utf8(raw).ok()) {
    repaired = bw::decode_utf8_lossy(raw);
    text = repaired;
  }

  NmeaCounters counters;
  NmeaAssembler assembler;
  // Reused between lines. The decoder resets it only for a supported sentence, so for the other
  // kinds it may still hold an earlier sentence and must not be read.
  NmeaSentenceUpdate update;
  for_each_line(text, [&](std::string_view line) {
    saturating_bump(counters.lines);
    switch (decode_nmea_line_into(line, update)) {
      case NmeaLineKind::blank: saturating_bump(counters.blankLines); break;
      case NmeaLineKind::malformed: saturating_bump(counters.malformedLines); break;
      case NmeaLineKind::invalid_checksum: saturating_bump(counters.invalidChecksum); break;
      case NmeaLineKind::unsupported: saturating_bump(counters.unsupportedSentences); break;
      case NmeaLineKind::sentence:
        saturating_bump(counters.parsedSentences);
        assembler.add(update);
        break;
    }
  });
  // Swapping gives the memory back, which clear() need not do. `text` may have viewed this copy,
  // so it must not be read from here on.
  std::string().swap(repaired);

  const NmeaDatedSamples& samples = assembler.finish();
  std::vector<std::pair<std::int64_t, const NmeaTimeSample*>> order;
  order.reserve(samples.size());
  samples.for_each([&](const NmeaTimeSample& sample) {
    // This filter is what lets the column loop dereference nmea_epoch_fix_row without a test.
    if (nmea_epoch_has_fix_row(sample)) order.emplace_back(*sample.timestampMs, &sample);
  });
  if (order.empty()) {
    return fail("NMEA has no valid rows: parsed sentences=" + std::to_string(counters.parsedSentences) +
                ", invalid checksums=" + std::to_string(counters.invalidChecksum) +
                ", malformed lines=" + std::to_string(counters.malformedLines) + ".");
  }
  // Times are unique among the dated samples, so an unstable sort still gives one fixed order.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::size_t n = order.size();
  std::vector<double> ts(n), lat(n), lon(n);
  std::array<std::vector<float>, kNmeaMotionChannelCount> channels;
  // Filled with the absent value first, so a row that lacks a channel keeps that mark and not a
  // zero.
  for (auto& channel : channels) channel.assign(n, absent_f32());
  for (std::size_t i = 0; i < n; ++i) {
    const NmeaFixRow row = *nmea_epoch_fix_row(*order[i].second);
    // Milliseconds up to the year 2100 are about 4.1e12, far below 2^53, so the double holds them
    // exactly.
    ts[i] = static_cast<double>(row.time);
    lat[i] = row.latitude;
    lon[i] = row.longitude;
    for (std::size_t c = 0; c < kNmeaMotionChannelCount; ++c) {
      if (row.channels[c]) channels[c][i] = static_cast<float>(*row.channels[c]);
    }
  }
  std::vector<std::pair<std::int64_t, const NmeaTimeSample*>>().swap(order);

  CanonicalImportRecord record;
  for (std::size_t c = 0; c < kNmeaMotionChannelCount; ++c) {
    add_float32_value_column(std::string(kNmeaChannelNames[kNmeaFirstMotionSlot + c]), std::move(channels[c]),
                             record.schemaColumns, record.valueColumns);
  }
  json::Object meta;
  meta.insert("fileSource", "NMEA");
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  // The rows are sorted and there is at least one, so front and back are the earliest and latest
  // times.
  meta.insert("firstTs", static_cast<std::int64_t>(ts.front()));
  meta.insert("lastTs", static_cast<std::int64_t>(ts.back()));
  meta.insert("firstLat", lat.front());
  meta.insert("firstLon", lon.front());
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isNmea", true);
  meta.insert("sourceFormat", "nmea");
  meta.insert("importProviderId", "nmea");
  meta.insert("bearingSourceMetadata", nmea_bearing_metadata());
  record.meta = merge_json_object(json::Value(std::move(meta)), metadata_patch ? std::move(*metadata_patch) : json::Value());

  json::Object diagnostics;
  diagnostics.insert("sourceFormat", "nmea");
  diagnostics.insert("lines", static_cast<std::uint64_t>(counters.lines));
  diagnostics.insert("blankLines", static_cast<std::uint64_t>(counters.blankLines));
  diagnostics.insert("invalidChecksum", static_cast<std::uint64_t>(counters.invalidChecksum));
  diagnostics.insert("malformedLines", static_cast<std::uint64_t>(counters.malformedLines));
  diagnostics.insert("unsupportedSentences", static_cast<std::uint64_t>(counters.unsupportedSentences));
  diagnostics.insert("parsedSentences", static_cast<std::uint64_t>(counters.parsedSentences));
  diagnostics.insert("rows", static_cast<std::uint64_t>(n));
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(record.valueColumns.size()));
  record.diagnostics = json::Value(std::move(diagnostics));

  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

}  // namespace bw::core
