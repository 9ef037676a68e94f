// The percentile colour scale of the track window: a value's position among sorted values, the
// palette colours, and for the fleet scope the palette edges and the legend ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/foundation/executor.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// In [0, 1]: mid-ranks of equal values, linear between neighbouring values; 0.5 when the values
// do not spread. `sorted` is ascending in the IEEE total order.
double percentile_position(float x, std::span<const float> sorted);

// Finite values sorted ascending in the IEEE total order (-0 before +0): insertion sort up to 20
// values, a radix sort on the order keys above (equal keys are equal values, so it is stable).
void sort_colour_values(std::vector<float>& values);

// One list's values and the [start, end) row pairs of it that count; rows past its values are none.
struct ColourValueRanges {
  std::span<const float> values;
  std::span<const std::uint32_t> ranges;
};
// A sorted list whose storage the sort writes once, in parts, rather than filling it first.
struct SortedColourValues {
  std::unique_ptr<float[]> storage;
  std::size_t size = 0;
  std::span<const float> values() const { return {storage.get(), size}; }
  operator std::span<const float>() const { return values(); }
};
// The finite values within every list's ranges in one sorted list, the same as sorting them
// together, read straight from the lists: in parts of the executor they are counted and placed by
// the top 16 bits of their keys' distance from the smallest key into groups of neighbouring
// buckets, then each group sorts alone in cache.
SortedColourValues sort_colour_lists(std::span<const ColourValueRanges> lists, Executor& executor);

// The finite values within every list's ranges in the order sorting them together gives, without
// sorting them all: in parts of the executor each is counted in its lead bucket (the top 16 bits of
// its key's distance from the smallest key, both zeros at +0's key, so that equal values share a
// bucket), and only the buckets that the colour ranker's thresholds, the palette's edges for
// `shades` and its ticks, and the positions of the `queried` lists' finite values read are gathered
// and sorted. Any other place is not to be read.
class ColourValueOrder {
 public:
  ColourValueOrder(std::span<const ColourValueRanges> lists, std::span<const ColourValueRanges> queried,
                   std::uint64_t shades, Executor& executor);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  float front() const { return (*this)[0]; }
  float back() const { return (*this)[size_ - 1]; }
  float operator[](std::size_t i) const;
  // How many values lie below x, and at or below it, for a finite x from front to back.
  std::size_t lower_index(float x) const;
  std::size_t upper_index(float x) const;
  // For each rank 1..254 the smallest value reaching it, else infinity (see TrackColourRanker).
  std::vector<float> rank_thresholds() const;

 private:
  std::size_t bucket_of(float x) const;
  // The least and most rank a value of the bucket can have, by its places alone.
  std::pair<int, int> rank_bounds(std::size_t bucket) const;
  void need_value(float x, std::vector<std::uint8_t>& needed) const;
  void need_thresholds(std::vector<std::uint8_t>& needed) const;
  std::size_t next_filled(std::size_t bucket) const;  // the first filled bucket past it, else bucket_count()
  std::size_t bucket_count() const { return start_.size() - 1; }

  std::size_t size_ = 0;
  std::uint32_t base_ = 0;  // the smallest key, both zeros at +0's
  unsigned shift_ = 0;
  std::size_t first_bucket_ = 0, last_bucket_ = 0;  // the first and last filled buckets
  std::vector<std::size_t> start_{0};               // the bucket's first place; the size past the last
  std::vector<std::uint32_t> slot_;                 // where its sorted values lie in values_, else kNone
  std::unique_ptr<float[]> values_;
};

double percentile_position(float x, const ColourValueOrder& order);

// Colour ranks round(254 x position), 0..254, of many values among one sorted list. The rank grows
// with the value, so for each rank the smallest listed value reaching it is found once; a value of
// the list then takes the number of those thresholds at or below it, and any other value its
// position worked out in full. The listed values' keys are cut into up to 2^16 stretches: a value
// in a stretch no threshold splits takes the stretch's rank from a table, without a search.
class TrackColourRanker {
 public:
  explicit TrackColourRanker(std::span<const float> sorted);
  // Over an order, which must outlive the ranker.
  explicit TrackColourRanker(const ColourValueOrder& order);
  bool empty() const { return size_ == 0; }
  // The rank of a value known to be in the list.
  std::uint8_t listed_rank(float x) const;
  // The same, tried first at `near`: a track's next value mostly shares its predecessor's rank.
  std::uint8_t listed_rank(float x, std::uint8_t near) const;
  // The ranks of listed values, each guessed at its predecessor's, into `out` (flipped to
  // 254 - rank when lower is better); a value that is not finite leaves its place as it was.
  // `near` carries the guess from one call to the next.
  void listed_ranks(std::span<const float> values, std::span<std::uint8_t> out, bool lower_better,
                    std::uint8_t& near) const;
  // The rank of any finite value.
  std::uint8_t rank(float x) const;

 private:
  static constexpr std::uint8_t kSplitStretch = 255;  // above every rank
  // The rank of a listed value from the table; kSplitStretch when its stretch holds more than one.
  std::uint8_t stretch_rank_of(float x) const;

  void build_stretch_table(float front, float back);

  std::size_t size_ = 0;
  std::span<const float> sorted_;
  const ColourValueOrder* order_ = nullptr;  // in place of sorted_ when set
  std::vector<float> thresholds_;  // thresholds_[k - 1]: the smallest listed value of rank k or above
  std::uint32_t key_base_ = 0;     // the smallest listed value's order key
  std::uint32_t key_span_ = 0;     // the largest's, less the smallest's
  unsigned key_shift_ = 0;
  std::vector<std::uint8_t> stretch_rank_;  // by (key - base) >> shift; kSplitStretch where split
};

// Shades + 1 evenly ranked samples (shades clamped to 3..20); none without values.
std::vector<double> palette_edges(std::span<const float> sorted, std::uint64_t shades);
std::vector<double> palette_edges(const ColourValueOrder& order, std::uint64_t shades);

struct PaletteTick {
  double value = 0;
  double position = 0;
  static const json::RecordSpec& json_record();
  bool operator==(const PaletteTick&) const = default;
};
// Minimum, quartiles and maximum without repeats; a scale that spans zero shows 0 in place of its
// inner tick nearest zero. Positions are flipped when lower is better.
std::vector<PaletteTick> palette_ticks(std::span<const float> sorted, bool lower_is_better);
std::vector<PaletteTick> palette_ticks(const ColourValueOrder& order, bool lower_is_better);

// "#rrggbb" of a hue (degrees), saturation and lightness (0..1).
std::string hsl_colour_text(double hue_degrees, double saturation, double lightness);
// N colours from worst to best: red to green for "green_red" (any ASCII case), else black to white.
std::vector<std::string> palette_colours(std::string_view palette, std::uint64_t shades);

}  // namespace bw::core
