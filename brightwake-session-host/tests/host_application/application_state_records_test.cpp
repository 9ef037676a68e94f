// The host application's state records read from parsed values.
#include "brightwake/host/host_application/application_state_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::host {
namespace {

template <class T>
Result<T> from_value(const std::string& text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return json::read_contract_from_value<T>(std::move(parsed).value());
}

template <class T>
void expect_error(const std::string& text, const std::string& error) {
  auto read = from_value<T>(text);
  ASSERT_FALSE(read.ok()) << text;
  EXPECT_EQ(read.error(), error) << text;
}

TEST(ApplicationSessionState, fills_defaults_and_refuses_enumeration_faults) {
  const std::string op = "{\"operationId\":\"o\",\"operationType\":\"open\",\"phase\":\"acquiring\",\"itemIds\":[\"i\"]%s}";
  auto with = [&](const std::string& extra) {
    std::string t = op;
    return t.replace(t.find("%s"), 2, extra);
  };
  auto a = from_value<ApplicationOperationState>(with(""));
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(a.value().attach_after_commit);
  auto b = from_value<ApplicationOperationState>("[\"o\",\"open\",\"acquiring\",[\"i\"]]");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a.value(), b.value());
  auto c = from_value<ApplicationOperationState>(with(",\"phase2\":1,\"operationType\":{\"import\":null}"));
  ASSERT_TRUE(c.ok()) << c.error();  // a parsed object keeps the last of a repeated key
  EXPECT_EQ(c.value().operation_type, ApplicationOperationKind::import);

  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {with(",\"attachAfterCommit\":null"), "invalid type: null, expected a boolean"},
      {"{\"operationId\":\"o\",\"operationType\":\"open\",\"phase\":\"rolling_back\",\"itemIds\":[]}",
       "unknown variant `rolling_back`, expected one of `acquiring`, `reading`, `staging`, `verifying`, `committing`, "
       "`attaching`, `detaching`, `rolling-back`, `initializing-analysis`, `persisting`, `refreshing`, `completed`, "
       "`cancelled`, `failed`"},
      {"{\"operationId\":\"o\",\"operationType\":{\"import\":1},\"phase\":\"reading\",\"itemIds\":[]}",
       "invalid type: integer `1`, expected unit"},
      {"{\"operationId\":\"o\",\"operationType\":{},\"phase\":\"reading\",\"itemIds\":[]}",
       "invalid value: map, expected map with a single key"},
      {"{\"operationId\":\"o\",\"operationType\":2,\"phase\":\"reading\",\"itemIds\":[]}",
       "invalid type: integer `2`, expected string or map"},
  };
  for (const auto& k : cases) expect_error<ApplicationOperationState>(k.text, k.error);

  auto s = from_value<ApplicationSessionState>("[\"x\",7]");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(s.value().open_log_ids.empty());
  EXPECT_FALSE(s.value().operation);
  expect_error<ApplicationSessionState>("{\"contractName\":\"x\",\"contractVersion\":1,\"operation\":{\"operationId\":1}}",
                                        "invalid type: integer `1`, expected a string");
}

TEST(FeatureSettingsState, reads_entries_and_items) {
  auto s = from_value<FeatureSettingsState>(
      "{\"contractName\":\"c\",\"contractVersion\":1,\"entries\":{\"b\":[\"n\",1,2,true,null],\"a\":{\"settingsContractName\":"
      "\"n\",\"settingsContractVersion\":1,\"revision\":0,\"applied\":false,\"value\":{\"x\":[1,-2,0.5]}}}}");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.value().entries.begin()->first, "a");
  EXPECT_TRUE(s.value().entries.at("b").value.is_null());
  EXPECT_TRUE(s.value().diagnostics.empty());
  expect_error<FeatureSettingsState>("{\"contractName\":\"c\",\"contractVersion\":1,\"entries\":[]}",
                                     "invalid type: sequence, expected a map");
  expect_error<FeatureSettingsState>("{\"contractName\":\"c\",\"contractVersion\":1,\"entries\":{},\"diagnostics\":null}",
                                     "invalid type: null, expected a sequence");
  expect_error<FeatureSettingsEntry>("[\"n\",1,2,true]", "invalid length 4, expected struct FeatureSettingsEntry with 5 elements");
  expect_error<FeatureSettingsDiagnostic>("{\"code\":\"c\",\"featureId\":\"f\",\"message\":\"m\",\"receivedContractVersion\":-1}",
                                          "invalid value: integer `-1`, expected u32");
  auto failure = from_value<ApplicationItemFailure>("{\"itemId\":\"i\",\"code\":\"c\",\"message\":\"m\"}");
  ASSERT_TRUE(failure.ok());
  EXPECT_FALSE(failure.value().recoverable);
  expect_error<ApplicationSessionDiagnostic>("{\"itemId\":\"i\",\"code\":\"c\",\"message\":\"m\"}", "missing field `recoverable`");
  expect_error<OpenPreflightChoice>("[\"replace\",\"Close existing and open\",\"confirm\",4]",
                                    "invalid length 4, expected fewer elements in array");
}

TEST(FeatureSettingsState, diagnostics_leave_out_the_contract_members_they_lack) {
  FeatureSettingsDiagnostic bare{"c", "f", "m", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(json::write_contract_compact(bare), R"({"code":"c","featureId":"f","message":"m"})");
  FeatureSettingsDiagnostic versioned = bare;
  versioned.received_contract_version = 0;
  versioned.supported_contract_version = 2;
  EXPECT_EQ(json::write_contract_compact(versioned),
            R"({"code":"c","featureId":"f","message":"m","receivedContractVersion":0,"supportedContractVersion":2})");
  versioned.received_contract_name = "";
  EXPECT_EQ(json::write_contract_compact(versioned),
            R"({"code":"c","featureId":"f","message":"m","receivedContractName":"","receivedContractVersion":0,)"
            R"("supportedContractVersion":2})");
  // What is written reads back the same, and null reads as absent.
  EXPECT_EQ(from_value<FeatureSettingsDiagnostic>(json::write_contract_compact(versioned)).value(), versioned);
  EXPECT_EQ(from_value<FeatureSettingsDiagnostic>(
                R"({"code":"c","featureId":"f","message":"m","receivedContractName":null,"supportedContractVersion":null})")
                .value(),
            bare);
}

// One reader of a record from a parsed value, its record written back as text to compare forms.
using ValueReader = Result<std::string> (*)(json::Value);
template <class R, Result<R> (*Read)(json::Value)>
Result<std::string> read_as_text(json::Value value) {
  auto read = Read(std::move(value));
  if (!read) return read.failure();
  return json::write_contract_compact(read.value());
}

// The array form of a record: the members of its default record's object, in declaration order.
template <class R>
json::Array default_elements() {
  const json::Value object = json::contract_to_value(R());
  json::Array elements;
  for (const json::Field& f : R::json_record().fields()) {
    const json::Value* member = object.find(f.key);
    elements.push_back(member != nullptr ? *member : json::Value());
  }
  return elements;
}

struct EntryRow {
  std::string_view name;
  ValueReader entry, object_reader;
  json::Value object;
  json::Array elements;
  // The array lengths the record accepts, and its texts for a wrong kind and a short array.
  std::size_t fewest, most;
  std::string_view wrong_kind, short_array;
};

template <class R, Result<R> (*Entry)(json::Value), Result<R> (*Object)(json::Value)>
EntryRow entry_row(std::string_view name, std::size_t fewest, std::size_t most, std::string_view wrong_kind,
                   std::string_view short_array) {
  return {name, &read_as_text<R, Entry>, &read_as_text<R, Object>, json::contract_to_value(R()), default_elements<R>(),
          fewest, most, wrong_kind, short_array};
}

TEST(RecordsFromParsedValues, entry_points_read_both_forms_and_refuse_other_kinds_and_lengths) {
  using namespace core;
  const EntryRow rows[] = {
      entry_row<FeatureSettingsState, &feature_settings_state_from_value, &feature_settings_state_from_value_object>(
          "FeatureSettingsState", 3, 4, "struct FeatureSettingsState", "struct FeatureSettingsState with 4 elements"),
      entry_row<FeatureSettingsEntry, &feature_settings_entry_from_value, &feature_settings_entry_from_value_object>(
          "FeatureSettingsEntry", 5, 5, "struct FeatureSettingsEntry", "struct FeatureSettingsEntry with 5 elements"),
      entry_row<FeatureSettingsDiagnostic, &feature_settings_diagnostic_from_value,
                &feature_settings_diagnostic_from_value_object>("FeatureSettingsDiagnostic", 3, 6,
                                                                "struct FeatureSettingsDiagnostic",
                                                                "struct FeatureSettingsDiagnostic with 6 elements"),
      entry_row<OpenPreflightChoice, &open_preflight_choice_from_value, &open_preflight_choice_from_value_object>(
          "OpenPreflightChoice", 3, 3, "struct OpenPreflightChoice", "struct OpenPreflightChoice with 3 elements"),
      entry_row<ApplicationSessionState, &application_session_state_from_value,
                &application_session_state_from_value_object>("ApplicationSessionState", 2, 7,
                                                              "struct ApplicationSessionState",
                                                              "struct ApplicationSessionState with 7 elements"),
      entry_row<ApplicationOperationState, &application_operation_state_from_value,
                &application_operation_state_from_value_object>("ApplicationOperationState", 4, 8,
                                                                "struct ApplicationOperationState",
                                                                "struct ApplicationOperationState with 8 elements"),
      entry_row<ApplicationSessionDiagnostic, &application_session_diagnostic_from_value,
                &application_session_diagnostic_from_value_object>("ApplicationSessionDiagnostic", 3, 5,
                                                                   "struct ApplicationSessionDiagnostic",
                                                                   "struct ApplicationSessionDiagnostic with 5 elements"),
      entry_row<ApplicationItemSuccess, &application_item_success_from_value, &application_item_success_from_value_object>(
          "ApplicationItemSuccess", 2, 2, "struct ApplicationItemSuccess", "struct ApplicationItemSuccess with 2 elements"),
      entry_row<ApplicationItemFailure, &application_item_failure_from_value, &application_item_failure_from_value_object>(
          "ApplicationItemFailure", 3, 4, "struct ApplicationItemFailure", "struct ApplicationItemFailure with 4 elements"),
      entry_row<PackedAtomicMutationDirectory, &packed_atomic_mutation_directory_from_value,
                &packed_atomic_mutation_directory_from_value_object>(
          "PackedAtomicMutationDirectory", 4, 4, "struct PackedAtomicMutationDirectory",
          "struct PackedAtomicMutationDirectory with 4 elements"),
      entry_row<PackedAtomicMutationField, &packed_atomic_mutation_field_from_value,
                &packed_atomic_mutation_field_from_value_object>("PackedAtomicMutationField", 9, 9,
                                                                 "struct PackedAtomicMutationField",
                                                                 "struct PackedAtomicMutationField with 9 elements"),
      entry_row<LeanLogSnapshot, &lean_log_snapshot_from_value, &lean_log_snapshot_from_value_object>(
          "LeanLogSnapshot", 13, 13, "struct LeanLogSnapshot", "struct LeanLogSnapshot with 13 elements"),
      entry_row<LeanLogRevisions, &lean_log_revisions_from_value, &lean_log_revisions_from_value_object>(
          "LeanLogRevisions", 2, 2, "struct LeanLogRevisions", "struct LeanLogRevisions with 2 elements"),
  };
  for (const EntryRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto from_object = row.entry(row.object);
    ASSERT_TRUE(from_object.ok()) << from_object.error();
    auto by_object_reader = row.object_reader(row.object);
    ASSERT_TRUE(by_object_reader.ok()) << by_object_reader.error();
    EXPECT_EQ(by_object_reader.value(), from_object.value());
    ASSERT_EQ(row.elements.size(), row.most);
    // Every length from none to one past the record's fields.
    for (std::size_t n = 0; n <= row.most + 1; ++n) {
      json::Array elements(row.elements.begin(), row.elements.begin() + static_cast<std::ptrdiff_t>(std::min(n, row.most)));
      if (n > row.most) elements.push_back(json::Value());
      auto read = row.entry(json::Value(std::move(elements)));
      if (n < row.fewest) {
        ASSERT_FALSE(read.ok()) << n;
        EXPECT_EQ(read.error(), "invalid length " + std::to_string(n) + ", expected " + std::string(row.short_array));
      } else if (n > row.most) {
        ASSERT_FALSE(read.ok()) << n;
        EXPECT_EQ(read.error(), "invalid length " + std::to_string(n) + ", expected fewer elements in array");
      } else {
        ASSERT_TRUE(read.ok()) << n << ": " << read.error();
        EXPECT_EQ(read.value(), from_object.value()) << n;
      }
    }
    const std::string wrong = ", expected " + std::string(row.wrong_kind);
    EXPECT_EQ(row.entry(json::Value()).error(), "invalid type: null" + wrong);
    EXPECT_EQ(row.entry(json::Value(std::uint64_t{7})).error(), "invalid type: integer `7`" + wrong);
    EXPECT_EQ(row.entry(json::Value("x")).error(), "invalid type: string \"x\"" + wrong);
    EXPECT_EQ(row.object_reader(json::Value(row.elements)).error(), "invalid type: sequence" + wrong);
  }
}

TEST(RecordsFromParsedValues, nested_members_are_read_by_their_records_readers) {
  using namespace core;
  struct Case {
    ValueReader read;
    std::string text, error;  // an empty error: the value reads
  };
  const ValueReader session = &read_as_text<ApplicationSessionState, &application_session_state_from_value>;
  const ValueReader choice = &read_as_text<OpenPreflightChoice, &open_preflight_choice_from_value>;
  const ValueReader diagnostic =
      &read_as_text<ApplicationSessionDiagnostic, &application_session_diagnostic_from_value>;
  const ValueReader features = &read_as_text<FeatureSettingsState, &feature_settings_state_from_value>;
  const ValueReader entries = &read_as_text<std::map<std::string, FeatureSettingsEntry>, &feature_settings_entries_from_value>;
  const ValueReader strings = &read_as_text<std::map<std::string, std::string>, &json::string_map_from_value_object>;
  const ValueReader field = &read_as_text<PackedAtomicMutationField, &packed_atomic_mutation_field_from_value>;
  const ValueReader directory = &read_as_text<PackedAtomicMutationDirectory, &packed_atomic_mutation_directory_from_value>;
  const ValueReader kind = &read_as_text<ApplicationOperationKind, &application_operation_kind_from_value>;
  const std::string op = R"("operationId":"o","phase":"reading","itemIds":[])";
  const std::string packed = R"("mutationIndex":0,"field":"values","scalarType":"f32","count":1,"relativeOffset":0,)"
                             R"("byteLength":4,"validityLength":0,"alignment":4)";
  const Case cases[] = {
      {choice, R"({"id":"cancel","label":"Cancel","role":"cancel"})", ""},
      {choice, R"({"id":"cancel","label":"Cancel"})", "missing field `role`"},
      {choice, R"({"id":7,"label":"Cancel","role":"cancel"})", "invalid type: integer `7`, expected a string"},
      {choice, R"({"ID":"cancel","label":"Cancel","role":"cancel"})", "missing field `id`"},
      {diagnostic, R"({"code":1,"recoverable":true})", "invalid type: integer `1`, expected a string"},
      {diagnostic, R"({"recoverable":"x","code":1,"message":"m"})", "invalid type: integer `1`, expected a string"},
      {session, R"({"contractName":"c","contractVersion":1,"activeLogId":"a","activeLogId":"b"})", ""},
      {session, R"({"contractName":"c","contractVersion":4294967295})", ""},
      {session, R"({"contractName":"c","contractVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {session, R"({"contractName":"c","contractVersion":-1})", "invalid value: integer `-1`, expected u32"},
      {session, R"({"contractName":"c","contractVersion":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {session, R"({"contractName":"c","contractVersion":1,"operation":5})",
       "invalid type: integer `5`, expected struct ApplicationOperationState"},
      {session, R"({"contractName":"c","contractVersion":1,"recoverableDiagnostic":"x"})",
       "invalid type: string \"x\", expected struct ApplicationSessionDiagnostic"},
      {session, R"({"contractName":"c","contractVersion":1,"operation":{)" + op + R"(,"operationType":"close",)"
                R"("successfulItems":[3]}})",
       "invalid type: integer `3`, expected struct ApplicationItemSuccess"},
      {session, R"({"contractName":"c","contractVersion":1,"operation":{)" + op + R"(,"operationType":"close",)"
                R"("failures":[["i","c"]]}})",
       "invalid length 2, expected struct ApplicationItemFailure with 4 elements"},
      {session, R"({"contractName":"c","contractVersion":1,"operation":{)" + op + R"(,"operationType":"shut"}})",
       "unknown variant `shut`, expected one of `open`, `close`, `import`, `restore`"},
      {kind, R"("open")", ""},
      {kind, R"({"open":null})", ""},
      {kind, R"({"open":null,"close":null})", "invalid value: map, expected map with a single key"},
      {kind, R"({"open":1})", "invalid type: integer `1`, expected unit"},
      {kind, "1", "invalid type: integer `1`, expected string or map"},
      {features, R"({"contractName":"c","contractVersion":1,"entries":{"a":1}})",
       "invalid type: integer `1`, expected struct FeatureSettingsEntry"},
      {features, R"({"contractName":"c","contractVersion":1,"entries":{},"diagnostics":[null]})",
       "invalid type: null, expected struct FeatureSettingsDiagnostic"},
      {entries, R"({"Track":["n",1,2,false,null],"graph":["n",1,2,true,{"a":1}]})", ""},
      {entries, "[]", "invalid type: sequence, expected a map"},
      {entries, "null", "invalid type: null, expected a map"},
      {strings, R"({"a":"b"})", ""},
      {strings, R"({"a":"b","c":1})", "invalid type: integer `1`, expected a string"},
      {strings, "[]", "invalid type: sequence, expected a map"},
      {field, "{" + packed + "}", ""},
      {field, R"([0,"values","f32",1,0,4,0,4])", "invalid length 8, expected struct PackedAtomicMutationField with 9 elements"},
      {directory, R"({"contractName":"c","contractVersion":1,"request":null,"fields":[{)" + packed + "},7]}",
       "invalid type: integer `7`, expected struct PackedAtomicMutationField"},
  };
  for (const Case& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    auto read = c.read(std::move(parsed).value());
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
  // The last of a repeated key stays; an absent validity offset is none; an integer time is a float.
  EXPECT_EQ(session(json::parse(R"({"contractName":"c","contractVersion":1,"activeLogId":"a","activeLogId":"b"})")
                        .value())
                .value(),
            R"({"contractName":"c","contractVersion":1,"openLogIds":[],"activeLogId":"b","selectedLogIds":[]})");
  auto absent = packed_atomic_mutation_field_from_value(json::parse("{" + packed + "}").value());
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->validity_offset);
  json::Value snapshot = json::contract_to_value(LeanLogSnapshot());
  snapshot.as_object().insert("createdAtMs", json::Value(std::uint64_t{5}));
  auto lean = lean_log_snapshot_from_value(std::move(snapshot));
  ASSERT_TRUE(lean.ok()) << lean.error();
  EXPECT_EQ(lean->created_at_ms, 5.0);
  json::Value bad_revisions = json::contract_to_value(LeanLogSnapshot());
  bad_revisions.as_object().insert("revisions", json::Value("x"));
  EXPECT_EQ(lean_log_snapshot_from_value(std::move(bad_revisions)).error(),
            "invalid type: string \"x\", expected struct LeanLogRevisions");
}

}  // namespace
}  // namespace bw::host
