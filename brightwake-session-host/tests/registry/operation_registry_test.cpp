// Core operation registry: the built-in document, fingerprint stability, and every load refusal in order.
#include "brightwake/host/registry/operation_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brightwake/embedded/host_documents.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::host {
namespace {

using json::Value;

// Parses a new copy on each call, so a case can edit its document freely.
Value builtin_document() {
  auto value = json::parse(embedded::core_operation_registry_json());
  EXPECT_TRUE(value.ok());
  return std::move(value).value();
}

// Returns a reference into the document. It holds only while the operations array is not resized
// or replaced. The tests address operations by position, so reordering the built-in registry
// changes what their edits hit.
Value& operation(Value& doc, std::size_t index) { return doc.as_object().find("operations")->as_array()[index]; }
// Dereferences the lookup without a check, so the key must exist. Cases that add a member use
// insert instead.
Value& member(Value& object, std::string_view key) { return *object.as_object().find(key); }

// Stores the fingerprint of the document as it now stands (its stated versions already equal the
// derived ones), so a change reaches the checks after the fingerprint.
void refingerprint(Value& doc) {
  // Deserializes without the loader's checks, so it also works on a document whose fingerprint no
  // longer matches. A failed ASSERT leaves only this helper, and the calling test goes on with the
  // old fingerprint.
  auto registry = deserialize_core_operation_registry(json::to_compact(doc));
  ASSERT_TRUE(registry.ok()) << registry.error();
  auto fingerprint = compute_core_operation_registry_fingerprint(*registry);
  ASSERT_TRUE(fingerprint.ok());
  member(doc, "fingerprint") = Value(*fingerprint);
}

TEST(OperationRegistry, builtin_document_loads_with_its_stored_fingerprint) {
  auto registry = load_core_operation_registry();
  ASSERT_TRUE(registry.ok()) << registry.error();
  EXPECT_EQ(registry->operations.size(), 68u);
  EXPECT_EQ(registry->contract_versions.size(), 123u);
  EXPECT_EQ(registry->contract_versions.at("BrightwakeCoreHostSessionBinding"), 38u);
  EXPECT_EQ(registry->operations.front().id, "video.build-window");
  EXPECT_EQ(registry->operations.back().id, "live.dirty-air-session");
  // Recomputing from the loaded registry must give back the stored value, which ties the compute
  // function to the one the loader trusts for its comparison.
  auto computed = compute_core_operation_registry_fingerprint(*registry);
  ASSERT_TRUE(computed.ok());
  EXPECT_EQ(*computed, registry->fingerprint);
  // Seven characters for the "sha256:" prefix and 64 for the hex digits.
  EXPECT_EQ(registry->fingerprint.size(), 7u + 64u);

  std::map<std::string, int> per_binding;
  std::set<std::string> javascript_methods;
  int without_request = 0;
  for (const auto& op : registry->operations) {
    // An operation counts once for each binding it supports, so the totals below add up to far
    // more than the 68 operations.
    for (const auto& binding : op.supported_bindings) ++per_binding[binding];
    // Method names have to be unique only among operations with a JavaScript method; others may
    // repeat one, as a later case confirms.
    if (op.binding_methods.contains("javascript")) {
      EXPECT_TRUE(javascript_methods.insert(op.method_name).second) << op.method_name;
    }
    // Without a request contract there is no version to derive, so both must be absent together.
    if (!op.request_contract) {
      ++without_request;
      EXPECT_FALSE(op.request_contract_version.has_value()) << op.id;
    }
    EXPECT_EQ(op.lifecycle, "active");
    EXPECT_FALSE(op.deprecation.has_value());
  }
  EXPECT_EQ(per_binding, (std::map<std::string, int>{{"javascript", 59}, {"wasm", 66}, {"desktop", 56}, {"mobile", 58}}));
  EXPECT_EQ(without_request, 5);
  // Index 2 is registry.manifest. The fingerprint test relies on this position when it edits an
  // operation that has no request contract.
  const auto& manifest = registry->operations[2];
  EXPECT_EQ(manifest.id, "registry.manifest");
  EXPECT_EQ(manifest.response_contract_version, 38u);
  EXPECT_EQ(manifest.binding_methods.at("desktop"), "core_session_host_manifest_json");
}

TEST(OperationRegistry, fingerprint_ignores_layout_unknown_members_and_stated_versions) {
  using Edit = std::function<void(Value&)>;
  // None of these edits touches the stored fingerprint, so loading at all already shows that the
  // edit does not enter the hash.
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"compact and reordered", [](Value&) {}},
      {"unknown members",
       [](Value& doc) {
         // Unknown members are added at three depths: the document, an operation and its transport
         // object. Ignoring them at the top level alone would not be enough.
         doc.as_object().insert("comment", Value("ignored"));
         operation(doc, 4).as_object().insert("note", Value(json::Array{Value(1)}));
         member(operation(doc, 0), "transport").as_object().insert("extra", Value(true));
       }},
      {"defaults left out",
       [](Value& doc) {
         // Leaving a member out must mean the same as its null or empty default. The response
         // contract version is different: it is filled in again from contractVersions, which gives
         // 38 for this operation.
         auto& op = operation(doc, 2).as_object();  // registry.manifest: no request contract
         for (auto key : {"bindingClientMethods", "bindingAliases", "optionalBindings", "deprecation",
                          "requestContract", "requestContractVersion", "responseContractVersion"}) {
           op.erase(key);
         }
       }},
      {"stated versions replaced",
       [](Value& doc) {
         // Stated versions are replaced by derived ones in each direction: a wrong 7 is corrected,
         // a null is filled in, and the 3 on an operation without a request contract is dropped.
         member(operation(doc, 0), "requestContractVersion") = Value(7);
         member(operation(doc, 0), "responseContractVersion") = Value(nullptr);
         member(operation(doc, 2), "requestContractVersion") = Value(3);
       }},
  };
  const auto builtin = load_core_operation_registry();
  ASSERT_TRUE(builtin.ok());
  for (const auto& [name, edit] : edits) {
    Value doc = builtin_document();
    edit(doc);
    auto registry = load_core_operation_registry_text(json::to_compact(doc));
    ASSERT_TRUE(registry.ok()) << name << ": " << registry.error();
    EXPECT_EQ(registry->fingerprint, builtin->fingerprint) << name;
    // Equal fingerprints alone could hide a wrong version kept in memory, so the full serialized
    // registries are compared as well.
    EXPECT_EQ(json::write_contract_compact(*registry), json::write_contract_compact(*builtin)) << name;
  }
}

// The rows pin both the message and the order of the checks. Most edits leave the stored
// fingerprint stale and still expect the message of a specific check, which shows that those
// checks run before the fingerprint comparison. The first row has two faults and expects the one
// about the version.
TEST(OperationRegistry, refuses_documents_at_the_first_failing_check) {
  struct Case {
    const char* name;
    std::function<void(Value&)> edit;
    // Needed for the rows that should load, since their changed content would otherwise stop at
    // the fingerprint comparison.
    bool refingerprint;
    std::string message;  // empty: loads
  };
  // Insert replaces a member that already exists, so the binding contract row turns 38 into 37
  // instead of adding a second entry. The blank scope row includes U+3000, an ideographic space,
  // so blankness is not limited to ASCII whitespace. A supported binding listed twice is refused
  // because the list no longer matches the method map, which has one entry per binding.
  const std::vector<Case> cases = {
      {"version and no operations",
       [](Value& d) {
         member(d, "contractVersion") = Value(2);
         member(d, "operations") = Value(json::Array{});
       },
       false, "Core operation registry contract name or version is unsupported"},
      {"binding contract name", [](Value& d) { member(d, "bindingContractName") = Value("Other"); }, false,
       "Core operation registry binding contract name is unsupported"},
      {"binding contract version",
       [](Value& d) { member(d, "contractVersions").as_object().insert("BrightwakeCoreHostSessionBinding", Value(37)); },
       false, "Core operation registry binding contract version drifted from the host manifest"},
      {"unversioned response contract",
       [](Value& d) { member(d, "contractVersions").as_object().erase("BrightwakeCoreHostSessionBinding"); }, false,
       "Core operation registry.manifest response contract BrightwakeCoreHostSessionBinding has no version"},
      {"unversioned request contract",
       [](Value& d) { member(operation(d, 0), "requestContract") = Value("Unknown"); }, false,
       "Core operation video.build-window request contract Unknown has no version"},
      {"no bindings", [](Value& d) { member(d, "bindings") = Value(json::Array{}); }, false,
       "Core operation registry must declare bindings and operations"},
      {"zero version",
       [](Value& d) { member(d, "contractVersions").as_object().insert("BrightwakeXyWindowRequest", Value(0)); },
       false, "Core operation registry contract versions are incomplete"},
      {"algorithm", [](Value& d) { member(d, "fingerprintAlgorithm") = Value("sha1"); }, false,
       "Core operation registry fingerprint algorithm is unsupported"},
      {"blank scope", [](Value& d) { member(d, "scope") = Value(" \t\u3000"); }, false,
       "Core operation registry scope is missing"},
      {"duplicate binding",
       [](Value& d) { member(d, "bindings").as_array().push_back(Value("wasm")); }, false,
       "Core operation registry contains duplicate binding IDs"},
      {"blank method name", [](Value& d) { member(operation(d, 0), "methodName") = Value(" "); }, false,
       "Core operation video.build-window has an incomplete descriptor"},
      {"version 0", [](Value& d) { member(operation(d, 1), "version") = Value(0); }, false,
       "Core operation compass.prepare-window has an incomplete descriptor"},
      {"duplicate id", [](Value& d) { member(operation(d, 1), "id") = Value("video.build-window"); }, false,
       "Core operation ID video.build-window is duplicated"},
      {"deprecated without guidance", [](Value& d) { member(operation(d, 0), "lifecycle") = Value("deprecated"); },
       false, "Deprecated Core operation video.build-window is missing deprecation guidance"},
      {"deprecated with empty guidance",
       [](Value& d) {
         // An empty string counts as guidance that is present; only null, as in the row before, is
         // refused.
         member(operation(d, 0), "lifecycle") = Value("deprecated");
         member(operation(d, 0), "deprecation") = Value("");
       },
       true, ""},
      {"unknown lifecycle", [](Value& d) { member(operation(d, 0), "lifecycle") = Value("retired"); }, false,
       "Core operation video.build-window has unsupported lifecycle retired"},
      {"transport kind", [](Value& d) { member(member(operation(d, 0), "transport"), "response") = Value("grpc"); },
       false, "Core operation video.build-window has an unsupported transport shape"},
      {"binding without method",
       [](Value& d) { member(operation(d, 0), "bindingMethods").as_object().erase("wasm"); }, false,
       "Core operation video.build-window binding support and methods do not match"},
      {"repeated supported binding",
       [](Value& d) { member(operation(d, 0), "supportedBindings").as_array().push_back(Value("wasm")); }, false,
       "Core operation video.build-window binding support and methods do not match"},
      {"unknown binding",
       [](Value& d) {
         // The new binding goes into both the supported list and the method map. Changing just one
         // would stop at the earlier check that the two match.
         member(operation(d, 0), "supportedBindings").as_array().push_back(Value("tv"));
         member(operation(d, 0), "bindingMethods").as_object().insert("tv", Value("m"));
       },
       false, "Core operation video.build-window references an unknown binding"},
      {"optional binding unsupported",
       [](Value& d) { member(operation(d, 0), "optionalBindings") = Value(json::Array{Value("mobile")}); }, false,
       "Core operation video.build-window optional bindings are invalid"},
      {"alias of unsupported binding",
       [](Value& d) { member(operation(d, 0), "bindingAliases").as_object().insert("mobile", Value(json::Array{})); },
       false, "Core operation video.build-window aliases reference an unsupported binding"},
      {"blank client method",
       [](Value& d) { member(operation(d, 0), "bindingClientMethods").as_object().insert("wasm", Value(" ")); },
       false, "Core operation video.build-window client method mapping is invalid"},
      {"blank alias",
       [](Value& d) {
         // Uses wasm, which this operation supports. The same edit on mobile would be refused for
         // the unsupported binding before the alias text is looked at.
         member(operation(d, 0), "bindingAliases").as_object().insert("wasm", Value(json::Array{Value("")}));
       },
       false, "Core operation video.build-window contains an empty binding alias"},
      {"blank binding method",
       [](Value& d) { member(operation(d, 0), "bindingMethods").as_object().insert("wasm", Value("")); }, false,
       "Core operation video.build-window has an empty wasm method"},
      {"javascript differs",
       [](Value& d) { member(operation(d, 0), "bindingMethods").as_object().insert("javascript", Value("other")); },
       false, "Core operation video.build-window canonical method does not match JavaScript"},
      {"javascript repeated",
       [](Value& d) {
         // Both the canonical name and the JavaScript method must change. If they differed, the
         // row would end at the mismatch check and not reach the one for duplicates.
         member(operation(d, 1), "methodName") = Value("buildVideoWindowPayloadJson");
         member(operation(d, 1), "bindingMethods").as_object().insert("javascript", Value("buildVideoWindowPayloadJson"));
       },
       false, "JavaScript Core method buildVideoWindowPayloadJson is duplicated"},
      {"same method name without javascript",
       [](Value& d) { member(operation(d, 58), "methodName") = Value("buildVideoWindowPayloadJson"); }, true, ""},
      {"phantom contracts", [](Value& d) { member(d, "operations").as_array().pop_back(); }, false,
       "Core operation registry contains phantom contract versions"},
  };
  for (const auto& c : cases) {
    Value doc = builtin_document();
    c.edit(doc);
    // Has to follow the edit, because it hashes the document as it stands at that moment.
    if (c.refingerprint) refingerprint(doc);
    // The document goes through text again, so each case exercises the same path as a real load,
    // parsing included.
    auto registry = load_core_operation_registry_text(json::to_compact(doc));
    if (c.message.empty()) {
      EXPECT_TRUE(registry.ok()) << c.name << ": " << registry.error();
      continue;
    }
    ASSERT_FALSE(registry.ok()) << c.name;
    EXPECT_EQ(registry.error(), c.message) << c.name;
  }
}

// Obtains the expected hash by refingerprinting the changed document, then puts the old one back.
// The message can thus be compared in full without a hash written into the test.
TEST(OperationRegistry, changed_content_drifts_from_the_stored_fingerprint) {
  Value doc = builtin_document();
  // Kept as a copy, since refingerprint overwrites the member.
  const std::string stored = member(doc, "fingerprint").as_string();
  member(doc, "scope") = Value("another-scope");
  refingerprint(doc);
  const std::string recomputed = member(doc, "fingerprint").as_string();
  member(doc, "fingerprint") = Value(stored);
  auto registry = load_core_operation_registry_text(json::to_compact(doc));
  ASSERT_FALSE(registry.ok());
  // "Expected" names the value computed from the content, and "got" the one stored in the
  // document.
  EXPECT_EQ(registry.error(),
            "Core operation registry fingerprint drifted: expected " + recomputed + ", got " + stored);
  // Guards against a hash that leaves out scope, in which case both values would be equal.
  EXPECT_NE(recomputed, stored);
}

TEST(OperationRegistry, refuses_unreadable_documents_as_invalid_json) {
  const std::string text(embedded::core_operation_registry_json());
  // Gives the first operation two id members. The duplicate is refused at reading, rather than one
  // of the two silently winning.
  const std::string duplicated_member = std::string(text).insert(text.find("\"id\""), "\"id\": \"x\", ");
  // The searched text is 11 characters long, so the digits go directly in front of the existing
  // number. The result is at least 4294967296, one more than 32 unsigned bits can hold.
  const std::string big_version = std::string(text).insert(text.find("\"version\": ") + 11, "4294967296");
  // The array is well-formed JSON but not an object, and it still falls under the same "invalid
  // JSON" prefix, as do the duplicate member and the oversized number.
  const std::vector<std::string> cases = {"", "{", "[]", duplicated_member, big_version};
  for (const auto& c : cases) {
    auto registry = load_core_operation_registry_text(c);
    ASSERT_FALSE(registry.ok());
    EXPECT_TRUE(registry.error().starts_with("Core operation registry is invalid JSON: ")) << registry.error();
  }
}

}  // namespace
}  // namespace bw::host
