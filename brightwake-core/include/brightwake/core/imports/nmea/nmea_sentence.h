// One line of an NMEA 0183 log: framing, checksum, sentence type and the values of the nine sentence
// types a sailing log uses. Stateless; every line ends in one outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brightwake/core/imports/nmea/nmea_epochs.h"

namespace bw::core {

enum class NmeaLineKind : std::uint8_t { blank, malformed, invalid_checksum, unsupported, sentence };

// What one supported sentence yields; `values.sentenceType` is the upper-case three-letter type.
struct NmeaSentenceUpdate {
  NmeaSentenceValues values;
  std::optional<NmeaDate> date;
  std::optional<std::int64_t> timeOfDayMs;
  bool fixSentence = false;  // RMC, GGA, GLL
};

struct NmeaLineOutcome {
  NmeaLineKind kind = NmeaLineKind::blank;
  NmeaSentenceUpdate update;  // meaningful for `sentence` only
};

NmeaLineOutcome decode_nmea_line(std::string_view line);
// The same, into `update`, which a reader keeps from line to line: a sentence resets its parts one by
// one, and no line pays for building and clearing a whole outcome.
NmeaLineKind decode_nmea_line_into(std::string_view line, NmeaSentenceUpdate& update);

// A finite angle brought into [0, 360).
double normalize_nmea_angle(double degrees);

}  // namespace bw::core
