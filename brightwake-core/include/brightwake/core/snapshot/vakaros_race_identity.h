// The race of a Vakaros race event that a downloaded log belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include "brightwake/json/record.h"

namespace bw::core {

// `VakarosRaceIdentity`: carried unchanged; no native code gives its members a meaning.
struct VakarosRaceIdentity {
  std::string event_id;
  std::string event_date;
  std::string division;
  std::int32_t race_number = 0;
  std::int32_t start_number = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const VakarosRaceIdentity& other) const = default;
};

}  // namespace bw::core

namespace bw::json {

// The `vakarosRaceIdentity` member of log metadata. The page writes null race or start numbers for
// races that the service gives none; such an identity reads as no identity instead of failing the
// whole metadata (a missing key is still refused).
struct VakarosRaceIdentityOrNone {};

template <>
struct Codec<VakarosRaceIdentityOrNone> {
  using Stored = std::optional<core::VakarosRaceIdentity>;
  static bool read_text(Stored& out, TextReader& r);
  static bool read_value(Stored& out, Value&& v, std::string& error);
  static void write_text(const Stored& v, TextWriter& w) { Codec<Stored>::write_text(v, w); }
  static Value to_value(const Stored& v) { return Codec<Stored>::to_value(v); }
};

}  // namespace bw::json
