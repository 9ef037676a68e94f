// The help progress value.
#include "brightwake/host/host_application/help_guidance.h"

#include <algorithm>
#include <string>

namespace bw::host {

namespace {

// A member of another type counts as false, so the text "true" or the number 1 does not switch a
// flag on.
bool member_bool(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_bool() && m->as_bool();
}

json::Value member_text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_string() ? *m : json::Value("");
}

// A number written without sign, fraction or exponent; anything else counts as absent.
std::uint64_t member_count(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_unsigned() ? m->as_unsigned() : 0;
}

// The result is an array even when the member is absent or of another type. Each kept sample is
// rebuilt with its name alone, so its other members are dropped; order and duplicates are
// preserved.
json::Value temporary_samples(const json::Value& v) {
  json::Array samples;
  const json::Value* given = v.find("temporarySamples");
  if (given == nullptr || !given->is_array()) return json::Value(std::move(samples));
  for (const json::Value& sample : given->as_array()) {
    const json::Value* name = sample.find("cacheEntryName");
    // A sample without a usable name is skipped rather than failing the whole progress value.
    if (name == nullptr || !name->is_string() || name->as_string().empty()) continue;
    samples.emplace_back(json::make_object({{"cacheEntryName", *name}}));
  }
  return json::Value(std::move(samples));
}

}  // namespace

// Anything but the two finished states reads as pending, including a missing steps object or an
// unknown word. The returned view can point into progress, so use it while progress is alive.
std::string_view help_step_status(const json::Value& progress, std::string_view step) {
  const json::Value* steps = progress.find("steps");
  const json::Value* status = steps != nullptr ? steps->find(step) : nullptr;
  if (status != nullptr && status->is_string() &&
      (status->as_string() == "completed" || status->as_string() == "skipped")) {
    return status->as_string();
  }
  return "pending";
}

// Builds a new value from known keys instead of editing the given one, so unknown members
// disappear and each step in kHelpSteps gets a status.
json::Value normalize_help_progress(const json::Value& value) {
  json::Object steps;
  for (std::string_view step : kHelpSteps) steps.insert(std::string(step), json::Value(help_step_status(value, step)));
  // The index is capped at kHelpStepsDone, so a larger saved index reads as done; the other counts
  // have no upper limit.
  return json::Value(json::make_object({
      {"active", member_bool(value, "active")},
      {"baselineWind", member_text(value, "baselineWind")},
      {"index", std::min(member_count(value, "index"), kHelpStepsDone)},
      {"initialized", member_bool(value, "initialized")},
      {"preparedSampleSeedId", member_text(value, "preparedSampleSeedId")},
      {"preparedSampleVersion", member_count(value, "preparedSampleVersion")},
      {"run", member_count(value, "run")},
      {"startupTipsDisabled", member_bool(value, "startupTipsDisabled")},
      {"steps", json::Value(std::move(steps))},
      {"temporarySamples", temporary_samples(value)},
      {"welcomeDismissed", member_bool(value, "welcomeDismissed")},
  }));
}

}  // namespace bw::host
