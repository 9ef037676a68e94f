// NMEA 0183 epoch records: slot updates by sentence priority, merging, dating and position rows.
#include "brightwake/core/imports/nmea/nmea_epochs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/imports/nmea/nmea_fields.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/text/ascii.h"

namespace bw::core {

namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// Saturating at the 64-bit limits: a year far out dates its samples at the end of the range.
std::optional<std::int64_t> day_start_ms(const NmeaDate& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  const std::int64_t days =
      days_from_civil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  std::int64_t out = 0;
  if (__builtin_mul_overflow(days, kMsPerDay, &out)) {
    return days > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// Sentence types that rank any value.
constexpr std::string_view kRankedSentenceTypes[] = {"rmc", "gga", "gll", "vtg", "hdt", "hdg", "mwd", "mwv"};

// The three letters of a sentence type in lower case as one number; 0 for any other length, which no
// ranked type has.
std::uint32_t nmea_type_code(std::string_view type) {
  if (type.size() != 3) return 0;
  std::uint32_t code = 0;
  for (char c : type) code = code << 8 | static_cast<unsigned char>(ascii_lower_char(c));
  return code;
}

struct SlotPriorities {
  std::uint32_t code = 0;
  std::array<std::int32_t, kNmeaSlotCount> priorities{};
};

// The priority table by type and slot, so a sentence's priorities are found without comparing names.
const std::array<std::int32_t, kNmeaSlotCount>& nmea_slot_priorities(std::string_view sentence_type) {
  static const std::vector<SlotPriorities> table = [] {
    std::vector<SlotPriorities> rows;
    for (std::string_view type : kRankedSentenceTypes) {
      SlotPriorities row{nmea_type_code(type), {}};
      for (std::size_t i = 0; i < kNmeaSlotCount; ++i) row.priorities[i] = nmea_sentence_priority(kNmeaChannelNames[i], type);
      rows.push_back(row);
    }
    return rows;
  }();
  static const std::array<std::int32_t, kNmeaSlotCount> kUnranked{};
  const std::uint32_t code = nmea_type_code(sentence_type);
  for (const SlotPriorities& row : table) {
    if (row.code == code) return row.priorities;
  }
  return kUnranked;
}

}  // namespace

std::optional<std::int64_t> nmea_unix_ms(const NmeaDate& date, std::int64_t time_of_day_ms) {
  const std::optional<std::int64_t> day_start = day_start_ms(date);
  if (!day_start) return std::nullopt;
  return saturating_add(*day_start, time_of_day_ms);
}

NmeaDate next_nmea_date(const NmeaDate& date) {
  if (!day_start_ms(date)) return date;
  const std::int64_t days =
      days_from_civil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  const CivilDate next = civil_date_from_days(days + 1);
  return NmeaDate{next.year, next.month, next.day};
}

NmeaTimeSample new_nmea_time_sample(std::string_view key, std::optional<std::int64_t> time,
                                    std::string_view time_text) {
  NmeaTimeSample epoch;
  epoch.timestampMs = time;
  epoch.key = std::string(key);
  epoch.timeText = std::string(time_text);
  return epoch;
}

void offer_nmea_sentence_values(NmeaTimeSample& epoch, const NmeaSentenceValues& sentence) {
  const std::array<std::int32_t, kNmeaSlotCount>& priorities = nmea_slot_priorities(sentence.sentenceType);
  for (std::size_t i = 0; i < kNmeaSlotCount; ++i) {
    if (sentence.values[i]) offer_nmea_slot(epoch.slots[i], *sentence.values[i], priorities[i]);
  }
}

void merge_nmea_motion_channels(NmeaTimeSample& target, const NmeaTimeSample& source) {
  for (std::size_t i = kNmeaFirstMotionSlot; i < kNmeaSlotCount; ++i) {
    const NmeaSampleSlot& slot = source.slots[i];
    if (slot.present) offer_nmea_slot(target.slots[i], slot.value, slot.priority);
  }
}

std::string nmea_dated_key(std::int64_t unix_ms) {
  return std::string(kNmeaDatedKeyPrefix) + std::to_string(unix_ms);
}

std::vector<std::string> pending_nmea_row_keys(const std::unordered_map<std::string, NmeaTimeSample>& epochs) {
  std::vector<std::string> keys;
  for (const auto& [key, epoch] : epochs) {
    if (key.starts_with(kNmeaPendingKeyPrefix)) keys.push_back(key);
  }
  return keys;
}

void assign_nmea_epoch_dates(NmeaImportState& state) {
  if (!state.date) return;
  const std::optional<std::int64_t> day_start = day_start_ms(*state.date);
  if (!day_start) return;
  std::vector<std::string> keys = pending_nmea_row_keys(state.epochs);
  // A fixed order makes merges of epochs that meet under one key repeatable.
  std::sort(keys.begin(), keys.end());
  for (const std::string& old_key : keys) {
    auto node = state.epochs.extract(old_key);
    NmeaTimeSample& epoch = node.mapped();
    const std::optional<std::int64_t> time_of_day = parse_nmea_time_of_day_ms(epoch.timeText);
    if (!time_of_day) {
      state.epochs.insert(std::move(node));
      continue;
    }
    // A sample more than twelve hours after the first dated time of day lies before a midnight the
    // log crossed on its way to that date: it takes the day before.
    std::int64_t start = *day_start;
    if (state.lastTimeOfDay && *time_of_day > *state.lastTimeOfDay + kNmeaClockRolloverMs) {
      start = saturating_add(start, -kMsPerDay);
    }
    const std::int64_t time = saturating_add(start, *time_of_day);
    std::string new_key = nmea_dated_key(time);
    epoch.timestampMs = time;
    epoch.key = new_key;
    if (auto held = state.epochs.find(new_key); held != state.epochs.end()) {
      merge_nmea_time_sample(held->second, epoch);
    } else {
      node.key() = new_key;
      state.epochs.insert(std::move(node));
    }
    if (state.currentKey == old_key) state.currentKey = std::move(new_key);
  }
}

bool nmea_epoch_has_fix_row(const NmeaTimeSample& epoch) {
  const NmeaSampleSlot& lat = epoch.slot(NmeaSlot::lat);
  const NmeaSampleSlot& lon = epoch.slot(NmeaSlot::lon);
  if (!epoch.timestampMs || !lat.present || !lon.present) return false;
  // The comparisons are false for NaN, so a value that is not finite never passes.
  if (!(std::fabs(lon.value) <= 180.0) || !(std::fabs(lat.value) <= 90.0)) return false;
  return !(lat.value == 0.0 && lon.value == 0.0);
}

std::optional<NmeaFixRow> nmea_epoch_fix_row(const NmeaTimeSample& epoch) {
  if (!nmea_epoch_has_fix_row(epoch)) return std::nullopt;
  const NmeaSampleSlot& lat = epoch.slot(NmeaSlot::lat);
  const NmeaSampleSlot& lon = epoch.slot(NmeaSlot::lon);
  NmeaFixRow row;
  for (std::size_t i = 0; i < kNmeaMotionChannelCount; ++i) {
    const NmeaSampleSlot& slot = epoch.slots[kNmeaFirstMotionSlot + i];
    if (slot.present && std::isfinite(slot.value)) row.channels[i] = slot.value;
  }
  row.time = *epoch.timestampMs;
  row.latitude = lat.value;
  row.longitude = lon.value;
  return row;
}

}  // namespace bw::core
