// What a mutation reports: the changed logs and keys, the revision counters before and after,
// its warnings and the follow-up effects; with the builders every mutation uses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kMutationResultContractName = "BrightwakeMutationResult";
inline constexpr std::uint32_t kMutationResultContractVersion = 1;
inline constexpr std::string_view kMutationNotAppliedMessage = "Mutation was not applied";

// `ChangedKeys` (written as `MutationChangedKeys`): seven lists, sorted and unique in a result.
struct ChangedKeys {
  std::vector<std::string> columns;
  std::vector<std::string> metadata;
  std::vector<std::string> values;
  std::vector<std::string> derived;
  std::vector<std::string> subsets;
  std::vector<std::string> multiscale;
  std::vector<std::string> maneuvers;

  bool empty() const;
  static const json::RecordSpec& json_record();
  bool operator==(const ChangedKeys&) const = default;
};

struct RevisionChanges {
  RevisionSnapshot before;
  RevisionSnapshot after;
  std::vector<std::string> changed;  // counter names whose values differ, in counter order

  static const json::RecordSpec& json_record();
  bool operator==(const RevisionChanges&) const = default;
};

struct MutationDiagnostic {
  std::string level;
  std::string code;
  std::string message;
  std::string log_id;  // empty when not known
  std::string key;     // empty when the command has none

  static const json::RecordSpec& json_record();
  bool operator==(const MutationDiagnostic&) const = default;
};

// A list of texts several records of one answer name alike (a mutation's effects, and the batch's
// copies of them): held once and shared, never changed after it is made. A batch of 10,000 whole-log
// mutations would otherwise copy each log's keys ten times over.
class SharedTexts {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  SharedTexts() = default;
  SharedTexts(std::vector<std::string> texts)  // NOLINT(google-explicit-constructor): a list stands for its share
      : held_(texts.empty() ? nullptr : std::make_shared<const Held>(std::move(texts))) {}

  const std::vector<std::string>& list() const { return held_ ? held_->texts : empty_list(); }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const std::string& operator[](std::size_t i) const { return list()[i]; }

  // The list's compact JSON text, and that text escaped as the inside of a JSON string: made once, at
  // the first call, for every record that shares the list (each written alike).
  struct Written {
    std::string_view text;
    std::string_view escaped;
  };
  Written written() const;

  bool operator==(const SharedTexts& other) const { return held_ == other.held_ || list() == other.list(); }
  bool operator==(const std::vector<std::string>& other) const { return list() == other; }

 private:
  struct Held {
    explicit Held(std::vector<std::string> t) : texts(std::move(t)) {}
    std::vector<std::string> texts;
    mutable std::once_flag once;
    mutable std::string text, escaped;
  };
  static const std::vector<std::string>& empty_list();
  std::shared_ptr<const Held> held_;
};

struct MutationEffect {
  std::string type;
  SharedTexts log_ids;
  SharedTexts keys;
  std::string reason;  // "mutation:<command>"

  static const json::RecordSpec& json_record();
  bool operator==(const MutationEffect&) const = default;
};

struct BrightwakeMutationResult {
  std::string contract_name{kMutationResultContractName};
  std::uint32_t contract_version = kMutationResultContractVersion;
  std::string command;
  bool changed = false;
  std::vector<std::string> changed_log_ids;
  ChangedKeys changed_keys;
  RevisionChanges revisions;
  std::vector<MutationDiagnostic> diagnostics;
  std::vector<MutationEffect> effects;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeMutationResult&) const = default;
};

// Sorts by bytes and drops repeats.
void sort_unique(std::vector<std::string>& texts);
void sort_unique(ChangedKeys& keys);
// Appends each of the other record's lists to the same list; repeats are kept.
void append_changed_keys(ChangedKeys& into, const ChangedKeys& other);

// Counter names in counter order ("modelRevision" ... "projectionRevision").
std::span<const std::string_view> revision_names();
// Adds one to each named counter, staying at the u64 maximum; unknown names are ignored.
void bump_revisions(RevisionSnapshot& revisions, std::initializer_list<std::string_view> names);
// 0 for an unknown name.
std::uint64_t revision_by_name(const RevisionSnapshot& revisions, std::string_view name);
std::vector<std::string> changed_revision_names(const RevisionSnapshot& before, const RevisionSnapshot& after);
// +1 on the seven counters an attach or a whole-log mutation raises (all but selection and projection).
void bump_seven_revisions(RevisionSnapshot& revisions);

BrightwakeMutationResult unchanged_mutation_result(std::string_view command, const RevisionSnapshot& revisions);
BrightwakeMutationResult not_applied_mutation_result(std::string_view command, const RevisionSnapshot& revisions,
                                                     std::string_view log_id, std::string_view key,
                                                     std::string_view code);
BrightwakeMutationResult build_mutation_result(std::string_view command, const RevisionSnapshot& before,
                                                 const RevisionSnapshot& after, std::vector<std::string> log_ids,
                                                 ChangedKeys changed_keys);
BrightwakeMutationResult build_mutation_result_for_log(std::string_view command, const RevisionSnapshot& before,
                                                         const RevisionSnapshot& after, std::string_view log_id,
                                                         ChangedKeys changed_keys);

// Copies of at most the first 48 items of an array; empty for any other value. Keeps debug data small.
std::vector<json::Value> json_array_items(const json::Value& value);

// Effect types of a changed result of the command, in order.
std::span<const std::string_view> mutation_effect_types(std::string_view command);

// Everything a resident log holds, by category; used when a whole log comes or goes.
ChangedKeys log_changed_keys(const ResidentLog& log);
// The changed keys of all the logs together, each list sorted and unique.
ChangedKeys merge_changed_keys(std::span<const ResidentLogPtr> logs);

}  // namespace bw::core
