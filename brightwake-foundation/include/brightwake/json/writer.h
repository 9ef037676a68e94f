// JSON text writer: compact and indented forms, the exact number text of the contracts.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/json/value.h"

namespace bw::json {

// Compact text, members in the object's (key) order.
void write_compact(const Value& value, std::string& out);
std::string to_compact(const Value& value);
// Indented text (two spaces, "key": value), as the command surface's pretty form.
std::string to_pretty(const Value& value);

// Number text: shortest round-trip digits; plain notation with a fraction for decimal exponents
// -5..15, exponent form otherwise (1e+16, 1.5e-7); -0.0; NaN and infinities as null.
void write_f64(double value, std::string& out);
void write_u64(std::uint64_t value, std::string& out);
void write_i64(std::int64_t value, std::string& out);
// A quoted string with the contracts' escape set.
void write_string(std::string_view text, std::string& out);

}  // namespace bw::json
