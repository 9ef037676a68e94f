// The leg kind and tack side filters: segments of sequence numbers that share a kind, then the rows
// whose sequence number falls inside a segment of the wanted kind.
#include <algorithm>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The first row that has a sequence number, with its value as stored.
struct FirstSequence {
  std::uint64_t row = 0;
  double value = 0;
};
std::optional<FirstSequence> first_sequence(const SelectionColumn& seq, std::uint64_t rows) {
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (auto v = seq.at(r)) return FirstSequence{r, *v};
  }
  return std::nullopt;
}

// The sequence numbers met by a scan: the previous one (rounded only where a segment needs it) and
// whether every row so far carries s0 + row from row 0 on, whole numbers without a gap. Then the
// segments map onto rows directly, without reading the sequence numbers a second time.
class SequenceTrack {
 public:
  explicit SequenceTrack(const FirstSequence& first)
      : first_(first.value), previous_(first.value), consecutive_(first.row == 0 && first.value == std::floor(first.value)) {}
  void see(std::uint64_t row, double value) {
    consecutive_ = consecutive_ && value == first_ + static_cast<double>(row);
    previous_ = value;
  }
  void gap() { consecutive_ = false; }
  std::int64_t first() const { return sequence_number(first_); }
  std::int64_t previous() const { return sequence_number(previous_); }
  bool consecutive() const { return consecutive_; }

 private:
  double first_;
  double previous_;
  bool consecutive_;
};

// The rows inside the segments of the wanted label.
RowRanges segment_rows(const ResidentLog& log, const std::vector<SequenceSegment>& segments, std::string_view wanted,
                       const SequenceTrack& track) {
  if (!track.consecutive()) return rows_in_sequence_segments(log, segments, wanted);
  const std::int64_t s0 = track.first();
  const std::int64_t rows = static_cast<std::int64_t>(std::min<std::uint64_t>(log.length, INT64_MAX / 2));
  RowRanges out;
  for (const SequenceSegment& g : segments) {
    if (wanted != "both" && g.label != wanted) continue;
    const std::int64_t start = std::max<std::int64_t>(bw::saturating_sub_i64(g.first_seq, s0), 0);
    const std::int64_t end = std::min<std::int64_t>(bw::saturating_add_i64(bw::saturating_sub_i64(g.last_seq, s0), 1), rows);
    if (start < end) out.push_back({static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end)});
  }
  return merge_row_ranges(std::move(out));
}

enum class TackSide : std::uint8_t { none, starboard, port };

// The side of a "starboard" value: 1 starboard, 0 port (rounded).
TackSide tack_side_of_value(double value) {
  const double k = round_half_away(value);
  return k == 1 ? TackSide::starboard : k == 0 ? TackSide::port : TackSide::none;
}

std::string_view tack_side_text(TackSide side) { return side == TackSide::starboard ? "starboard" : "port"; }

// Segments as they are found, closed with the sequence number of the row before the change. Kinds
// are compared as codes while rows are scanned and turned into texts only for the segments.
template <class Kind>
class SegmentBuilder {
 public:
  explicit SegmentBuilder(std::string_view (*text)(Kind)) : text_(text) {}
  bool open() const { return open_ != Kind::none; }
  Kind kind() const { return open_; }
  void start(Kind kind, std::int64_t first_seq) {
    open_ = kind;
    first_ = first_seq;
  }
  void close(std::int64_t last_seq) {
    segments_.push_back({std::string(text_(open_)), first_, last_seq});
    open_ = Kind::none;
  }
  std::vector<SequenceSegment> finish(std::int64_t last_seq) && {
    if (open()) close(last_seq);
    return std::move(segments_);
  }

 private:
  std::string_view (*text_)(Kind);
  std::vector<SequenceSegment> segments_;
  Kind open_ = Kind::none;
  std::int64_t first_ = 0;
};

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
  const std::optional<FirstSequence> first = first_sequence(seq, l.length);
  if (!first) return {};
  const SelectionColumn kind =
      SelectionColumn::of(l, log.request_log->active_leg_kind_key == "sailgp_leg_kind" ? "sailgp_leg_kind" : "leg_kind");
  SegmentBuilder<LegKind> segments(leg_kind_text);
  SequenceTrack track(*first);
  bool unlabelled_while_closed = false;
  // The kind column mostly holds long runs of one value: its kind is worked out once per run.
  double last_kind_value = kNan;
  LegKind last_kind = LegKind::none;
  for_each_value_pair(seq, kind, l.length, [&](std::uint64_t r, double seq_value, double kind_value) {
    if (std::isnan(seq_value)) {
      track.gap();
      return;
    }
    if (!std::isnan(kind_value)) {
      if (kind_value != last_kind_value) {
        last_kind_value = kind_value;
        last_kind = leg_kind_of_value(kind_value);
      }
      if (last_kind != LegKind::none) {
        if (!segments.open()) {
          segments.start(last_kind, unlabelled_while_closed ? sequence_number(seq_value) : track.first());
        } else if (segments.kind() != last_kind) {
          segments.close(track.previous());
          segments.start(last_kind, sequence_number(seq_value));
        }
      } else if (segments.open()) {
        // The closing row is itself an unlabelled row met with no segment open after it, so the
        // next segment starts at its own row instead of reaching back over the closed one.
        segments.close(track.previous());
        unlabelled_while_closed = true;
      } else {
        unlabelled_while_closed = true;
      }
    }
    track.see(r, seq_value);
  });
  return segment_rows(l, std::move(segments).finish(track.previous()), wanted, track);
}

RowRanges tack_segment_rows(const ResolvedSelectionLog& log, std::string_view wanted) {
  const ResidentLog& l = *log.log;
  const SelectionColumn seq = SelectionColumn::of(l, "seq");
  const std::optional<FirstSequence> first = first_sequence(seq, l.length);
  if (!first) return {};
  const SelectionColumn starboard = SelectionColumn::of(l, "starboard");
  SegmentBuilder<TackSide> segments(tack_side_text);
  SequenceTrack track(*first);
  for_each_value_pair(seq, starboard, l.length, [&](std::uint64_t r, double seq_value, double side) {
    if (std::isnan(seq_value)) {
      track.gap();
      return;
    }
    if (const TackSide code = std::isnan(side) ? TackSide::none : tack_side_of_value(side); code != TackSide::none) {
      if (!segments.open()) {
        segments.start(code, track.first());
      } else if (segments.kind() != code) {
        segments.close(track.previous());
        segments.start(code, sequence_number(seq_value));
      }
    }
    track.see(r, seq_value);
  });
  return segment_rows(l, std::move(segments).finish(track.previous()), wanted, track);
}

}  // namespace bw::core
