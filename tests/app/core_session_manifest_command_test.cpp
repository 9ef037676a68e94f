// The manifest command answers the binding manifest as a JSON string, with or without a session.
#include <gtest/gtest.h>

#include "app/core_session/manifest_command.h"
#include "app/lib/startup.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

TEST(CoreSessionManifestCommand, answers_the_manifest_text_without_a_session) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  CommandTable table;
  register_core_session_manifest_command(table);
  ASSERT_TRUE(table.registration_errors().empty());
  const CommandEntry* entry = table.find("core_session_host_manifest_json");
  ASSERT_NE(entry, nullptr);

  // Arguments are not read: an empty call and one with stray keys answer the same.
  for (const auto& args : {json::Value(json::Object{}), json::Value(json::make_object({{"requestJson", 5}}))}) {
    const Reply reply = entry->handler((*runtime)->app, make_call("core_session_host_manifest_json", args));
    ASSERT_EQ(reply.form(), Reply::Form::json);
    auto outer = json::parse(reply.text());
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(outer->is_string());
    const std::string& manifest = outer->as_string();
    EXPECT_TRUE(manifest.starts_with(R"({"contractName":"BrightwakeCoreHostSessionBinding","contractVersion":38,)"));
    auto document = json::parse(manifest);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document->find("operations")->as_array().size(), 68u);
  }
}

}  // namespace
}  // namespace bw::app
