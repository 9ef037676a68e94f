// One table of cases per record family, each case read twice: from JSON text and from the parsed
// value of the same text. Where both reads succeed they must give equal records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core::testing {

template <class T>
struct ReadCase {
  std::string json;
  // Empty: the text reads. A message with " at line " is compared whole, any other without position.
  std::string text_error;
  // From the parsed value; by default the text's message without its position.
  std::optional<std::string> value_error = std::nullopt;
  // Runs on every record that reads.
  std::function<void(const T&)> check = nullptr;
};

inline std::string without_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

template <class T>
void expect_reads(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.size() > 400 ? c.json.substr(0, 400) + "..." : c.json);
    auto from_text = json::read_contract_from_text<T>(c.json);
    if (c.text_error.empty()) {
      ASSERT_TRUE(from_text.ok()) << from_text.error();
      if (c.check) c.check(from_text.value());
    } else if (!from_text.ok()) {
      if (c.text_error.find(" at line ") != std::string::npos) {
        EXPECT_EQ(from_text.error(), c.text_error);
      } else {
        EXPECT_EQ(without_position(from_text.error()), c.text_error);
      }
    } else {
      ADD_FAILURE() << "text read, expected: " << c.text_error;
    }

    auto parsed = json::parse(c.json);
    if (!parsed.ok()) continue;  // not one JSON value: a text-only case
    auto from_value = json::read_contract_from_value<T>(std::move(parsed).value());
    const std::string value_error = c.value_error.value_or(without_position(c.text_error));
    if (value_error.empty()) {
      ASSERT_TRUE(from_value.ok()) << from_value.error();
      if (c.check) c.check(from_value.value());
      if (from_text.ok()) {
        EXPECT_TRUE(from_text.value() == from_value.value()) << "text and value reads differ";
      }
    } else if (!from_value.ok()) {
      EXPECT_EQ(from_value.error(), value_error);
    } else {
      ADD_FAILURE() << "value read, expected: " << value_error;
    }
  }
}

}  // namespace bw::core::testing
