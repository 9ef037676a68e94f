// The leg kind and tack side filters: segments of sequence numbers that share a kind, then the rows
// whose sequence number falls inside a segment of the wanted kind.
#include <algorithm>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/core/text/ascii.h"

namespace bw::core {

namespace {

std::optional<std::int64_t> sequence_at(const SelectionColumn& seq, std::uint64_t row) {
  const std::optional<double> v = seq.at(row);
  if (!v) return std::nullopt;
  return saturating_i64(round_half_away(*v));
}

std::optional<std::int64_t> first_sequence(const SelectionColumn& seq, std::uint64_t rows) {
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (auto s = sequence_at(seq, r)) return s;
  }
  return std::nullopt;
}

std::optional<std::string_view> tack_label(double value) {
  const double k = round_half_away(value);
  if (k == 1) return "starboard";
  if (k == 0) return "port";
  return std::nullopt;
}

// The shared-day leg segments of this log whose kind matches, as sorted row ranges; none when the
// log takes no part in shared-day legs.
std::optional<RowRanges> shared_day_leg_rows(const ResolvedSelectionLog& log, std::string_view wanted) {
  if (log.shared_day == nullptr) return std::nullopt;
  const auto found = log.shared_day->detections.find(log.log->log_id);
  if (found == log.shared_day->detections.end()) return std::nullopt;
  RowRanges out;
  for (const PhysicalLeg& leg : found->second.physical_legs) {
    if (leg.start_index < leg.end_index && ascii_iequals(leg.kind, wanted)) out.push_back({leg.start_index, leg.end_index});
  }
  return merge_row_ranges(std::move(out));
}

}  // namespace

RowRanges leg_kind_segment_rows(const ResolvedSelectionLog& log, std::string_view wanted) {
  if (auto shared = shared_day_leg_rows(log, wanted)) return std::move(*shared);
  const ResidentLog& l = *log.log;
  const SelectionColumn seq = SelectionColumn::of(l, "seq");
  const std::optional<std::int64_t> first = first_sequence(seq, l.length);
  if (!first) return {};
  const SelectionColumn kind =
      SelectionColumn::of(l, log.request_log->active_leg_kind_key == "sailgp_leg_kind" ? "sailgp_leg_kind" : "leg_kind");
  std::vector<SequenceSegment> segments;
  std::optional<SequenceSegment> open;
  bool unlabelled_while_closed = false;
  std::int64_t previous = *first;
  for (std::uint64_t r = 0; r < l.length; ++r) {
    const std::optional<std::int64_t> s = sequence_at(seq, r);
    if (!s) continue;
    if (const std::optional<double> v = kind.at(r)) {
      if (const std::optional<std::string_view> label = leg_kind_label_of_value(*v)) {
        if (!open) {
          open = SequenceSegment{std::string(*label), unlabelled_while_closed ? *s : *first, 0};
        } else if (open->label != *label) {
          open->last_seq = previous;
          segments.push_back(std::move(*open));
          open = SequenceSegment{std::string(*label), *s, 0};
        }
      } else if (open) {
        // The closing row is itself an unlabelled row met with no segment open after it, so the
        // next segment starts at its own row instead of reaching back over the closed one.
        open->last_seq = previous;
        segments.push_back(std::move(*open));
        open.reset();
        unlabelled_while_closed = true;
      } else {
        unlabelled_while_closed = true;
      }
    }
    previous = *s;
  }
  if (open) {
    open->last_seq = previous;
    segments.push_back(std::move(*open));
  }
  return rows_in_sequence_segments(l, segments, wanted);
}

RowRanges tack_segment_rows(const ResolvedSelectionLog& log, std::string_view wanted) {
  const ResidentLog& l = *log.log;
  const SelectionColumn seq = SelectionColumn::of(l, "seq");
  const std::optional<std::int64_t> first = first_sequence(seq, l.length);
  if (!first) return {};
  const SelectionColumn starboard = SelectionColumn::of(l, "starboard");
  std::vector<SequenceSegment> segments;
  std::optional<SequenceSegment> open;
  std::int64_t previous = *first;
  for (std::uint64_t r = 0; r < l.length; ++r) {
    const std::optional<std::int64_t> s = sequence_at(seq, r);
    if (!s) continue;
    const std::optional<double> v = starboard.at(r);
    const std::optional<std::string_view> label = v ? tack_label(*v) : std::nullopt;
    if (label) {
      if (!open) {
        open = SequenceSegment{std::string(*label), *first, 0};
      } else if (open->label != *label) {
        open->last_seq = previous;
        segments.push_back(std::move(*open));
        open = SequenceSegment{std::string(*label), *s, 0};
      }
    }
    previous = *s;
  }
  if (open) {
    open->last_seq = previous;
    segments.push_back(std::move(*open));
  }
  return rows_in_sequence_segments(l, segments, wanted);
}

}  // namespace bw::core
