// The host application's state records read from parsed values.
#include "brightwake/host/host_application/application_state_records.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bw::host
