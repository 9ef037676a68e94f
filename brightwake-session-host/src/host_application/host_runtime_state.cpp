// Field tables of the host runtime state.
#include "brightwake/host/host_application/host_runtime_state.h"

#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// The quoted names are the JSON keys and are independent of the C++ member names, so a member can
// be renamed freely while a changed key changes the JSON form.
const json::RecordSpec& PhoneViewsDraftState::json_record() {
  using D = PhoneViewsDraftState;
  // Built on the first call and shared by all later ones, which lets callers hold on to the
  // returned reference.
  static const json::RecordSpec record_spec("PhoneViewsDraftState", {
                                                                 field("mode", &D::mode),
                                                                 field("singleSelection", &D::single_selection),
                                                                 field("twoSelection", &D::two_selection),
                                                             });
  return record_spec;
}

// The ratios and the fallback flag are derived by recompute_phone_split_presentation from the
// profile, the usable extent and the registry. With a minimum pane extent of 320 and a usable
// extent of 1000, the share is 0.32, so a wider registry range narrows to 0.32 to 0.68 and a kept
// ratio of 0.8 takes effect as 0.68. At an extent of 600 two panes no longer fit, and all three
// ratios become 0.5 with the flag set.
const json::RecordSpec& PhoneTwoViewPresentation::json_record() {
  using P = PhoneTwoViewPresentation;
  static const json::RecordSpec record_spec("PhoneTwoViewPresentation",
                                     {
                                         field("profile", &P::profile),
                                         field("usableExtent", &P::usable_extent),
                                         field("effectiveRatio", &P::effective_ratio),
                                         field("minimumRatio", &P::minimum_ratio),
                                         field("maximumRatio", &P::maximum_ratio),
                                         field("compactViewportFallback", &P::compact_viewport_fallback),
                                     });
  return record_spec;
}

// dispatch_host_command moves this state into the transition while the reply is written, then
// moves it back into the host.
const json::RecordSpec& HostRuntimeState::json_record() {
  using S = HostRuntimeState;
  // Only the two phone entries are marked defaulted. The presentation may be empty, in which case
  // recomputing it does nothing.
  static const json::RecordSpec record_spec("HostRuntimeState",
                                     {
                                         field("contractName", &S::contract_name),
                                         field("contractVersion", &S::contract_version),
                                         field("fleetRoles", &S::fleet_roles),
                                         field("phoneViewsDraft", &S::phone_views_draft).defaulted(),
                                         field("phoneTwoViewPresentation", &S::phone_two_view_presentation).defaulted(),
                                     });
  return record_spec;
}

// Sets just the contract name and version; the revision, the primary focus and the rest keep the
// values FleetRoleSession starts with.
FleetRoleSession default_fleet_role_session() {
  FleetRoleSession session;
  session.contract_name = std::string(kFleetRoleSessionContractName);
  session.contract_version = kFleetRoleSessionContractVersion;
  return session;
}

// The starting values come from the type itself, so a new default belongs with its members.
HostRuntimeState default_host_runtime_state() { return HostRuntimeState{}; }

}  // namespace bw::host
