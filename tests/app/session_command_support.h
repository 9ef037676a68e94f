// Calling session commands in the application tests: the request argument and the host's answer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/shell/reply.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/value.h"

namespace bw::app::testing {

// The session host's answer, which the command carries as a JSON string.
inline json::Value host_answer(const Reply& reply) {
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  auto outer = json::parse(reply.text());
  if (!outer || !outer->is_string()) {
    ADD_FAILURE() << reply.text();
    return {};
  }
  auto inner = json::parse(outer->as_string());
  EXPECT_TRUE(inner.ok()) << outer->as_string();
  return inner ? std::move(inner).value() : json::Value();
}

inline json::Value request(std::string text) { return json::make_object({{"requestJson", std::move(text)}}); }

}  // namespace bw::app::testing
