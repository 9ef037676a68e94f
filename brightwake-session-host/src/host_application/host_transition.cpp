// Field tables of the transition and of its effects.
#include "brightwake/host/host_application/host_transition.h"

#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Gives the JSON shape of a host transition and of its effects, and builds the effects that
// commands queue. One struct carries every kind of effect: its type tells them apart, and a
// builder sets just the members its kind needs. Members left unset stay out of the JSON, so a new
// kind usually means a new optional field here and a builder below. The builders touch no shared
// state; they return the effect by value and the caller decides where it goes.
const json::RecordSpec& HostTransitionEffect::json_record() {
  using E = HostTransitionEffect;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid and later calls cost nothing.
  static const json::RecordSpec record_spec(
      "HostTransitionEffect",
      {
          field("type", &E::type),
          field("plan", &E::plan).omit_when_absent(),
          field("decision", &E::decision).omit_when_absent(),
          field("diagnostic", &E::diagnostic).omit_when_absent(),
          field("featureId", &E::feature_id).omit_when_absent(),
          field("surfaceId", &E::surface_id).omit_when_absent(),
          field("profile", &E::profile).omit_when_absent(),
          field("operationId", &E::operation_id).omit_when_absent(),
          field("itemId", &E::item_id).omit_when_absent(),
          field("logIds", &E::log_ids).omit_when_absent(),
          field("action", &E::action).omit_when_absent(),
          field("operationType", &E::operation_type).omit_when_absent(),
          field("frame", &E::frame).omit_when_absent(),
          field("mode", &E::mode).omit_when_absent(),
          field("visible", &E::visible).omit_when_absent(),
          field("expanded", &E::expanded).omit_when_absent(),
          field("reason", &E::reason).omit_when_absent(),
          field("revision", &E::revision).omit_when_absent(),
          field("restored", &E::restored).omit_when_absent(),
          field("refreshSurfaceIds", &E::refresh_surface_ids).omit_when_absent(),
          field("primaryFocusChanged", &E::primary_focus_changed).omit_when_absent(),
          field("primaryFocusLogId", &E::primary_focus_log_id).omit_when_absent(),
          field("fleetRoleRevision", &E::fleet_role_revision).omit_when_absent(),
      });
  return record_spec;
}

const json::RecordSpec& HostTransition::json_record() {
  using T = HostTransition;
  // Unlike the effect's table, no field here is marked to be left out, so a transition without
  // effects still names its effects key.
  static const json::RecordSpec record_spec("HostTransition", {
                                                           field("contractName", &T::contract_name),
                                                           field("contractVersion", &T::contract_version),
                                                           field("state", &T::state),
                                                           field("runtimeState", &T::runtime_state),
                                                           field("changedSurfaceIds", &T::changed_surface_ids),
                                                           field("effects", &T::effects),
                                                       });
  return record_spec;
}

// Sets nothing, so the kind comes from the default value of the struct's type member. Changing
// that default would change what this returns.
HostTransitionEffect persist_snapshot_effect() { return HostTransitionEffect{}; }

// Common start for effects about one surface. A builder that needs more members calls this first
// and adds to the result, as mark_surface_dirty_effect does.
HostTransitionEffect surface_effect(HostEffectKind kind, std::string surface_id) {
  HostTransitionEffect effect;
  effect.type = kind;
  effect.surface_id = std::move(surface_id);
  return effect;
}

// The revision goes out under the key "revision", while recompute_analysis_control_effect puts its
// own under "fleetRoleRevision". A reader of both kinds must look under the right key.
HostTransitionEffect fleet_roles_committed_effect(std::uint64_t revision, bool primary_focus_changed) {
  HostTransitionEffect effect;
  effect.type = HostEffectKind::fleet_roles_committed;
  effect.revision = revision;
  effect.primary_focus_changed = primary_focus_changed;
  return effect;
}

HostTransitionEffect mark_surface_dirty_effect(std::string surface_id, std::string reason, std::uint64_t revision) {
  HostTransitionEffect effect = surface_effect(HostEffectKind::mark_surface_dirty, std::move(surface_id));
  effect.reason = std::move(reason);
  effect.revision = revision;
  return effect;
}

// Without a primary focus log the optional stays empty and the key "primaryFocusLogId" is left out
// of the JSON, so its absence is what tells the reader there is none.
HostTransitionEffect recompute_analysis_control_effect(std::optional<std::string> primary_focus_log_id,
                                                       std::uint64_t fleet_role_revision) {
  HostTransitionEffect effect;
  effect.type = HostEffectKind::recompute_analysis_control;
  effect.primary_focus_log_id = std::move(primary_focus_log_id);
  effect.fleet_role_revision = fleet_role_revision;
  return effect;
}

}  // namespace bw::host
