// The built-in remote reliability registry: the whole vocabulary of reliability events that may
// leave the machine. Read once, immutable afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

// Marks a native panic among the crash kinds.
inline constexpr std::string_view kNativePanicCrashKind = "native_panic";
inline constexpr std::string_view kReliabilityEventContractName = "BrightwakeRemoteReliabilityEvent";

struct ReliabilityEventRule {
  std::vector<std::string> errorCodes;
  std::vector<std::string> outcomes;
  std::vector<std::string> crashKinds;

  static const json::RecordSpec& json_record();
};

struct ReliabilityRegistry {
  std::string eventContractName;
  std::uint32_t eventContractVersion = 0;
  std::uint32_t redactionVersion = 0;
  std::vector<std::string> eventNames;
  std::vector<std::string> errorCodes;
  std::vector<std::string> platforms;
  std::vector<std::string> osFamilies;
  std::vector<std::string> architectures;
  std::vector<std::string> operations;
  std::vector<std::string> stages;
  std::vector<std::string> outcomes;
  std::vector<std::string> crashKinds;
  std::vector<std::string> durationBuckets;
  std::vector<std::string> countBuckets;
  std::map<std::string, ReliabilityEventRule> eventRules;

  const ReliabilityEventRule* rule(std::string_view event_name) const;
  static const json::RecordSpec& json_record();
};

Result<ReliabilityRegistry> read_reliability_registry(std::string_view text);

// The built-in registry; the first call reads it (ending the process if the build's text is broken).
const ReliabilityRegistry& load_reliability_registry();

bool reliability_event_allowed(const ReliabilityRegistry& registry, std::string_view event_name,
                               std::string_view error_code);
bool reliability_event_allowed(std::string_view event_name, std::string_view error_code);

}  // namespace bw::app
