// Writing the snapshot from the texts of its parts that did not change.
#include "brightwake/host/host_application/snapshot_text.h"

#include "brightwake/json/record.h"

namespace bw::host {

namespace {

using json::field;

// The workspace and the snapshot as written, with the parts that keep their text.
struct WorkspaceStateText {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  // Each entry refers to a text held by SnapshotTextCache, so this struct must not outlive the
  // cached strings.
  std::map<std::string, PrewrittenJson> profiles;
  AnalysisControlDockState analysis_control_dock;
  PhoneTwoViewState phone_two_view;

  static const json::RecordSpec& json_record() {
    using W = WorkspaceStateText;
    // The record name and field list are spelled out here, apart from the real snapshot type. A
    // field added to the snapshot has to be added here and copied in SnapshotTextCache::write, or
    // it will be missing from the text.
    static const json::RecordSpec record_spec = json::RecordSpec("WorkspaceStateSnapshot",
                                       {
                                           field("contractName", &W::contract_name),
                                           field("contractVersion", &W::contract_version),
                                           field("profiles", &W::profiles),
                                           field("analysisControlDock", &W::analysis_control_dock),
                                           field("phoneTwoView", &W::phone_two_view),
                                       }).wide_integers_as_integers();
    return record_spec;
  }
};

struct HostSnapshotText {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string active_profile;
  WorkspaceStateText workspace;
  // Feature settings, picker state and the workspace profiles are the parts reused as text; the
  // other fields are written anew on each call.
  PrewrittenJson feature_settings;
  PrewrittenJson picker_state;
  ApplicationSessionState application_session;

  static const json::RecordSpec& json_record() {
    using S = HostSnapshotText;
    static const json::RecordSpec record_spec = json::RecordSpec("HostApplicationSnapshot",
                                       {
                                           field("contractName", &S::contract_name),
                                           field("contractVersion", &S::contract_version),
                                           field("activeProfile", &S::active_profile),
                                           field("workspace", &S::workspace),
                                           field("featureSettings", &S::feature_settings),
                                           field("pickerState", &S::picker_state),
                                           field("applicationSession", &S::application_session),
                                       }).wide_integers_as_integers();
    return record_spec;
  }
};

// text_of picks between these two by the type of the kept value, so a new kind of cached part
// needs its own overload.
std::string written(const WorkspaceProfileState& profile) { return json::write_contract_compact(profile); }
std::string written(const json::Value& value) { return json::to_compact(value); }

}  // namespace

// Returns the kept text, rewriting it first if there is none yet or the value differs. The
// reference points into kept and its content lasts until the next rewrite of that entry.
template <class T>
const std::string& SnapshotTextCache::text_of(Kept<T>& kept, const T& value) {
  // Equality is the test, whichever command changed what: a NaN never equals, so it is rewritten.
  if (!kept.value || !(*kept.value == value)) {
    // The copy is what the next call compares with, so value and text must be replaced together.
    kept.value = value;
    kept.text = written(value);
  }
  return kept.text;
}

std::string SnapshotTextCache::write(const HostApplicationSnapshot& snapshot) {
  // Profiles that left the snapshot lose their cached text, so the cache does not grow with names
  // no longer in use.
  std::erase_if(profiles_, [&](const auto& kept) { return !snapshot.workspace.profiles.contains(kept.first); });
  HostSnapshotText text;
  text.contract_name = snapshot.contract_name;
  text.contract_version = snapshot.contract_version;
  text.active_profile = snapshot.active_profile;
  const WorkspaceStateSnapshot& workspace = snapshot.workspace;
  text.workspace.contract_name = workspace.contract_name;
  text.workspace.contract_version = workspace.contract_version;
  for (const auto& [name, profile] : workspace.profiles) {
    // profiles_[name] creates an empty entry for a new profile, which text_of then fills. The
    // addresses collected here are read only at the end, so adding later profiles must not move
    // earlier entries. The end hint merely saves searching when names arrive in order.
    text.workspace.profiles.emplace_hint(text.workspace.profiles.end(), name,
                                         PrewrittenJson{&text_of(profiles_[name], profile)});
  }
  text.workspace.analysis_control_dock = workspace.analysis_control_dock;
  text.workspace.phone_two_view = workspace.phone_two_view;
  text.feature_settings = PrewrittenJson{&text_of(feature_settings_, snapshot.feature_settings)};
  text.picker_state = PrewrittenJson{&text_of(picker_state_, snapshot.picker_state)};
  text.application_session = snapshot.application_session;
  // All the pointers gathered above are followed here, which is why no cached text may change
  // between collecting it and this call.
  return json::write_contract_compact(text);
}

}  // namespace bw::host
