// Binding manifest: member order and content over the built-in registry, and its refusals.
#include "brightwake/host/registry/binding_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/embedded/host_documents.h"
#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

// Compares the manifest as text first, because member order is part of what is tested and a parsed
// comparison could hide a change in it. Counts and the last operation are then checked on the
// parsed value.
TEST(BindingManifest, answers_the_host_contracts_and_the_registry_operations) {
  auto manifest = binding_manifest();
  ASSERT_TRUE(manifest.ok()) << manifest.error().detail;
  const std::string& text = *manifest;
  EXPECT_TRUE(text.starts_with(
      R"({"contractName":"BrightwakeCoreHostSessionBinding","contractVersion":38,"sessionInfoContract":"BrightwakeCoreSessionInfo",)"))
      << text.substr(0, 200);
  // The fingerprint is taken from the registry loaded here and spliced into the expected text. A
  // new registry document therefore does not need the hash copied into this test.
  auto registry = load_core_operation_registry();
  ASSERT_TRUE(registry.ok());
  EXPECT_NE(text.find(R"("trackWindowFeatureSettingsContract":"BrightwakeTrackWindowFeatureSettings","handleScope":"session_instance","transport":"binary_log_batches_json_control","operationRegistryContract":"BrightwakeCoreOperationRegistry","operationRegistryContractVersion":1,"operationRegistryFingerprint":")" +
                      registry->fingerprint + R"(","operations":[{"id":"video.build-window",)"),
            std::string::npos);
  // Descriptors keep declaration order, absent values as null, empty maps as {}.
  EXPECT_NE(text.find(R"({"id":"registry.manifest","methodName":"manifestJson","callShape":"static-no-arguments","requestContract":null,"requestContractVersion":null,"responseContract":"BrightwakeCoreHostSessionBinding","responseContractVersion":38,"transport":{"request":"none","response":"json"},"supportedBindings":["javascript","wasm","desktop","mobile"],"bindingMethods":{"desktop":"core_session_host_manifest_json","javascript":"manifestJson","mobile":"brightwake_mobile_binding_manifest_json","wasm":"core_session_host_manifest_json"},"bindingClientMethods":{},"bindingAliases":{},"optionalBindings":[],"version":1,"lifecycle":"active","deprecation":null})"),
            std::string::npos);
  // The closing brackets show that operations is the last member of the manifest.
  EXPECT_TRUE(text.ends_with(R"("lifecycle":"active","deprecation":null}]})"));

  auto value = json::parse(text);
  ASSERT_TRUE(value.ok());
  // These totals move when a manifest member or a registry operation is added or removed, so they
  // have to be updated together with such a change.
  EXPECT_EQ(value->as_object().size(), 98u);
  const auto& operations = value->find("operations")->as_array();
  ASSERT_EQ(operations.size(), 68u);
  // Every operation has the same 16 members, because absent values are written as null or {} and
  // not left out.
  for (const auto& op : operations) EXPECT_EQ(op.as_object().size(), 16u);
  EXPECT_EQ(operations.back().find("id")->as_string(), "live.dirty-air-session");

  // A second call must give identical bytes, so nothing in the manifest may vary from call to
  // call.
  auto again = binding_manifest();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, text);
}

TEST(BindingManifest, refuses_a_registry_that_does_not_load_or_is_stale) {
  std::string drifted(embedded::core_operation_registry_json());
  const std::string scope = "canonical-cross-host-resident-session-and-static-support-operations";
  // The scope text must occur in the document, otherwise find returns npos and replace throws. The
  // stored fingerprint is left as it was, which is what makes the load fail.
  drifted.replace(drifted.find(scope), scope.size(), "another-scope");
  auto failed_load = load_core_operation_registry_text(drifted);
  ASSERT_FALSE(failed_load.ok());
  // Copied out now because failed_load is moved into the case list below.
  const std::string drift_message = failed_load.error();
  EXPECT_TRUE(drift_message.starts_with("Core operation registry fingerprint drifted: expected sha256:"));

  auto stale = load_core_operation_registry();
  ASSERT_TRUE(stale.ok());
  // The name is changed after loading, since the loader itself refuses a document with another
  // binding contract name. This is how the manifest's own check is reached.
  stale->binding_contract_name = "BrightwakeCoreHostSessionBindingV2";

  struct Case {
    const char* name;
    Result<CoreOperationRegistry> loaded;
    std::string detail;
  };
  std::vector<Case> cases;
  cases.push_back({"drifted", std::move(failed_load), drift_message});
  cases.push_back({"stale", std::move(stale), "Core operation registry binding contract is stale"});
  for (auto& c : cases) {
    // A load failure is passed on with its message as the detail, while a registry that did load
    // is still checked before use. Both end as the same kind of host error under bindingManifest.
    auto manifest = binding_manifest_from(c.loaded);
    ASSERT_FALSE(manifest.ok()) << c.name;
    EXPECT_EQ(manifest.error(), host_error("bindingManifest", "session_unavailable", c.detail)) << c.name;
  }
}

}  // namespace
}  // namespace bw::host
