// The FIT profile as tables: messages, fields, subfields, components and named values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bw::core::fit {

inline constexpr std::string_view kFitProfileVersion = "21.202.0";

struct FitProfileEnumValue {
  std::uint32_t value;
  const char* name;
};

// A run of kEnumValues sorted by value.
struct FitProfileType {
  std::uint32_t first;
  std::uint32_t count;
};

struct FitProfileComponent {
  std::uint8_t target;  // field number in the same message
  std::uint8_t bits;
  bool accumulate;
  double scale;
  double offset;
};

struct FitProfileSubfieldMap {
  std::uint8_t ref_field;
  std::uint32_t ref_value;
};

// Type code: 0 a plain number, 1 a date and time, 2 + n the named type n.
inline constexpr std::uint32_t kFitTypePlain = 0;
inline constexpr std::uint32_t kFitTypeInstant = 1;

struct FitProfileSubfield {
  const char* name;
  const char* units;
  double scale;
  double offset;
  std::uint32_t type;
  std::uint8_t base_type;
  std::uint32_t component_first;
  std::uint32_t component_count;
  std::uint32_t map_first;
  std::uint32_t map_count;
};

struct FitProfileField {
  const char* name;
  const char* units;
  double scale;
  double offset;
  std::uint32_t type;
  std::uint8_t base_type;
  std::uint8_t number;
  bool accumulate;
  std::uint32_t component_first;
  std::uint32_t component_count;
  std::uint32_t subfield_first;
  std::uint32_t subfield_count;
};

// Fields sorted by number.
struct FitProfileMessage {
  std::uint16_t number;
  const char* kind;
  std::uint32_t field_first;
  std::uint32_t field_count;
};

struct FitProfileTables {
  std::span<const FitProfileEnumValue> enum_values;
  std::span<const FitProfileType> types;
  std::span<const FitProfileComponent> components;
  std::span<const FitProfileSubfieldMap> subfield_maps;
  std::span<const FitProfileSubfield> subfields;
  std::span<const FitProfileField> fields;
  std::span<const FitProfileMessage> messages;  // sorted by number
};

const FitProfileTables& fit_profile_tables();

const FitProfileMessage* find_fit_profile_message(std::uint16_t number);
const FitProfileField* find_fit_profile_field(const FitProfileMessage& message, std::uint8_t number);
// Name of a value of a named type; none for plain types and unnamed values.
std::optional<std::string_view> fit_type_value_name(std::uint32_t type, std::uint64_t value);

}  // namespace bw::core::fit
