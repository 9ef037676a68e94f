// The JSON value's member order and number kinds.
#include <gtest/gtest.h>

#include "brightwake/json/value.h"

namespace bw::json {
namespace {

TEST(JsonValue, keeps_members_in_byte_order_and_replaces_on_insert) {
  Object o;
  o.insert("logId", Value(1u));
  o.insert("contractVersion", Value(2u));
  o.insert("Z", Value(true));
  o.insert("contractName", Value("x"));
  o.insert("contractName", Value("y"));
  std::vector<std::string> keys;
  for (const auto& m : o) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "contractName", "contractVersion", "logId"}));
  EXPECT_EQ(o.find("contractName")->as_string(), "y");
}

TEST(JsonValue, distinguishes_number_kinds) {
  EXPECT_EQ(Value(std::int64_t{3}).kind(), Kind::unsigned_integer);
  EXPECT_EQ(Value(std::int64_t{-3}).kind(), Kind::signed_integer);
  EXPECT_EQ(Value(3.0).kind(), Kind::floating);
  EXPECT_FALSE(Value(std::uint64_t{3}) == Value(3.0));
  EXPECT_TRUE(Value(std::numeric_limits<double>::quiet_NaN()).is_null());
}

}  // namespace
}  // namespace bw::json
