// Helpers shared by the core tests: JSON values, diagnostic codes and an executor of threads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/executor.h"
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

// Every part on a thread of its own, as a pool of `width` would run them: the parts really run at once.
class ThreadPerPart final : public Executor {
 public:
  explicit ThreadPerPart(std::size_t width = 8) : width_(width) {}
  std::size_t width() const override { return width_; }
  void run_parts(std::size_t count, Part part, const void* work) override {
    if (count == 0) return;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back([=] { part(work, i); });
    part(work, 0);
    for (std::thread& t : threads) t.join();
  }

 private:
  std::size_t width_;
};

// A window built from a fresh session in order and from another on four threads: the two results,
// to be compared by the caller.
template <class MakeSession, class Build>
auto build_in_order_and_in_parts(const MakeSession& make_session, const Build& build) {
  auto in_order = make_session();
  auto in_parts = make_session();
  ThreadPerPart threads(4);
  auto a = build(in_order, sequential_executor());
  auto b = build(in_parts, threads);
  return std::pair(std::move(a), std::move(b));
}

}  // namespace bw::core::test
