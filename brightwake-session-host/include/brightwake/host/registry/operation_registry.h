// The built-in registry of core operations: its records, loading, checks and content fingerprint.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

inline constexpr std::string_view kOperationRegistryContractName = "BrightwakeCoreOperationRegistry";
inline constexpr std::uint32_t kOperationRegistryContractVersion = 1;
inline constexpr std::string_view kBindingContractName = "BrightwakeCoreHostSessionBinding";
// The binding manifest's own contract version, which the registry must list for its contract.
inline constexpr std::uint32_t kBindingContractVersion = 38;
inline constexpr std::string_view kFingerprintAlgorithm = "sha256";

struct CoreOperationTransport {
  std::string request;
  std::string response;

  static const json::RecordSpec& json_record();
};

struct CoreOperationDescriptor {
  std::string id;
  std::string method_name;
  std::string call_shape;
  std::optional<std::string> request_contract;
  std::optional<std::uint32_t> request_contract_version;  // derived from contractVersions on load
  std::string response_contract;
  std::optional<std::uint32_t> response_contract_version;  // derived from contractVersions on load
  CoreOperationTransport transport;
  std::vector<std::string> supported_bindings;
  std::map<std::string, std::string> binding_methods;
  std::map<std::string, std::string> binding_client_methods;
  std::map<std::string, std::vector<std::string>> binding_aliases;
  std::vector<std::string> optional_bindings;
  std::uint32_t version = 0;
  std::string lifecycle;
  std::optional<std::string> deprecation;

  static const json::RecordSpec& json_record();
};

struct CoreOperationRegistry {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string binding_contract_name;
  std::string scope;
  std::vector<std::string> bindings;
  std::map<std::string, std::uint32_t> contract_versions;
  std::string fingerprint_algorithm;
  std::string fingerprint;
  std::vector<CoreOperationDescriptor> operations;

  static const json::RecordSpec& json_record();
};

// Parses, derives the contract versions and validates the built-in document; a message otherwise.
Result<CoreOperationRegistry> load_core_operation_registry();
// The built-in registry loaded once for the whole process (or its failure, remembered), for the
// command line's own lookups; the binding manifest loads it anew.
const Result<CoreOperationRegistry>& builtin_core_operation_registry();
// The same for a given document text.
Result<CoreOperationRegistry> load_core_operation_registry_text(std::string_view text);

// Reads the document as it stands (the reader's message on failure); nothing is derived or checked.
Result<CoreOperationRegistry> deserialize_core_operation_registry(std::string_view text);
// The checks of a loaded registry, in order; the first failure's message.
Status validate_core_operation_registry(const CoreOperationRegistry& registry);
// "sha256:" and the lowercase hex digest of the canonical text of the registry without its two
// fingerprint members.
Result<std::string> compute_core_operation_registry_fingerprint(const CoreOperationRegistry& registry);

}  // namespace bw::host
