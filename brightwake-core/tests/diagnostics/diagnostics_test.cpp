// Core diagnostics: the one-entry failures and their JSON form.
#include "brightwake/core/diagnostics/diagnostics.h"

#include "brightwake/json/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw::core {
namespace {

// Builds a one-entry error list with each of the three builders and checks its exact compact JSON,
// then reads that text back and expects an equal value.
TEST(CoreDiagnostics, builders_write_one_error_entry) {
  struct Case {
    CoreError error;
    std::string json;
  };
  // The message is assembled at run time, so it is moved into the owning builder; the string must
  // not be used after the table is built.
  std::string formatted = "Open-log count " + std::to_string(70000) + " exceeds the supported session handle range";
  const std::vector<Case> cases = {
      {boxed_core_error("session_decode_failed", "Snapshot is unreadable"),
       R"([{"level":"error","code":"session_decode_failed","message":"Snapshot is unreadable","queryId":null}])"},
      {boxed_core_error_owned("session_handle_overflow", std::move(formatted)),
       R"([{"level":"error","code":"session_handle_overflow","message":"Open-log count 70000 exceeds the supported session handle range","queryId":null}])"},
      {{core_error_with_detail("row_invalid", "Row is invalid", "row-3")},
       R"([{"level":"error","code":"row_invalid","message":"Row is invalid","queryId":"row-3"}])"},
  };
  for (const auto& c : cases) {
    // Exactly one entry is required before the text is compared.
    ASSERT_EQ(c.error.size(), 1u);
    EXPECT_EQ(json::write_contract_compact(c.error), c.json);
    // Reading the expected text, not the written one, shows that the reader accepts this form on
    // its own, null queryId included.
    auto back = json::read_contract_from_text<CoreError>(c.json);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.error);
  }
}

}  // namespace
}  // namespace bw::core
