// Line observations (an observed start or finish line end, or a start signal), the selection that
// assigns them to the five line slots, the Lines query, and the pure checks every Lines operation runs
// before relying on one of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brightwake/core/lines/race_lines.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kLineObservationContract = "BrightwakeLineObservation";
inline constexpr std::string_view kLineSelectionContract = "BrightwakeLineSelection";
inline constexpr std::string_view kLinesQueryContract = "BrightwakeLinesQuery";
inline constexpr std::string_view kStartLineEnd = "start_line_end";
inline constexpr std::string_view kFinishLineEnd = "finish_line_end";
inline constexpr std::string_view kStartSignal = "start_signal";
inline constexpr std::string_view kPortSide = "port";
inline constexpr std::string_view kStarboardSide = "starboard";
// The longest pages a Lines query may ask for.
inline constexpr std::uint64_t kMaxLinesPageSize = 200;

// The error value of every Lines check: exactly one, the first failure.
struct LinesError {
  std::string code;
  std::string message;
  bool operator==(const LinesError&) const = default;
};

template <class T>
using LinesResult = Result<T, LinesError>;
using LinesStatus = Result<void, LinesError>;

struct LineObservation {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string id;
  std::string kind;
  std::optional<std::string> side;
  double ts_ms = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  std::string note;
  std::string source_identity;
  std::string provider;
  std::string source_log_id;
  std::string source_asset_id;
  std::string source_mode;
  std::string participant_name;
  bool imported = false;
  double created_at_ms = 0;
  double updated_at_ms = 0;
  std::uint64_t revision = 1;
  bool tombstone = false;

  static const json::RecordSpec& json_record();
  bool operator==(const LineObservation&) const = default;
};

struct LineSelection {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::optional<LineSelectionEntry> start_port;
  std::optional<LineSelectionEntry> start_starboard;
  std::optional<LineSelectionEntry> start_time;
  std::optional<LineSelectionEntry> finish_port;
  std::optional<LineSelectionEntry> finish_starboard;
  std::uint64_t revision = 0;
  double saved_at_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LineSelection&) const = default;
};

struct LinesTimeRange {
  double from_ts_ms = 0;
  double to_ts_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesTimeRange&) const = default;
};

struct LinesQuery {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<LinesTimeRange> utc_ranges;
  std::vector<std::string> kinds;
  std::vector<std::string> sides;
  std::uint64_t page_size = kMaxLinesPageSize;
  std::optional<std::string> page_token;
  bool all_history = false;
  std::vector<std::string> pinned_observation_ids;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesQuery&) const = default;
};

// The five slots in their fixed visiting order.
enum class LineSlot : std::uint8_t { start_port, start_starboard, start_time, finish_port, finish_starboard };
inline constexpr std::array<LineSlot, 5> kLineSlots = {LineSlot::start_port, LineSlot::start_starboard,
                                                       LineSlot::start_time, LineSlot::finish_port,
                                                       LineSlot::finish_starboard};
std::string_view line_slot_name(LineSlot slot);
std::string_view line_slot_kind(LineSlot slot);
std::optional<std::string_view> line_slot_side(LineSlot slot);
std::string_view line_slot_legacy_type(LineSlot slot);
std::optional<LineSlot> line_slot_from_name(std::string_view name);
std::optional<LineSelectionEntry>& line_slot(LineSelection& selection, LineSlot slot);
const std::optional<LineSelectionEntry>& line_slot(const LineSelection& selection, LineSlot slot);

// Contract, version 1, every slot empty, revision 0, savedAtMs 0.
LineSelection empty_line_selection();
// Contract and version 1 with no filters, ranges or pins.
LinesQuery lines_query(std::vector<LinesTimeRange> ranges, std::uint64_t page_size, bool all_history);

// Trimmed, ASCII capitals lowered, runs of Unicode white space joined into one "_".
std::string normalize_line_token(std::string_view text);

struct LineHash128 {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};
LineHash128 line_hash128(std::string_view bytes);
// Lane A then lane B, 16 zero-padded lower-case hexadecimal digits each.
std::string line_hash_hex(std::string_view bytes);

// The same hash over bytes given in pieces: a long text is hashed without being held whole.
class LineHasher {
 public:
  LineHasher();
  void update(std::string_view bytes);
  LineHash128 digest() const { return hash_; }
  // As line_hash_hex.
  std::string hex() const;

 private:
  LineHash128 hash_;
  std::uint64_t index_ = 0;
};

bool is_canonical_uuid(std::string_view text);
std::string stable_source_identity(const LineObservation& observation);
std::string imported_observation_id(const LineObservation& normalized);
// Both present and finite, |lat| <= 90, |lon| <= 180 and not both exactly 0.
bool is_valid_line_location(const std::optional<double>& lat, const std::optional<double>& lon);

LinesResult<LineObservation> validate_line_observation(LineObservation observation);
LinesResult<LineSelection> validate_line_selection_snapshot(LineSelection selection);
LinesStatus check_distinct_line_ends(const std::optional<LineSelectionEntry>& port,
                                     const std::optional<LineSelectionEntry>& starboard, std::string_view pair);
std::optional<LineSelectionEntry> line_slot_entry(const LineSelection& selection, std::string_view slot_name);
LinesStatus set_line_slot_entry(LineSelection& selection, std::string_view slot_name,
                                std::optional<LineSelectionEntry> entry);
std::optional<LineSlot> line_slot_of_observation(const LineObservation& observation);
// "port_end", "stbd_end", "start_time", "finish_port", "finish_stbd" or empty text.
std::string_view legacy_event_type_of(std::string_view kind, const std::optional<std::string>& side);
// The marker type a window draws for a line event: as the legacy type, but a start signal of any side.
std::optional<std::string_view> line_event_marker_type(std::string_view kind, const std::optional<std::string>& side);
// The slot of a legacy Events type ("port_end", "stbd_end", "start_time", "finish_port", "finish_stbd").
std::optional<LineSlot> line_slot_of_legacy_event_type(std::string_view type);
LineSelectionEntry selection_entry_from_observation(const LineObservation& observation);
bool is_line_complete(const std::optional<LineSelectionEntry>& port, const std::optional<LineSelectionEntry>& starboard,
                      std::string_view kind);
LinesStatus validate_lines_query(const LinesQuery& query);
bool line_observation_matches_query(const LineObservation& observation, const LinesQuery& query);
// A query's kinds and sides read once into sets of their normalised tokens, for testing many
// observations: each test then costs one look-up however long the lists.
class LinesQueryMatcher {
 public:
  explicit LinesQueryMatcher(const LinesQuery& query);
  bool matches(const LineObservation& observation) const;

 private:
  const LinesQuery& query_;
  std::unordered_set<std::string> kinds_;
  std::unordered_set<std::string> sides_;
};
// Validated observations in id order (bytes), one per id; of equal ids the higher revision, then the
// later update wins, and of full ties the first given.
LinesResult<std::vector<LineObservation>> normalize_line_observations(std::vector<LineObservation> observations);
// The observation of `id` in a list `normalize_line_observations` gave, or null.
const LineObservation* find_normalized_line_observation(std::span<const LineObservation> normalized,
                                                        std::string_view id);
LinesResult<LineObservation> restore_hidden_observation(LineObservation observation, double now_ms);

// round(degrees x 1,000,000) as a saturating i64; 0 for an absent coordinate.
std::int64_t line_e6(const std::optional<double>& degrees);
// round(x) when finite, else 0.
double rounded_or_zero(double x);

}  // namespace bw::core
