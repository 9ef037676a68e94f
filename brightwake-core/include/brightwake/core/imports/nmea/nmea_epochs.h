// The epochs of an NMEA 0183 log: one record per moment gathering the values of every sentence that
// describes it, the slot rule by which sentence priorities decide between values, and the dating of
// epochs that arrived before the log named its date.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/imports/column_ops.h"

namespace bw::core {

// Value channel names in slot order (the order of NmeaSlot).
inline constexpr std::array<std::string_view, kNmeaSlotCount> kNmeaChannelNames = {
    "lat", "lon", "sog", "cog", "heading", "heading_deg", "twd", "twd_mag", "tws_kn", "awa", "aws_kn"};
// The motion and wind channels follow the two position slots.
inline constexpr std::size_t kNmeaFirstMotionSlot = static_cast<std::size_t>(NmeaSlot::sog);
inline constexpr std::size_t kNmeaMotionChannelCount = kNmeaSlotCount - kNmeaFirstMotionSlot;

// Key prefixes: a dated epoch is held under "ts:<unix ms>", one still waiting for its date under
// "pending:<time of day>".
inline constexpr std::string_view kNmeaDatedKeyPrefix = "ts:";
inline constexpr std::string_view kNmeaPendingKeyPrefix = "pending:";

// The values one decoded sentence offers, by channel; the type as the reader passes it (any case).
struct NmeaSentenceValues {
  std::string sentenceType;
  // Each slot starts empty; the array is not zero-filled, which every decoded line would pay for.
  std::array<std::optional<double>, kNmeaSlotCount> values;
};

// A clock that goes back by more than this has passed midnight.
inline constexpr std::int64_t kNmeaClockRolloverMs = 43'200'000;

struct NmeaDate {
  std::int64_t year = 1970;
  std::int64_t month = 1;
  std::int64_t day = 1;
};

// What dating touches of the reader's state.
struct NmeaImportState {
  std::optional<NmeaDate> date;
  // Milliseconds since midnight of the last dated sentence: the reference of the twelve-hour rule.
  std::optional<std::int64_t> lastTimeOfDay;
  std::unordered_map<std::string, NmeaTimeSample> epochs;
  std::string currentKey;  // key of the epoch being filled
};

// A position row of one epoch: the nine motion and wind channels, then time and position.
struct NmeaFixRow {
  std::array<std::optional<double>, kNmeaMotionChannelCount> channels{};
  std::int64_t time = 0;
  double latitude = 0.0;
  double longitude = 0.0;
};

NmeaTimeSample new_nmea_time_sample(std::string_view key, std::optional<std::int64_t> time,
                                    std::string_view time_text);
void offer_nmea_sentence_values(NmeaTimeSample& epoch, const NmeaSentenceValues& sentence);
// Carries the nine motion and wind channels of `source` into `target`; position, time and key stay.
void merge_nmea_motion_channels(NmeaTimeSample& target, const NmeaTimeSample& source);

// "ts:" and the Unix milliseconds in decimal.
std::string nmea_dated_key(std::int64_t unix_ms);
// Copies of the keys that begin with "pending:", in no particular order.
std::vector<std::string> pending_nmea_row_keys(const std::unordered_map<std::string, NmeaTimeSample>& epochs);
// Unix milliseconds of a time of day on a date; none for a date outside the calendar.
std::optional<std::int64_t> nmea_unix_ms(const NmeaDate& date, std::int64_t time_of_day_ms);
NmeaDate next_nmea_date(const NmeaDate& date);

// Dates the pending epochs with the state's date and files them under their "ts:" keys, merged into an
// epoch already held there. A pending epoch more than twelve hours after the state's last time of day
// (the first dated one: only epochs before the first date wait) lies before a midnight the log
// crossed, so it takes the day before; the others take the date. Epochs already dated keep their
// time: a log that crossed midnight has changed its date since they were dated.
void assign_nmea_epoch_dates(NmeaImportState& state);

// A row when the epoch has a time and a position within bounds that is not exactly (0, 0).
std::optional<NmeaFixRow> nmea_epoch_fix_row(const NmeaTimeSample& epoch);
// Whether `nmea_epoch_fix_row` gives a row, without building it.
bool nmea_epoch_has_fix_row(const NmeaTimeSample& epoch);

}  // namespace bw::core
