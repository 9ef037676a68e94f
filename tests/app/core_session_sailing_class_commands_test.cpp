// The sailing class commands answer without a session: the registry text, and resolved rows or the
// host error "invalid_json".
#include <gtest/gtest.h>

#include "app/core_session/sailing_class_commands.h"
#include "app/lib/startup.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

// The handler is called straight from its table entry, with no shell in between, so the reply is
// what the handler itself returned. The arguments are moved into the call.
Reply run(App& app, const CommandTable& table, std::string_view name, json::Value args) {
  const CommandEntry* entry = table.find(name);
  EXPECT_NE(entry, nullptr) << name;
  return entry->handler(app, make_call(std::string(name), std::move(args)));
}

TEST(SailingClassCommands, answer_the_registry_and_resolved_rows_without_a_session) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  CommandTable table;
  register_sailing_class_commands(table);
  // The table collects registration errors, so they are checked before the first lookup.
  ASSERT_TRUE(table.registration_errors().empty());
  App& app = (*runtime)->app;

  const Reply registry = run(app, table, "core_session_sailing_class_registry", json::Value(json::Object{}));
  ASSERT_EQ(registry.form(), Reply::Form::json);
  // The reply text is a JSON string that holds the registry document. One parse unwraps it, and
  // the prefix is then compared as raw text, which also fixes member order and spacing.
  auto outer = json::parse(registry.text());
  ASSERT_TRUE(outer.ok() && outer->is_string());
  EXPECT_TRUE(outer->as_string().starts_with(R"({"contractName":"BrightwakeSailingClassRegistry","contractVersion":1,)"));

  const std::string request =
      R"({"contractName":"BrightwakeSailingClassResolveBatchRequest","contractVersion":1,"rows":[["r1","J/70"]]})";
  // The request travels as text inside `requestJson`. Row "r1" asks for "J/70", and the answer
  // must give the id without the slash, "J70".
  const Reply resolved = run(app, table, "core_session_resolve_sailing_classes",
                             json::Value(json::make_object({{"requestJson", json::Value(request)}})));
  ASSERT_EQ(resolved.form(), Reply::Form::json);
  auto answer = json::parse(resolved.text());
  ASSERT_TRUE(answer.ok() && answer->is_string());
  EXPECT_NE(answer->as_string().find(R"("canonicalClassId":"J70")"), std::string::npos);

  // This text is valid JSON, yet a missing member also counts as `invalid_json`. Column 11 is the
  // closing brace of the 11 characters, where the object ends without the member.
  const Reply refused = run(app, table, "core_session_resolve_sailing_classes",
                            json::Value(json::make_object({{"requestJson", json::Value("{\"rows\":[]}")}})));
  ASSERT_EQ(refused.form(), Reply::Form::error_contract);
  EXPECT_EQ(refused.text(),
            R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,"operation":"resolveSailingClasses",)"
            R"("code":"invalid_json","detail":"Sailing class resolve request is invalid: missing field `contractName` at line 1 column 11",)"
            R"("diagnostics":[]})");

  // With no `requestJson` argument the reply is plain error text, not the error contract.
  const Reply missing = run(app, table, "core_session_resolve_sailing_classes", json::Value(json::Object{}));
  EXPECT_EQ(missing.form(), Reply::Form::error_text);
}

}  // namespace
}  // namespace bw::app
