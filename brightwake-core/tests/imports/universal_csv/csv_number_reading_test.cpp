// Number cells: the exact short-decimal reading gives what the general reader gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "brightwake/core/imports/universal_csv/csv_field.h"

namespace bw::core {
namespace {

// The general reading: "," as the point, one leading "+" dropped, the whole text a finite number.
std::optional<double> general_reading(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(first, last, value);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

TEST(CsvNumberReading, short_decimals_read_to_the_same_double_as_the_general_reader) {
  const std::string alphabet = "0123456789012345678901234567890123456789.,-+";
  std::mt19937 random(17);
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    const int length = static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) text.push_back(alphabet[random() % alphabet.size()]);
    const auto expected = general_reading(text);
    const auto read = parse_csv_number(text);
    ASSERT_EQ(read.has_value(), expected.has_value()) << text;
    if (!read) continue;
    // Bit for bit, so that -0 and 0 are told apart too.
    ASSERT_EQ(std::signbit(*read), std::signbit(*expected)) << text;
    ASSERT_EQ(*read, *expected) << text;
  }
}

}  // namespace
}  // namespace bw::core
