// Line observation, selection and query records and their checks.
#include "brightwake/core/lines/line_observations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>

#include <fmt/format.h>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The spec is a function-local static, built on the first call and shared by later ones, which is
// what makes returning a reference to it valid.
const json::RecordSpec& LineObservation::json_record() {
  using O = LineObservation;
  static const json::RecordSpec record_spec("LineObservation", {
                                                                   field("contractName", &O::contract_name),
                                                                   field("contractVersion", &O::contract_version),
                                                                   field("id", &O::id),
                                                                   field("kind", &O::kind),
                                                                   field("side", &O::side).defaulted(),
                                                                   field("tsMs", &O::ts_ms),
                                                                   field("lat", &O::lat).defaulted(),
                                                                   field("lon", &O::lon).defaulted(),
                                                                   field("note", &O::note).defaulted(),
                                                                   field("sourceIdentity", &O::source_identity).defaulted(),
                                                                   field("provider", &O::provider).defaulted(),
                                                                   field("sourceLogId", &O::source_log_id).defaulted(),
                                                                   field("sourceAssetId", &O::source_asset_id).defaulted(),
                                                                   field("sourceMode", &O::source_mode).defaulted(),
                                                                   field("participantName", &O::participant_name).defaulted(),
                                                                   field("imported", &O::imported).defaulted(),
                                                                   field("createdAtMs", &O::created_at_ms).defaulted(),
                                                                   field("updatedAtMs", &O::updated_at_ms).defaulted(),
                                                                   field("revision", &O::revision).defaulted(),
                                                                   field("tombstone", &O::tombstone).defaulted(),
                                                               });
  return record_spec;
}

const json::RecordSpec& LineSelection::json_record() {
  using S = LineSelection;
  static const json::RecordSpec record_spec("LineSelection", {
                                                                 field("contractName", &S::contract_name),
                                                                 field("contractVersion", &S::contract_version),
                                                                 field("startPort", &S::start_port).defaulted(),
                                                                 field("startStarboard", &S::start_starboard).defaulted(),
                                                                 field("startTime", &S::start_time).defaulted(),
                                                                 field("finishPort", &S::finish_port).defaulted(),
                                                                 field("finishStarboard", &S::finish_starboard).defaulted(),
                                                                 field("revision", &S::revision).defaulted(),
                                                                 field("savedAtMs", &S::saved_at_ms).defaulted(),
                                                             });
  return record_spec;
}

const json::RecordSpec& LinesTimeRange::json_record() {
  static const json::RecordSpec record_spec("LinesTimeRange", {
                                                                  field("fromTsMs", &LinesTimeRange::from_ts_ms),
                                                                  field("toTsMs", &LinesTimeRange::to_ts_ms),
                                                              });
  return record_spec;
}

const json::RecordSpec& LinesQuery::json_record() {
  using Q = LinesQuery;
  // The page size and the finiteness of the ranges are checked in validate_lines_query, so a
  // record read through this spec still has to pass there.
  static const json::RecordSpec record_spec(
      "LinesQuery", {
                        field("contractName", &Q::contract_name),
                        field("contractVersion", &Q::contract_version),
                        field("utcRanges", &Q::utc_ranges).defaulted(),
                        field("kinds", &Q::kinds).defaulted(),
                        field("sides", &Q::sides).defaulted(),
                        field("pageSize", &Q::page_size).usize().defaulted(),
                        field("pageToken", &Q::page_token).defaulted(),
                        field("allHistory", &Q::all_history).defaulted(),
                        field("pinnedObservationIds", &Q::pinned_observation_ids).defaulted(),
                    });
  return record_spec;
}

namespace {

// A line note keeps at most this many characters (not bytes).
constexpr std::size_t kMaxLineNoteChars = 400;
// The two lanes of the derived-id hash: 64-bit FNV-1a, and a second lane mixed with the byte index.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// kFnvOffset with its two 32-bit halves swapped, so that the lanes start from different states.
constexpr std::uint64_t kLaneBOffset = 0x84222325cbf29ce4ULL;
constexpr std::uint64_t kLaneBPrime = 0x20000000366000ULL;
// Degrees to millionths of a degree, the unit in which line_e6 puts a position into an import key.
constexpr double kE6 = 1'000'000.0;

LinesError lines_error(std::string_view code, std::string_view message) {
  return LinesError{std::string(code), std::string(message)};
}

// The fixed facts of one selection slot. The views point at constants with static storage, so the
// accessors below can hand them out without copying.
struct SlotRow {
  std::string_view name;
  std::string_view kind;
  std::optional<std::string_view> side;
  std::string_view legacy_type;
};

// slot_row indexes this table by the enum's value, so the rows must stay in the order of
// LineSlot's values. Only the start time has no side.
constexpr std::array<SlotRow, 5> kSlotRows = {{
    {"startPort", kStartLineEnd, kPortSide, "port_end"},
    {"startStarboard", kStartLineEnd, kStarboardSide, "stbd_end"},
    {"startTime", kStartSignal, std::nullopt, "start_time"},
    {"finishPort", kFinishLineEnd, kPortSide, "finish_port"},
    {"finishStarboard", kFinishLineEnd, kStarboardSide, "finish_stbd"},
}};

// Already a token: ASCII with no white space and no capital (most stored observations).
bool is_line_token(std::string_view text) {
  // An empty text passes, as all_of holds for no characters. The cast matters where char is
  // signed: a byte such as 0xC3 would be negative and slip under the 0x80 test.
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != ' ' && !(b >= 0x09 && b <= 0x0D) && !(b >= 'A' && b <= 'Z');
  });
}

// The slot is not range-checked: it must be one of the five values that have a row.
const SlotRow& slot_row(LineSlot slot) { return kSlotRows[static_cast<std::size_t>(slot)]; }

// An absent side matches only an absent side, never an empty string. Past the first line both are
// present, so both can be dereferenced.
bool side_matches(const std::optional<std::string>& side, std::optional<std::string_view> wanted) {
  if (!side || !wanted) return !side && !wanted;
  return *side == *wanted;
}

// The first `count` characters (not bytes) of `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls just
  // before the lead byte of the character after the last one kept. With count 1, the bytes C3 A9
  // 31 give C3 A9: the lead byte 31 arrives when one character is already counted.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// The in-place forms leave a text that is already in shape untouched: a stored observation is
// checked again by every projection.
void keep_part(std::string& text, std::string_view part) {
  // `part` must be a view into `text` itself: only then does an equal size mean equal content. The
  // copy is finished before `text` changes, since `part` points into the buffer being replaced.
  if (part.size() != text.size()) text = std::string(part);
}

void trim_in_place(std::string& text) { keep_part(text, trim(text)); }

void normalize_token_in_place(std::string& text) {
  if (!is_line_token(text)) text = normalize_line_token(text);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Rounds to the nearest millionth: 51.1234567 gives 51123457. An absent coordinate gives 0, the
// same as a coordinate of zero.
std::int64_t line_e6(const std::optional<double>& degrees) {
  return degrees ? saturating_i64(std::round(*degrees * kE6)) : 0;
}

// NaN and the infinities become 0, so a stored time is always a finite whole number.
double rounded_or_zero(double x) { return std::isfinite(x) ? std::round(x) : 0.0; }

std::string_view line_slot_name(LineSlot slot) { return slot_row(slot).name; }
std::string_view line_slot_kind(LineSlot slot) { return slot_row(slot).kind; }
std::optional<std::string_view> line_slot_side(LineSlot slot) { return slot_row(slot).side; }
std::string_view line_slot_legacy_type(LineSlot slot) { return slot_row(slot).legacy_type; }

// The name must match exactly, in case as well; an unknown name gives nullopt.
std::optional<LineSlot> line_slot_from_name(std::string_view name) {
  for (LineSlot slot : kLineSlots) {
    if (line_slot_name(slot) == name) return slot;
  }
  return std::nullopt;
}

// finish_starboard leaves the switch and is returned below, so every path returns a reference. A
// slot value without a case of its own would also end up there.
std::optional<LineSelectionEntry>& line_slot(LineSelection& s, LineSlot slot) {
  switch (slot) {
    case LineSlot::start_port: return s.start_port;
    case LineSlot::start_starboard: return s.start_starboard;
    case LineSlot::start_time: return s.start_time;
    case LineSlot::finish_port: return s.finish_port;
    case LineSlot::finish_starboard: break;
  }
  return s.finish_starboard;
}

// The cast selects the overload above instead of calling this one again. That overload only picks
// a member and writes nothing, and the result is const again on return.
const std::optional<LineSelectionEntry>& line_slot(const LineSelection& s, LineSlot slot) {
  return line_slot(const_cast<LineSelection&>(s), slot);
}

// Sets the contract name and version that validate_line_selection_snapshot insists on.
LineSelection empty_line_selection() {
  LineSelection selection;
  selection.contract_name = std::string(kLineSelectionContract);
  selection.contract_version = 1;
  return selection;
}

// Fills in the contract but checks nothing: page size and ranges are judged by
// validate_lines_query. With `all_history` set, LinesQueryMatcher passes over the ranges.
LinesQuery lines_query(std::vector<LinesTimeRange> ranges, std::uint64_t page_size, bool all_history) {
  LinesQuery query;
  query.contract_name = std::string(kLinesQueryContract);
  query.contract_version = 1;
  query.utc_ranges = std::move(ranges);
  query.page_size = page_size;
  query.all_history = all_history;
  return query;
}

// Runs of white space become one underscore and those at the ends vanish: "  Start  Line " gives
// "start_line". A text of white space alone gives an empty token.
std::string normalize_line_token(std::string_view text) {
  if (is_line_token(text)) return std::string(text);
  std::string out;
  for (std::string_view piece : split_whitespace(text)) {
    if (!out.empty()) out += '_';
    out += ascii_lower(piece);
  }
  return out;
}

// Observation ids are derived from this hash, so a change to the offsets, the primes or the mixing
// gives every imported observation a new id.
LineHasher::LineHasher() : hash_{kFnvOffset, kLaneBOffset} {}

// The lanes and the byte index carry over between calls, so feeding a text in pieces gives the
// same digest as feeding it whole. Overflow in the products is intended: unsigned arithmetic wraps
// modulo 2^64.
void LineHasher::update(std::string_view bytes) {
  for (char c : bytes) {
    // Through unsigned char first: a negative char widened directly would set the upper 56 bits as
    // well, and the hash would depend on the platform's char.
    const auto b = static_cast<std::uint64_t>(static_cast<unsigned char>(c));
    hash_.a = (hash_.a ^ b) * kFnvPrime;
    hash_.b = (hash_.b ^ b ^ std::rotl(index_, 17)) * kLaneBPrime;
    ++index_;
  }
}

// Both lanes are padded with zeros to 16 digits, so the text is always 32 digits long and the
// border between the lanes stays fixed.
std::string LineHasher::hex() const { return fmt::format("{:016x}{:016x}", hash_.a, hash_.b); }

LineHash128 line_hash128(std::string_view bytes) {
  LineHasher hasher;
  hasher.update(bytes);
  return hasher.digest();
}

std::string line_hash_hex(std::string_view bytes) {
  LineHasher hasher;
  hasher.update(bytes);
  return hasher.hex();
}

// Checks the shape only: 36 characters, hyphens closing the groups of 8, 4, 4 and 4, and hex
// digits of either case elsewhere. White space around the text is tolerated, so a caller that
// stores the id must trim it, as validate_line_observation does.
bool is_canonical_uuid(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!is_hex_digit(c)) {
      return false;
    }
  }
  return true;
}

// The first candidate that is not blank wins: source identity, then asset id, then log id. The
// order is part of the derived ids: another order would rename imports that carry more than one of
// them. An empty result means that the observation has no usable identity.
std::string stable_source_identity(const LineObservation& o) {
  for (std::string_view candidate : {o.source_identity, o.source_asset_id, o.source_log_id}) {
    const std::string_view t = trim(candidate);
    if (!t.empty()) return std::string(t);
  }
  return {};
}

// The key takes kind, side, provider and source mode as they stand, so they must be normalised
// first, or two spellings of one observation would get two ids. An absent side leaves an empty
// part between its bars. The revision is not in the key, so the revisions of one import can share
// an id and be reduced to one by normalize_line_observations.
std::string imported_observation_id(const LineObservation& o) {
  const std::string identity = stable_source_identity(o);
  const std::string_view side = o.side ? std::string_view(*o.side) : std::string_view();
  std::string key;
  // For this source mode, time and position stay out of the key: an observation that is imported
  // again with a corrected time or place keeps its id. In the other branch such a correction makes
  // a new id.
  if (o.source_mode == "racesense_canonical") {
    key = fmt::format("{}|{}|{}|{}|{}", o.provider, identity, o.kind, side, o.source_mode);
  } else {
    key = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", o.provider, identity, o.kind, side, saturating_i64(std::round(o.ts_ms)),
                      line_e6(o.lat), line_e6(o.lon), o.source_mode);
  }
  return "line_import_" + line_hash_hex(key);
}

// Zero is refused only when both coordinates are zero: latitude 0 with longitude 5 is valid. A NaN
// or an infinity fails as an absent value does.
bool is_valid_line_location(const std::optional<double>& lat, const std::optional<double>& lon) {
  return lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180 &&
         !(*lat == 0 && *lon == 0);
}

// Works on its own copy and returns it normalised, or the first failure met. The order counts:
// tokens are put in shape before they are compared, the timestamp is rounded before the other
// times fall back on it, and the id is derived last, from fields in their final form.
LinesResult<LineObservation> validate_line_observation(LineObservation o) {
  if (o.contract_name != kLineObservationContract || o.contract_version != 1) {
    return fail(lines_error("lines_observation_contract", "Unsupported Line observation contract."));
  }
  normalize_token_in_place(o.kind);
  if (o.side) {
    normalize_token_in_place(*o.side);
    const std::string& side = *o.side;
    // The short forms are rewritten to the constants that the slot table compares with. A side
    // that is present but empty is an error, not an absent side.
    if (side == "p" || side == "port") {
      if (side != kPortSide) o.side = std::string(kPortSide);
    } else if (side == "s" || side == "stbd" || side == "starboard") {
      if (side != kStarboardSide) o.side = std::string(kStarboardSide);
    } else {
      return fail(lines_error("lines_observation_side", "Line end side must be port or starboard."));
    }
  }
  const bool line_end = o.kind == kStartLineEnd || o.kind == kFinishLineEnd;
  // A side requires a line end, and no side requires a start signal. So a line end without a side,
  // a start signal with one and an unknown kind all fail here.
  if (o.side ? !line_end : o.kind != kStartSignal) {
    return fail(lines_error("lines_observation_kind_side", "Line observation kind and side are incompatible."));
  }
  if (!std::isfinite(o.ts_ms)) {
    return fail(lines_error("lines_observation_timestamp", "A finite Line observation timestamp is required."));
  }
  // Line ends keep whole milliseconds, start signals whole seconds: 1499.6 becomes 1500 for a line
  // end but 1000 for a start signal.
  o.ts_ms = line_end ? std::round(o.ts_ms) : std::round(o.ts_ms / 1000) * 1000;
  // A line end is useless without a position, but a start signal is mainly a time: its bad or
  // half-given position is dropped. Afterwards latitude and longitude are both present or both
  // absent.
  if (!is_valid_line_location(o.lat, o.lon)) {
    if (line_end) {
      return fail(lines_error("lines_observation_location", "Line end observations require valid non-zero coordinates."));
    }
    o.lat.reset();
    o.lon.reset();
  }
  // Trimmed before it is cut, so leading white space does not use up the character limit.
  keep_part(o.note, first_chars(trim(o.note), kMaxLineNoteChars));
  normalize_token_in_place(o.provider);
  normalize_token_in_place(o.source_mode);
  // The list holds pointers, so the observation's own strings are trimmed and not copies of them.
  for (std::string* text : {&o.source_identity, &o.source_log_id, &o.source_asset_id, &o.participant_name}) {
    trim_in_place(*text);
  }
  // A creation time that is not finite falls back on the observation's time, and the update time
  // below on the creation time, so this line must come first.
  o.created_at_ms = std::isfinite(o.created_at_ms) ? std::round(o.created_at_ms) : o.ts_ms;
  o.updated_at_ms = std::isfinite(o.updated_at_ms) ? std::round(o.updated_at_ms) : o.created_at_ms;
  // Revision 0 counts as not set; a validated observation has at least revision 1.
  if (o.revision == 0) o.revision = 1;
  if (o.imported) {
    if (stable_source_identity(o).empty()) {
      return fail(lines_error("lines_import_identity", "Imported Line observations require a stable source identity."));
    }
    // Whatever id an import came with is replaced, so importing the same source again gives the
    // same id.
    o.id = imported_observation_id(o);
  } else if ((!is_canonical_uuid(o.id) && !has_prefix(o.source_mode, "legacy_migration")) || trim(o.id).empty()) {
    return fail(lines_error("lines_manual_uuid", "Manual Line observations require a UUID."));
  }
  // Lists are sorted and searched by the exact id, so white space around it would make one
  // observation look like two.
  trim_in_place(o.id);
  return o;
}

// Apart from `saved_at_ms`, which is rounded, the snapshot is checked as it stands: kinds and
// sides must already be normalised tokens. Empty slots are skipped, so a selection with nothing
// chosen is valid.
LinesResult<LineSelection> validate_line_selection_snapshot(LineSelection selection) {
  if (selection.contract_name != kLineSelectionContract || selection.contract_version != 1) {
    return fail(lines_error("lines_selection_contract", "Unsupported Line selection contract."));
  }
  for (LineSlot slot : kLineSlots) {
    const std::optional<LineSelectionEntry>& entry = line_slot(selection, slot);
    if (!entry) continue;
    const LineValueSnapshot& value = entry->value;
    if (!std::isfinite(value.ts_ms)) {
      return fail(lines_error("lines_selection_timestamp", "Line selection snapshots require a finite timestamp."));
    }
    if (value.kind != line_slot_kind(slot) || !side_matches(value.side, line_slot_side(slot))) {
      return fail(
          lines_error("lines_selection_value_mismatch", "Line selection snapshot kind/side does not match its slot."));
    }
    // The start time may lack a position, as a validated start signal may.
    if (slot != LineSlot::start_time && !is_valid_line_location(value.lat, value.lon)) {
      return fail(lines_error("lines_observation_location", "Line end observations require valid non-zero coordinates."));
    }
  }
  BW_TRY_STATUS(check_distinct_line_ends(selection.start_port, selection.start_starboard, "Start"));
  BW_TRY_STATUS(check_distinct_line_ends(selection.finish_port, selection.finish_starboard, "Finish"));
  selection.saved_at_ms = rounded_or_zero(selection.saved_at_ms);
  return selection;
}

// Fails only when both entries are present and name the same observation. An entry without an
// observation id cannot clash. `pair` only words the message.
LinesStatus check_distinct_line_ends(const std::optional<LineSelectionEntry>& port,
                                     const std::optional<LineSelectionEntry>& starboard, std::string_view pair) {
  if (port && starboard && port->observation_id && starboard->observation_id &&
      *port->observation_id == *starboard->observation_id) {
    return fail(LinesError{"lines_selection_observation_reused",
                           fmt::format("{} Port and Starboard must use different observations.", pair)});
  }
  return {};
}

// Returns a copy. nullopt stands for an unknown name as well as for an empty slot;
// set_line_slot_entry is the one that tells an unknown name apart.
std::optional<LineSelectionEntry> line_slot_entry(const LineSelection& selection, std::string_view slot_name) {
  const auto slot = line_slot_from_name(slot_name);
  if (!slot) return std::nullopt;
  return line_slot(selection, *slot);
}

// An absent `entry` clears the slot. The name is resolved before anything is written, so a failure
// leaves the selection unchanged. The entry itself is not checked here;
// validate_line_selection_snapshot does that.
LinesStatus set_line_slot_entry(LineSelection& selection, std::string_view slot_name,
                                std::optional<LineSelectionEntry> entry) {
  const auto slot = line_slot_from_name(slot_name);
  if (!slot) return fail(lines_error("lines_selection_slot_invalid", "Unknown Lines selection slot."));
  line_slot(selection, *slot) = std::move(entry);
  return {};
}

// Compares exact tokens, so the observation should be validated first. A kind and side that fit no
// slot together give nullopt.
std::optional<LineSlot> line_slot_of_observation(const LineObservation& o) {
  for (LineSlot slot : kLineSlots) {
    if (o.kind == line_slot_kind(slot) && side_matches(o.side, line_slot_side(slot))) return slot;
  }
  return std::nullopt;
}

// An empty view means no slot has this kind and side, as for a start signal that carries a side.
std::string_view legacy_event_type_of(std::string_view kind, const std::optional<std::string>& side) {
  for (const SlotRow& row : kSlotRows) {
    if (kind == row.kind && side_matches(side, row.side)) return row.legacy_type;
  }
  return {};
}

std::optional<std::string_view> line_event_marker_type(std::string_view kind, const std::optional<std::string>& side) {
  // Answered before the side is looked at: a start signal with a side still gets its marker here,
  // while legacy_event_type_of would find no row for it.
  if (kind == kStartSignal) return "start_time";
  if (kind != kStartLineEnd && kind != kFinishLineEnd) return std::nullopt;
  const std::string_view type = legacy_event_type_of(kind, side);
  if (type.empty()) return std::nullopt;
  return type;
}

std::optional<LineSlot> line_slot_of_legacy_event_type(std::string_view type) {
  for (LineSlot slot : kLineSlots) {
    if (slot_row(slot).legacy_type == type) return slot;
  }
  return std::nullopt;
}

// The entry holds copies of the values beside the id, so it can be read without the observation.
// The initialiser is positional and must follow the field order of LineValueSnapshot.
LineSelectionEntry selection_entry_from_observation(const LineObservation& o) {
  LineSelectionEntry entry;
  entry.observation_id = o.id;
  entry.value = LineValueSnapshot{o.kind, o.side, o.ts_ms, o.lat, o.lon, o.note, o.source_mode};
  return entry;
}

// Needs two entries of the given kind with port and starboard in their own places, not both taken
// from one observation. Entries without an id are judged by kind and side alone. Positions are not
// examined.
bool is_line_complete(const std::optional<LineSelectionEntry>& port, const std::optional<LineSelectionEntry>& starboard,
                      std::string_view kind) {
  if (!port || !starboard) return false;
  if (port->observation_id && starboard->observation_id && *port->observation_id == *starboard->observation_id) {
    return false;
  }
  return port->value.kind == kind && starboard->value.kind == kind && port->value.side == kPortSide &&
         starboard->value.side == kStarboardSide;
}

LinesStatus validate_lines_query(const LinesQuery& query) {
  if (query.contract_name != kLinesQueryContract || query.contract_version != 1) {
    return fail(lines_error("lines_query_contract", "Unsupported Lines query contract."));
  }
  // The message spells out the bounds, so a change of kMaxLinesPageSize must change the text too.
  if (query.page_size < 1 || query.page_size > kMaxLinesPageSize) {
    return fail(lines_error("lines_query_page_size", "Lines pages must contain between 1 and 200 rows."));
  }
  // A range may have its ends in either order, since the matcher sorts them. Unlimited time is
  // asked for with `all_history` or with no ranges, not with infinite ends.
  for (const LinesTimeRange& range : query.utc_ranges) {
    if (!std::isfinite(range.from_ts_ms) || !std::isfinite(range.to_ts_ms)) {
      return fail(lines_error("lines_query_time_range", "Lines query UTC ranges must be finite."));
    }
  }
  return {};
}

// Kinds and sides are normalised once here, so that matches() needs only a set lookup for each
// observation.
LinesQueryMatcher::LinesQueryMatcher(const LinesQuery& query) : query_(query) {
  for (const std::string& kind : query.kinds) kinds_.insert(normalize_line_token(kind));
  for (const std::string& side : query.sides) sides_.insert(normalize_line_token(side));
}

// An observation must pass the kind, side and time filters together, and an empty filter lets
// everything through. Paging and pinned ids play no part here.
bool LinesQueryMatcher::matches(const LineObservation& o) const {
  if (!kinds_.empty() && !kinds_.contains(o.kind)) return false;
  // An observation without a side, such as a start signal, fails as soon as the query names any
  // side.
  if (!sides_.empty() && (!o.side || !sides_.contains(*o.side))) return false;
  if (query_.all_history || query_.utc_ranges.empty()) return true;
  // One range is enough, and both ends belong to it. A range from 2000 to 1000 is read as 1000 to
  // 2000, so a time of 1500 or of 2000 matches.
  return std::any_of(query_.utc_ranges.begin(), query_.utc_ranges.end(), [&](const LinesTimeRange& r) {
    return std::min(r.from_ts_ms, r.to_ts_ms) <= o.ts_ms && o.ts_ms <= std::max(r.from_ts_ms, r.to_ts_ms);
  });
}

// Builds the matcher's sets on each call; to test many observations, keep one LinesQueryMatcher.
bool line_observation_matches_query(const LineObservation& o, const LinesQuery& query) {
  return LinesQueryMatcher(query).matches(o);
}

// One invalid observation fails the whole list. On success the result is in strictly rising id
// order, which find_normalized_line_observation relies on.
LinesResult<std::vector<LineObservation>> normalize_line_observations(std::vector<LineObservation> valid) {
  for (LineObservation& o : valid) {
    auto checked = validate_line_observation(std::move(o));
    if (!checked) return checked.failure();
    o = std::move(checked).value();
  }
  // A list normalised before (the session's) is in id order already, each id once.
  const auto id_before = [](const LineObservation& a, const LineObservation& b) { return a.id < b.id; };
  // The search looks for a neighbour whose id does not rise. Equal ids count as such, so a list
  // with duplicates is sorted below, while an empty list or a single observation returns here.
  if (std::adjacent_find(valid.begin(), valid.end(), std::not_fn(id_before)) == valid.end()) return valid;
  // Of one id's copies the first with the highest revision, then the latest update, is kept.
  std::vector<std::size_t> order(valid.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indices are sorted instead of records, so that the original place can settle the last tie and
  // the outcome is fixed although std::sort is not stable. Copies with revision and update time
  // 2/50, 3/40 and 3/60 come out as 3/60, 3/40, 2/50, and the first is kept.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const LineObservation& x = valid[a];
    const LineObservation& y = valid[b];
    if (const int c = x.id.compare(y.id); c != 0) return c < 0;
    if (x.revision != y.revision) return x.revision > y.revision;
    if (x.updated_at_ms != y.updated_at_ms) return x.updated_at_ms > y.updated_at_ms;
    return a < b;
  });
  std::vector<LineObservation> kept;
  kept.reserve(valid.size());
  for (const std::size_t i : order) {
    // The best copy of an id comes first, so later ones with the same id are dropped. Hidden
    // observations follow the same rule: a newer tombstone displaces an older visible copy.
    if (kept.empty() || kept.back().id != valid[i].id) kept.push_back(std::move(valid[i]));
  }
  return kept;
}

// A binary search, so the list must be in the order that normalize_line_observations returns. The
// result points into the caller's storage and lasts no longer than that. The id is compared as
// given, while stored ids are trimmed.
const LineObservation* find_normalized_line_observation(std::span<const LineObservation> normalized,
                                                        std::string_view id) {
  const auto at = std::lower_bound(normalized.begin(), normalized.end(), id,
                                   [](const LineObservation& o, std::string_view key) { return o.id < key; });
  // lower_bound stops at the first id not below the key, which may be a greater one, so equality
  // is still to be checked.
  return at != normalized.end() && at->id == id ? &*at : nullptr;
}

LinesResult<LineObservation> restore_hidden_observation(LineObservation observation, double now_ms) {
  if (!observation.tombstone) return fail(lines_error("lines_restore_visible", "The Start & Finish entry is not hidden."));
  observation.tombstone = false;
  // The higher revision lets the restored copy win over the hidden one when
  // normalize_line_observations meets both. At the largest revision the number stays put, and the
  // later update time decides instead.
  observation.revision = saturating_add_u64(observation.revision, 1);
  observation.updated_at_ms = rounded_or_zero(now_ms);
  return observation;
}

}  // namespace bw::core
