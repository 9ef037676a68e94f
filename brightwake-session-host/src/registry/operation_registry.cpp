// Loading of the built-in core operation registry: version derivation, the ordered checks, the fingerprint.
#include "brightwake/host/registry/operation_registry.h"

#include <set>
#include <utility>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/embedded/host_documents.h"
#include "brightwake/foundation/sha256.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::host {

// Turns the core operation registry's JSON into a checked record and refuses it at the first rule
// it breaks. Loading runs in a fixed order: the text is read into the structs, the contract
// versions of the operations are filled in from the registry's own version map, and then the
// record is checked, ending with its SHA-256 fingerprint. Filling comes first because the version
// checks and the fingerprint both work on the filled-in values. The field tables also serve to
// write the record back to JSON for the hash, so editing a table can change the fingerprint.
const json::RecordSpec& CoreOperationTransport::json_record() {
  using T = CoreOperationTransport;
  static const json::RecordSpec record_spec("CoreOperationTransport", {
                                                                   json::field("request", &T::request),
                                                                   json::field("response", &T::response),
                                                               });
  return record_spec;
}

// The members marked defaulted are the ones validation accepts empty without looking at any other
// member. supportedBindings and bindingMethods have to agree with each other.
const json::RecordSpec& CoreOperationDescriptor::json_record() {
  using D = CoreOperationDescriptor;
  static const json::RecordSpec record_spec("CoreOperationDescriptor",
                                     {
                                         json::field("id", &D::id),
                                         json::field("methodName", &D::method_name),
                                         json::field("callShape", &D::call_shape),
                                         json::field("requestContract", &D::request_contract),
                                         json::field("requestContractVersion", &D::request_contract_version),
                                         json::field("responseContract", &D::response_contract),
                                         json::field("responseContractVersion", &D::response_contract_version),
                                         json::field("transport", &D::transport),
                                         json::field("supportedBindings", &D::supported_bindings),
                                         json::field("bindingMethods", &D::binding_methods),
                                         json::field("bindingClientMethods", &D::binding_client_methods).defaulted(),
                                         json::field("bindingAliases", &D::binding_aliases).defaulted(),
                                         json::field("optionalBindings", &D::optional_bindings).defaulted(),
                                         json::field("version", &D::version),
                                         json::field("lifecycle", &D::lifecycle),
                                         json::field("deprecation", &D::deprecation),
                                     });
  return record_spec;
}

// Apart from fingerprint and fingerprintAlgorithm, which are erased before hashing, what this
// table writes goes into the hash. A field added here therefore calls for a new stored
// fingerprint, while the order of the entries does not affect it.
const json::RecordSpec& CoreOperationRegistry::json_record() {
  using R = CoreOperationRegistry;
  static const json::RecordSpec record_spec("CoreOperationRegistry",
                                     {
                                         json::field("contractName", &R::contract_name),
                                         json::field("contractVersion", &R::contract_version),
                                         json::field("bindingContractName", &R::binding_contract_name),
                                         json::field("scope", &R::scope),
                                         json::field("bindings", &R::bindings),
                                         json::field("contractVersions", &R::contract_versions),
                                         json::field("fingerprintAlgorithm", &R::fingerprint_algorithm),
                                         json::field("fingerprint", &R::fingerprint),
                                         json::field("operations", &R::operations),
                                     });
  return record_spec;
}

namespace {

// Part of the compared text: a stored fingerprint holding only the hex digits does not match.
constexpr std::string_view kFingerprintPrefix = "sha256:";

bool blank(std::string_view text) { return trim(text).empty(); }

// The set holds views into ids, so no string is copied. For a, b, a the third insert fails and the
// answer is true; an empty list has no duplicates.
bool has_duplicates(const std::vector<std::string>& ids) {
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (!seen.insert(id).second) return true;
  }
  return false;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  for (const auto& x : ids) {
    if (x == id) return true;
  }
  return false;
}

// Joins the pieces as they are, so callers put the spaces around the id into head and tail.
std::string operation_message(std::string_view head, std::string_view id, std::string_view tail) {
  std::string m(head);
  m.append(id);
  m.append(tail);
  return m;
}

// Overwrites both version members from contractVersions, whatever the document stated.
Status derive_contract_versions(CoreOperationRegistry& registry) {
  for (auto& op : registry.operations) {
    // Cleared first so that a version stated without a request contract does not survive loading.
    op.request_contract_version.reset();
    if (op.request_contract) {
      auto found = registry.contract_versions.find(*op.request_contract);
      // A contract missing from the map stops the load here. Earlier operations are already filled
      // in by then, but the loader returns the failure and drops the record.
      if (found == registry.contract_versions.end()) {
        return fail("Core operation " + op.id + " request contract " + *op.request_contract + " has no version");
      }
      op.request_contract_version = found->second;
    }
    auto found = registry.contract_versions.find(op.response_contract);
    if (found == registry.contract_versions.end()) {
      return fail("Core operation " + op.id + " response contract " + op.response_contract + " has no version");
    }
    op.response_contract_version = found->second;
  }
  return {};
}

// A contract's version member agrees with contractVersions: equal when listed, null when not.
bool version_matches(const CoreOperationRegistry& registry, const std::string& contract,
                     const std::optional<std::uint32_t>& version) {
  auto found = registry.contract_versions.find(contract);
  // An unlisted contract with no version passes here, yet the registry is still refused: the name
  // lands in the referenced set, which must equal the listed contracts at the end.
  if (found == registry.contract_versions.end()) return !version.has_value();
  return version == found->second;
}

// The comparison is exact, so a different letter case or an empty string is refused.
bool is_transport_kind(std::string_view kind) {
  static constexpr std::string_view kKinds[] = {"none",   "json",        "packed", "portable-binary",
                                                "binary", "binary+json", "scalar", "object"};
  for (auto k : kKinds) {
    if (k == kind) return true;
  }
  return false;
}

// Checks one operation against the registry and against the operations before it. The three sets
// are shared across the whole loop and hold views into the registry's strings, so the registry
// must stay unchanged while they are in use.
Status validate_operation(const CoreOperationRegistry& registry, const CoreOperationDescriptor& op,
                          std::set<std::string_view>& seen_ids, std::set<std::string_view>& seen_javascript,
                          std::set<std::string_view>& referenced) {
  const std::string& id = op.id;
  // Text made only of whitespace counts as missing, and version 0 stands for no version. The
  // request contract is left out because an operation may have none.
  if (blank(op.id) || blank(op.method_name) || blank(op.call_shape) || blank(op.response_contract) ||
      op.version == 0) {
    return fail(operation_message("Core operation ", id, " has an incomplete descriptor"));
  }
  if (!seen_ids.insert(op.id).second) return fail(operation_message("Core operation ID ", id, " is duplicated"));

  if (op.request_contract) {
    // Recorded before the version check so that the caller can later compare the contracts in use
    // with the ones listed.
    referenced.insert(*op.request_contract);
    if (!version_matches(registry, *op.request_contract, op.request_contract_version)) {
      return fail(operation_message("Core operation ", id, " request contract version drifted"));
    }
  } else if (op.request_contract_version) {
    // Reached only when validation is called on a record that did not go through the derivation
    // step, which clears such a version.
    return fail(operation_message("Core operation ", id, " has a request version without a contract"));
  }
  referenced.insert(op.response_contract);
  if (!version_matches(registry, op.response_contract, op.response_contract_version)) {
    return fail(operation_message("Core operation ", id, " response contract version drifted"));
  }

  if (op.lifecycle == "deprecated") {
    // Guidance is required for a deprecated operation only; an active one is not refused for
    // carrying it.
    if (!op.deprecation) {
      return fail(operation_message("Deprecated Core operation ", id, " is missing deprecation guidance"));
    }
  } else if (op.lifecycle != "active") {
    return fail("Core operation " + id + " has unsupported lifecycle " + op.lifecycle);
  }

  if (!is_transport_kind(op.transport.request) || !is_transport_kind(op.transport.response)) {
    return fail(operation_message("Core operation ", id, " has an unsupported transport shape"));
  }

  // Proves that the two hold the same bindings: the list has no repeats, the sizes are equal and
  // each listed binding has a method. With a, b supported and methods for a, c, the sizes agree
  // but b has no method, so the check fails. Without the duplicate test, a, a would pass against
  // methods for a, c.
  bool methods_match = !has_duplicates(op.supported_bindings) &&
                       op.supported_bindings.size() == op.binding_methods.size();
  for (const auto& binding : op.supported_bindings) methods_match = methods_match && op.binding_methods.contains(binding);
  if (!methods_match) {
    return fail(operation_message("Core operation ", id, " binding support and methods do not match"));
  }
  // From here on a supported binding is known to the registry, so the later checks need only
  // compare with supported_bindings.
  for (const auto& binding : op.supported_bindings) {
    if (!contains(registry.bindings, binding)) {
      return fail(operation_message("Core operation ", id, " references an unknown binding"));
    }
  }
  // Optional bindings must be a subset of the supported ones, each named once; an empty list is
  // valid.
  bool optional_valid = !has_duplicates(op.optional_bindings);
  for (const auto& binding : op.optional_bindings) {
    optional_valid = optional_valid && contains(op.supported_bindings, binding);
  }
  if (!optional_valid) return fail(operation_message("Core operation ", id, " optional bindings are invalid"));
  for (const auto& [binding, aliases] : op.binding_aliases) {
    if (!contains(op.supported_bindings, binding)) {
      return fail(operation_message("Core operation ", id, " aliases reference an unsupported binding"));
    }
  }
  // A client method may be given for some supported bindings and left out for others, but one that
  // is given must not be blank.
  for (const auto& [binding, method] : op.binding_client_methods) {
    if (!contains(op.supported_bindings, binding) || blank(method)) {
      return fail(operation_message("Core operation ", id, " client method mapping is invalid"));
    }
  }
  for (const auto& [binding, aliases] : op.binding_aliases) {
    for (const auto& alias : aliases) {
      if (blank(alias)) return fail(operation_message("Core operation ", id, " contains an empty binding alias"));
    }
  }
  for (const auto& [binding, method] : op.binding_methods) {
    if (blank(method)) return fail("Core operation " + id + " has an empty " + binding + " method");
  }
  // An operation without a javascript binding skips both checks, and its method_name then needs
  // only to be non-blank.
  if (auto javascript = op.binding_methods.find("javascript"); javascript != op.binding_methods.end()) {
    if (javascript->second != op.method_name) {
      return fail(operation_message("Core operation ", id, " canonical method does not match JavaScript"));
    }
    // The method equals method_name at this point, so this also keeps method names unique among
    // the operations that have a javascript binding.
    if (!seen_javascript.insert(javascript->second).second) {
      return fail(operation_message("JavaScript Core method ", javascript->second, " is duplicated"));
    }
  }
  return {};
}

}  // namespace

Result<CoreOperationRegistry> deserialize_core_operation_registry(std::string_view text) {
  return json::read_contract_from_text<CoreOperationRegistry>(text);
}

// Runs the cheap checks on the registry's own members first, then each operation, then the checks
// that need all operations seen. The first failure is returned, so one call reports one problem.
// It changes nothing and also accepts records built without the loader.
Status validate_core_operation_registry(const CoreOperationRegistry& registry) {
  if (registry.contract_name != kOperationRegistryContractName ||
      registry.contract_version != kOperationRegistryContractVersion) {
    return fail("Core operation registry contract name or version is unsupported");
  }
  if (registry.binding_contract_name != kBindingContractName) {
    return fail("Core operation registry binding contract name is unsupported");
  }
  // The binding contract must be listed with exactly the host's version. As listed contracts must
  // also be in use, at least one operation has to name it as its request or response contract.
  auto binding = registry.contract_versions.find(std::string(kBindingContractName));
  if (binding == registry.contract_versions.end() || binding->second != kBindingContractVersion) {
    return fail("Core operation registry binding contract version drifted from the host manifest");
  }
  if (registry.bindings.empty() || registry.operations.empty()) {
    return fail("Core operation registry must declare bindings and operations");
  }
  bool versions_complete = !registry.contract_versions.empty();
  for (const auto& [contract, version] : registry.contract_versions) versions_complete = versions_complete && version != 0;
  if (!versions_complete) return fail("Core operation registry contract versions are incomplete");
  if (registry.fingerprint_algorithm != kFingerprintAlgorithm) {
    return fail("Core operation registry fingerprint algorithm is unsupported");
  }
  if (blank(registry.scope)) return fail("Core operation registry scope is missing");
  if (has_duplicates(registry.bindings)) return fail("Core operation registry contains duplicate binding IDs");

  // Filled by validate_operation as the loop advances, which is how repeats between operations are
  // found.
  std::set<std::string_view> seen_ids;
  std::set<std::string_view> seen_javascript;
  std::set<std::string_view> referenced;
  for (const auto& op : registry.operations) {
    BW_TRY_STATUS(validate_operation(registry, op, seen_ids, seen_javascript, referenced));
  }

  // Equal sizes plus every listed contract being referenced means the two sets are the same. If A
  // and B are listed and only A is used, the sizes 1 and 2 differ; if A and C are used, the sizes
  // agree but B is not found.
  bool same_contracts = referenced.size() == registry.contract_versions.size();
  for (const auto& [contract, version] : registry.contract_versions) {
    same_contracts = same_contracts && referenced.contains(contract);
  }
  if (!same_contracts) return fail("Core operation registry contains phantom contract versions");

  // The hash comes last, so a record that breaks a specific rule gets that rule's message and not
  // a general fingerprint mismatch.
  auto computed = compute_core_operation_registry_fingerprint(registry);
  if (!computed) return computed.failure();
  if (*computed != registry.fingerprint) {
    return fail("Core operation registry fingerprint drifted: expected " + *computed + ", got " +
                registry.fingerprint);
  }
  return {};
}

// Hashes the record as it stands, including the contract versions held in the operations. A caller
// that wants the loader's result has to derive those versions first.
Result<std::string> compute_core_operation_registry_fingerprint(const CoreOperationRegistry& registry) {
  json::Value value = json::contract_to_value(registry);
  if (!value.is_object()) return fail("Core operation registry fingerprint payload is invalid");
  // The stored fingerprint cannot be part of its own input, so it and the algorithm name are
  // removed from this temporary JSON value; the registry itself is untouched.
  value.as_object().erase("fingerprintAlgorithm");
  value.as_object().erase("fingerprint");
  // Objects hold their members in byte order of keys and the writer escapes only quote, backslash
  // and control characters, so the compact text is the canonical one.
  const std::string canonical = json::to_compact(value);
  const Sha256Digest digest =
      sha256(ByteSpan(reinterpret_cast<const std::uint8_t*>(canonical.data()), canonical.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(kFingerprintPrefix);
  out.reserve(kFingerprintPrefix.size() + 2 * digest.size());
  for (std::uint8_t b : digest) {
    // High half first: byte 0xAF gives index 10, then 15, and so the digits af. The 32 digest
    // bytes become 64 digits after the prefix.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Derivation must stay between reading and validation: validation compares the versions with the
// map, and the fingerprint covers them.
Result<CoreOperationRegistry> load_core_operation_registry_text(std::string_view text) {
  auto registry = deserialize_core_operation_registry(text);
  if (!registry) return fail("Core operation registry is invalid JSON: " + registry.error());
  BW_TRY_STATUS(derive_contract_versions(*registry));
  BW_TRY_STATUS(validate_core_operation_registry(*registry));
  return registry;
}

// Parses and checks the embedded text anew on each call; builtin_core_operation_registry keeps one
// result for repeated use.
Result<CoreOperationRegistry> load_core_operation_registry() {
  return load_core_operation_registry_text(embedded::core_operation_registry_json());
}

// The reference points into a function-local static, so it stays valid after the call. Callers
// must test the result before using the registry, since a failed load is kept too.
const Result<CoreOperationRegistry>& builtin_core_operation_registry() {
  // The registry is part of the program, so one load (or its failure) serves every call.
  static const core::BuiltinDocument<CoreOperationRegistry> registry(&load_core_operation_registry);
  return registry.get();
}

}  // namespace bw::host
