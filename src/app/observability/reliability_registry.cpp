/*
 * Decides whether a reliability event may be sent, judging its name and error code against a
 * registry held as JSON text in the program. The record specs pair JSON keys with struct members,
 * and parsing yields a ReliabilityRegistry or an error. The loader parses the embedded text on
 * first use and hands out that one shared instance. The two-argument check passes this instance to
 * the three-argument one, which depends only on its arguments and so works with a registry parsed
 * from other text too.
 */
#include "app/observability/reliability_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "brightwake/embedded/app_documents.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

// Exact, case-sensitive comparison; an empty list matches nothing.
bool listed(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

const json::RecordSpec& ReliabilityEventRule::json_record() {
  using json::field;
  using S = ReliabilityEventRule;
  // A function-local static, so the returned reference stays valid after the call; each quoted key
  // is the JSON name of the member beside it.
  static const json::RecordSpec record_spec("ReliabilityEventRule", {
                                                                        field("errorCodes", &S::errorCodes),
                                                                        field("outcomes", &S::outcomes),
                                                                        field("crashKinds", &S::crashKinds),
                                                                    });
  return record_spec;
}

const json::RecordSpec& ReliabilityRegistry::json_record() {
  using json::field;
  using S = ReliabilityRegistry;
  static const json::RecordSpec record_spec("ReliabilityRegistry", {
                                                                       field("eventContractName", &S::eventContractName),
                                                                       field("eventContractVersion", &S::eventContractVersion),
                                                                       field("redactionVersion", &S::redactionVersion),
                                                                       field("eventNames", &S::eventNames),
                                                                       field("errorCodes", &S::errorCodes),
                                                                       field("platforms", &S::platforms),
                                                                       field("osFamilies", &S::osFamilies),
                                                                       field("architectures", &S::architectures),
                                                                       field("operations", &S::operations),
                                                                       field("stages", &S::stages),
                                                                       field("outcomes", &S::outcomes),
                                                                       field("crashKinds", &S::crashKinds),
                                                                       field("durationBuckets", &S::durationBuckets),
                                                                       field("countBuckets", &S::countBuckets),
                                                                       field("eventRules", &S::eventRules),
                                                                   });
  return record_spec;
}

// Null means the event has no rule. The pointer leads into this registry's own map, so it must not
// outlive the registry or the removal of that entry.
const ReliabilityEventRule* ReliabilityRegistry::rule(std::string_view event_name) const {
  // The map compares std::string keys only, hence the temporary copy.
  const auto found = eventRules.find(std::string(event_name));
  return found == eventRules.end() ? nullptr : &found->second;
}

Result<ReliabilityRegistry> read_reliability_registry(std::string_view text) {
  return json::read_contract_from_text<ReliabilityRegistry>(text);
}

const ReliabilityRegistry& load_reliability_registry() {
  // Built once; threads arriving meanwhile wait for it. Never freed: a panicking thread may read it
  // while the process ends.
  static const ReliabilityRegistry* registry = [] {
    auto read = read_reliability_registry(embedded::remote_reliability_registry_v1_json());
    if (!read) {
      std::fprintf(stderr, "embedded remote reliability registry v1 must be valid: %s\n", read.error().c_str());
      std::abort();
    }
    return new ReliabilityRegistry(std::move(*read));
  }();
  return *registry;
}

// Each step can only refuse: contract identity first, then the registry-wide lists, then the
// event's own rule. The rule's outcomes and crash kinds play no part in the answer.
bool reliability_event_allowed(const ReliabilityRegistry& registry, std::string_view event_name,
                               std::string_view error_code) {
  if (registry.eventContractName != kReliabilityEventContractName || registry.eventContractVersion != 1 ||
      registry.redactionVersion != 1) {
    return false;
  }
  if (!listed(registry.eventNames, event_name) || !listed(registry.errorCodes, error_code)) return false;
  const ReliabilityEventRule* rule = registry.rule(event_name);
  // With codes a and b in the registry-wide list but only a in this event's rule, b is refused
  // here. A listed event without a rule is refused whatever the code.
  return rule != nullptr && listed(rule->errorCodes, error_code);
}

bool reliability_event_allowed(std::string_view event_name, std::string_view error_code) {
  return reliability_event_allowed(load_reliability_registry(), event_name, error_code);
}

}  // namespace bw::app
