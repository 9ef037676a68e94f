// Helpers shared by the core tests: JSON values and diagnostic codes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"

namespace bw::core::test {

// The parsed value; text that does not parse fails the test and gives null.
inline json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

// The member as a number; NaN when it is absent or not a number.
inline double number_at(const json::Value& object, std::string_view key) {
  double d = NAN;
  if (const json::Value* v = object.find(key)) v->to_double(d);
  return d;
}

// The codes of the diagnostics, in order.
inline std::vector<std::string> diagnostic_codes(const CoreError& error) {
  std::vector<std::string> out;
  for (const SessionDiagnostic& d : error) out.push_back(d.code);
  return out;
}

}  // namespace bw::core::test
