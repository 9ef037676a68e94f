// Field tables of the value registry snapshot, its definitions and their extension fields.
#include "brightwake/core/snapshot/value_registry_snapshot.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Describes the value registry snapshot from the inside out: name and value pairs for extensions,
// the definition of one value, and the registry that holds the definitions. Each type has its own
// table, built on the first call and returned by reference afterwards. A change to the
// definition's table reaches the registry through its nested fields, so the effect is wider than
// one record.
const json::RecordSpec& ValueExtensionField::json_record() {
  static const json::RecordSpec record_spec("ValueExtensionField", {
                                                                field("name", &ValueExtensionField::name),
                                                                field("value", &ValueExtensionField::value),
                                                            });
  return record_spec;
}

// Extension data is kept under extensionFields and not mixed in with the fixed names, so an
// extension called "units" would not collide with the definition's own units entry.
const json::RecordSpec& ValueDefinition::json_record() {
  using D = ValueDefinition;
  // No entry is defaulted, the many switches included. A definition therefore spells out its full
  // set of settings, and a new entry should be weighed against definitions already stored without
  // it. The JSON name is given by hand and need not follow the member name mechanically, as
  // is360Degrees and is360_degrees show.
  static const json::RecordSpec record_spec("ValueDefinition", {
                                                            field("key", &D::key),
                                                            field("showName", &D::show_name),
                                                            field("abbreviation", &D::abbreviation),
                                                            field("units", &D::units),
                                                            field("pointMode", &D::point_mode),
                                                            field("compareMode", &D::compare_mode),
                                                            field("digitsShow", &D::digits_show),
                                                            field("addGain", &D::add_gain),
                                                            field("changeMinPeak", &D::change_min_peak),
                                                            field("changeMinTimeMs", &D::change_min_time_ms),
                                                            field("calcTravel", &D::calc_travel),
                                                            field("calcChanges", &D::calc_changes),
                                                            field("calcRate", &D::calc_rate),
                                                            field("windRecalc", &D::wind_recalc),
                                                            field("is360Degrees", &D::is360_degrees),
                                                            field("absolute", &D::absolute),
                                                            field("changeOnly", &D::change_only),
                                                            field("windward", &D::windward),
                                                            field("legwise", &D::legwise),
                                                            field("fastTreeBase", &D::fast_tree_base),
                                                            field("extensionFields", &D::extension_fields),
                                                        });
  return record_spec;
}

// Keeps defaultDefinition apart from rows, so the fallback entry does not have to be searched for
// in the list or told apart from ordinary rows by its key. The keyNormalization setting travels
// with the snapshot, which lets a reader see it next to the keys it concerns. The table itself
// does not normalise keys or look for duplicates among the rows.
const json::RecordSpec& ValueRegistrySnapshot::json_record() {
  using R = ValueRegistrySnapshot;
  static const json::RecordSpec record_spec("ValueRegistrySnapshot", {
                                                                  field("contractName", &R::contract_name),
                                                                  field("contractVersion", &R::contract_version),
                                                                  field("keyNormalization", &R::key_normalization),
                                                                  field("defaultDefinition", &R::default_definition),
                                                                  field("rows", &R::rows),
                                                              });
  return record_spec;
}

}  // namespace bw::core
