/*
 * Decides at the last step whether a crash event may be sent, and builds the copy that goes out.
 * The filter first checks the reporting switch, then the tags: the event name selects a registry
 * rule, contract and redaction version must match fixed values, and the other tags must come from
 * the registry's lists. An event failing one of these checks ends as an empty optional with no
 * reason given. The outgoing event starts blank and takes over chosen fields, so a field added to
 * CrashEvent stays behind until it is copied here.
 */
#include "app/observability/crash_event_filter.h"

#include <algorithm>

#include "app/observability/detail_policy.h"
#include "app/observability/observability_log.h"
#include "app/observability/reliability_registry.h"
#include "app/observability/reporting_switch.h"

namespace bw::app {

namespace {

// Returns a pointer into the map, valid only while that entry exists; null means the tag is
// absent, which keeps it apart from a tag with an empty value.
const std::string* tag(const CrashTags& tags, std::string_view name) {
  const auto found = tags.find(std::string(name));
  return found == tags.end() ? nullptr : &found->second;
}

}  // namespace

// A missing tag counts as not listed, and an empty list accepts nothing.
bool tag_value_in_list(const CrashTags& tags, std::string_view name, const std::vector<std::string>& list) {
  const std::string* value = tag(tags, name);
  return value != nullptr && std::find(list.begin(), list.end(), *value) != list.end();
}

bool rule_allows_outcome(const std::vector<std::string>& outcomes, const CrashTags& tags) {
  return tag_value_in_list(tags, "bw_outcome", outcomes);
}

bool rule_allows_crash_kind(const std::vector<std::string>& crash_kinds, const CrashTags& tags) {
  return tag_value_in_list(tags, "bw_crash_kind", crash_kinds);
}

std::optional<CrashEvent> filter_crash_report_event(CrashEvent event) {
  if (!reporting_state().enabled.load()) return std::nullopt;
  // Refers to event.tags, as do event_name and error_code below, so the tags must not be moved out
  // of the event before the copy loop has run.
  const CrashTags& tags = event.tags;
  const std::string* event_name = tag(tags, "bw_event");
  const std::string* error_code = tag(tags, "bw_error_code");
  if (event_name == nullptr || error_code == nullptr) return std::nullopt;
  const ReliabilityRegistry& registry = load_reliability_registry();
  const ReliabilityEventRule* rule = registry.rule(*event_name);
  if (rule == nullptr) return std::nullopt;
  const std::string* contract = tag(tags, "bw_contract");
  const std::string* redaction = tag(tags, "bw_redaction_version");
  if (contract == nullptr || *contract != kReliabilityContractTag) return std::nullopt;
  if (redaction == nullptr || *redaction != "1") return std::nullopt;
  if (!reliability_event_allowed(registry, *event_name, *error_code)) return std::nullopt;
  // Four tags were checked above: event, error code, contract and redaction version. The nine here
  // complete the 13 of kReliabilityTagNames.
  const std::pair<std::string_view, const std::vector<std::string>*> vocabulary[] = {
      {"bw_platform", &registry.platforms},         {"bw_os", &registry.osFamilies},
      {"bw_arch", &registry.architectures},         {"bw_operation", &registry.operations},
      {"bw_stage", &registry.stages},               {"bw_outcome", &registry.outcomes},
      {"bw_crash_kind", &registry.crashKinds},      {"bw_duration_bucket", &registry.durationBuckets},
      {"bw_count_bucket", &registry.countBuckets},
  };
  for (const auto& [name, list] : vocabulary) {
    if (!tag_value_in_list(tags, name, *list)) return std::nullopt;
  }
  // Narrower than the registry-wide check: an outcome known to the registry is still refused when
  // this event's own rule does not list it.
  if (!rule_allows_outcome(rule->outcomes, tags) || !rule_allows_crash_kind(rule->crashKinds, tags)) {
    return std::nullopt;
  }

  CrashEvent out;
  out.event_id = std::move(event.event_id);
  out.level = std::move(event.level);
  out.timestamp = event.timestamp;
  out.message = *event_name;
  out.fingerprint = {*event_name, *error_code};
  out.platform = "native";
  out.release = release_identifier();
  out.dist = platform_identifier();
  out.environment = release_channel();
  // The dereference relies on the checks above having found all 13 tags. A name added to
  // kReliabilityTagNames without a check of its own could make tag() return null here.
  for (std::string_view name : kReliabilityTagNames) out.tags.emplace(name, *tag(tags, name));
  // Exception detail leaves only with the native panic code, and then only the first record, after
  // sanitizing. Other codes go out without it, whatever the event carried.
  if (*error_code == kNativePanicErrorCode && event.exception && !event.exception->values.empty()) {
    out.exception = CrashExceptionList{{sanitize_diagnostic_detail(std::move(event.exception->values.front()))}};
  }
  return out;
}

}  // namespace bw::app
