// The feature settings kinds: one family's settings or the value pickers committed or put back to
// their defaults, and the mobile application's settings committed all at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kPickerFeatureId = "picker";
inline constexpr std::string_view kPickerStateContractName = "BrightwakePickerState";
inline constexpr std::uint32_t kPickerStateContractVersion = 1;

struct CommitFeatureSettingsCommand {
  std::string feature_id;
  std::string settings_contract_name;
  std::uint32_t settings_contract_version = 0;
  json::Value value;
  static const json::RecordSpec& json_record();
};

struct RestoreFeatureSettingsDefaultsCommand {
  std::string feature_id;
  static const json::RecordSpec& json_record();
};

struct CommitMobileFeatureSettingsCommand {
  json::Value picker_state;
  json::Value feature_settings;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<CommitFeatureSettingsCommand> deserialize_commit_feature_settings_command(std::span<json::Member> members);
Result<RestoreFeatureSettingsDefaultsCommand> deserialize_restore_feature_settings_defaults_command(
    std::span<json::Member> members);
Result<CommitMobileFeatureSettingsCommand> deserialize_commit_mobile_feature_settings_command(
    std::span<json::Member> members);

Status execute_commit_feature_settings(HostCommandContext& context, const CommitFeatureSettingsCommand& command);
Status execute_restore_feature_settings_defaults(HostCommandContext& context,
                                                const RestoreFeatureSettingsDefaultsCommand& command);
// Every commit or none: the kind runs on a copy of the state.
Status execute_commit_mobile_feature_settings(HostCommandContext& context,
                                              const CommitMobileFeatureSettingsCommand& command);

}  // namespace bw::host
