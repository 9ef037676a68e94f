// Result and Status: values, errors and passing a failure on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brightwake/foundation/result.h"

namespace bw {
namespace {

// Exercises Result and Status through three small helpers: one makes a failure, one passes it on
// from a loop, and one hands it to a Result of another type. The tests then read both sides of
// each, and check that reading the wrong side ends the process.
Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit");
  return c - '0';
}

Status check_digits(std::string_view s) {
  for (char c : s) BW_TRY_STATUS(parse_digit(c));
  return {};
}

// The view must not be empty: at(0) throws on an empty one instead of returning a failure.
Result<std::string> first_digit_name(std::string_view s) {
  auto d = parse_digit(s.at(0));
  if (!d) return d.failure();
  return std::to_string(*d);
}

TEST(Result, carries_a_value_or_an_error_across_calls) {
  EXPECT_EQ(parse_digit('7').value(), 7);
  EXPECT_EQ(parse_digit('x').error(), "not a digit");
  EXPECT_EQ(parse_digit('x').value_or(-1), -1);
  EXPECT_TRUE(check_digits("123").ok());
  EXPECT_EQ(check_digits("12a").error(), "not a digit");
  EXPECT_EQ(*first_digit_name("4"), "4");
  EXPECT_EQ(first_digit_name("q").error(), "not a digit");

  // A unique_ptr cannot be copied, so this compiles only if value() on an rvalue gives up
  // ownership.
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 5);
}

TEST(Result, reading_the_wrong_side_stops_with_a_message_in_every_build) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)parse_digit('x').value(), "value\\(\\) of a failed Result: not a digit");
  EXPECT_DEATH((void)*parse_digit('x'), "value\\(\\) of a failed Result: not a digit");
  EXPECT_DEATH((void)parse_digit('7').error(), "error\\(\\) of a successful Result");
  EXPECT_DEATH((void)check_digits("1").error(), "error\\(\\) of a successful Status");
}

}  // namespace
}  // namespace bw
