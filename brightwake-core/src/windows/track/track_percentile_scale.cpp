// Percentile positions, palette edges, legend ticks and palette colours.
#include "brightwake/core/windows/track/track_percentile_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/json/record.h"

namespace bw::core {

const json::RecordSpec& PaletteTick::json_record() {
  using R = PaletteTick;
  // The record is named "TrackPaletteTick", not after the C++ type, so renaming the struct does
  // not change it.
  static const json::RecordSpec record_spec("TrackPaletteTick",
                                            {json::field("value", &R::value), json::field("position", &R::position)});
  return record_spec;
}

namespace {

// Shades of the fleet palette edges.
constexpr std::uint64_t kMinShades = 3;
constexpr std::uint64_t kMaxShades = 20;
// The green-red palette: hue 0 (red) to 120 (green) at this saturation and lightness.
constexpr double kGreenRedHue = 120;
constexpr double kGreenRedSaturation = 0.86;
constexpr double kGreenRedLightness = 0.46;

// The value at rank round(fraction x (n - 1)), clamped to the last.
double ranked(std::span<const float> sorted, double fraction) {
  // Halves round away from zero: with 11 values, a fraction of 0.25 gives 2.5 and so picks index
  // 3. The list must not be empty, or size() - 1 would wrap around.
  const double rank = round_half_away(fraction * static_cast<double>(sorted.size() - 1));
  const std::size_t i = std::min(static_cast<std::size_t>(std::max(rank, 0.0)), sorted.size() - 1);
  return sorted[i];
}

// The average of the first and last index holding v, so equal values share one rank. In 1, 2, 2, 3
// the value 2 sits at indices 1 and 2 and gets 1.5. The value must be present in the list.
double mid_rank(std::span<const float> sorted, float v) {
  const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), v);
  return (static_cast<double>(first - sorted.begin()) + static_cast<double>(last - sorted.begin() - 1)) / 2;
}

std::string colour_text(int r, int g, int b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const int c : {r, g, b}) {
    out += kDigits[(c >> 4) & 15];
    out += kDigits[c & 15];
  }
  return out;
}

int channel(double component) {
  return static_cast<int>(std::clamp(round_half_away(std::clamp(component, 0.0, 1.0) * 255), 0.0, 255.0));
}

}  // namespace

// Places x between 0 and 1 within an ascending list, interpolating by value between neighbouring
// ranks. In 10, 20, 20, 40 the value 20 has mid rank 1.5 and gives 1.5 / 3 = 0.5. The value 30
// lies halfway between ranks 1.5 and 3, so it gives 2.25 / 3 = 0.75.
double percentile_position(float x, std::span<const float> sorted) {
  const std::size_t n = sorted.size();
  // Without any spread there is no order to express, so the middle is returned. The size test must
  // come first, since front() needs an element, and it also keeps the divisor n - 1 above zero.
  if (n < 2 || sorted.front() == sorted.back()) return 0.5;
  if (std::isnan(x) || x <= sorted.front()) return 0;
  if (x >= sorted.back()) return 1;
  // x lies strictly between the ends here, so lo is at least 1 and at most n - 1, and both
  // neighbours exist.
  const std::size_t lo = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
  const double span = static_cast<double>(n - 1);
  if (sorted[lo] == x) return mid_rank(sorted, x) / span;
  const float a = sorted[lo - 1], b = sorted[lo];
  // Ties at the ends are pinned to 0 and to the full span, matching the early returns. In 10, 10,
  // 20, 30 the mid rank of 10 would be 0.5, and values just above 10 would jump away from position
  // 0.
  const double ra = a == sorted.front() ? 0 : mid_rank(sorted, a);
  const double rb = b == sorted.back() ? span : mid_rank(sorted, b);
  return (ra + (rb - ra) * (static_cast<double>(x) - a) / (static_cast<double>(b) - a)) / span;
}

namespace {

constexpr double kTopColourRank = 254;
// Values up to this count sort by insertion.
constexpr std::size_t kInsertionSortLimit = 20;
// Three passes of 11 bits cover a 32-bit key, where 8-bit digits need four.
constexpr unsigned kRadixBits = 11;
constexpr std::uint32_t kRadixBuckets = 1u << kRadixBits;
// Digits of the sort in parts: narrower, so each part's places stay few enough to be cached.
constexpr unsigned kPartRadixBits = 8;
constexpr std::uint32_t kPartRadixBuckets = 1u << kPartRadixBits;
constexpr unsigned kPartRadixPasses = 32 / kPartRadixBits;

// Ranks run from 0 to 254, so 255 is never produced. Position 0.5 gives 127.
std::uint8_t rank_of_position(double position) {
  return static_cast<std::uint8_t>(std::clamp(round_half_away(kTopColourRank * position), 0.0, kTopColourRank));
}

}  // namespace

// Sorts by integer keys made from the floats, so both branches follow one total order of bit
// patterns and do not depend on float comparison, which has no answer for NaN.
void sort_colour_values(std::vector<float>& values) {
  if (values.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < values.size(); ++i) {
      for (std::size_t j = i; j > 0 && total_order_bits(values[j]) < total_order_bits(values[j - 1]); --j) {
        std::swap(values[j], values[j - 1]);
      }
    }
    return;
  }
  // The values' own storage is let go while their keys sort, so only two lists are alive at once.
  std::vector<std::uint32_t> keys(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) keys[i] = total_order_bits(values[i]);
  const std::size_t n = values.size();
  std::vector<float>().swap(values);
  std::vector<std::uint32_t> spare(n);
  // Every pass's bucket counts from one read of the keys.
  constexpr unsigned kPasses = (32 + kRadixBits - 1) / kRadixBits;
  // Each pass has one slot more than it has buckets, and counts are stored one place ahead. The
  // running sum then turns slot b into the first position of bucket b without a second array.
  std::vector<std::size_t> starts(kPasses * (kRadixBuckets + 1), 0);
  for (const std::uint32_t k : keys) {
    for (unsigned pass = 0; pass < kPasses; ++pass) {
      ++starts[pass * (kRadixBuckets + 1) + ((k >> (pass * kRadixBits)) & (kRadixBuckets - 1)) + 1];
    }
  }
  for (unsigned pass = 0; pass < kPasses; ++pass) {
    const unsigned shift = pass * kRadixBits;
    std::size_t* start = starts.data() + pass * (kRadixBuckets + 1);
    for (std::uint32_t b = 0; b < kRadixBuckets; ++b) start[b + 1] += start[b];
    // Keys are placed in their present order and the bucket's start moves on each time. This
    // stability is what lets a later pass keep the order made by the earlier, lower digits.
    for (const std::uint32_t k : keys) spare[start[(k >> shift) & (kRadixBuckets - 1)]++] = k;
    keys.swap(spare);
  }
  // Released before values grows again, so keys, spare and values are not all held at once.
  std::vector<std::uint32_t>().swap(spare);
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = float_of_total_order_bits<float>(keys[i]);
}

// Merges the lists into one sorted list, equal to what sort_colour_values would give for their
// concatenation. The lists are taken by value because they are emptied on the way.
std::vector<float> sort_colour_lists(std::vector<std::vector<float>> lists, Executor& executor) {
  std::vector<std::size_t> offsets(lists.size() + 1, 0);
  // For sizes 3, 0 and 4 the offsets are 0, 3, 3, 7. Each list owns its own stretch of the key
  // array, so the parts can write without locks.
  for (std::size_t i = 0; i < lists.size(); ++i) offsets[i + 1] = offsets[i] + lists[i].size();
  const std::size_t n = offsets.back();
  if (n <= kInsertionSortLimit) {
    std::vector<float> values;
    for (const std::vector<float>& list : lists) values.insert(values.end(), list.begin(), list.end());
    sort_colour_values(values);
    return values;
  }
  // Left unset: the parts write every key, and first touch their pages themselves.
  auto key_storage = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  auto spare_storage = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  std::uint32_t* keys = key_storage.get();
  std::uint32_t* spare = spare_storage.get();
  run_items_in_parts(executor, lists.size(), [&](std::size_t i) {
    std::uint32_t* out = keys + offsets[i];
    for (const float v : lists[i]) *out++ = total_order_bits(v);
    std::vector<float>().swap(lists[i]);
  });
  // Each pass, each part counts and then places its own stretch of keys: the stretches keep their
  // order, so every pass is stable as the sequential one is.
  const std::size_t parts = parts_worth(executor, n / kPartRadixBuckets + 1, executor.width());
  // Cuts n keys into adjoining stretches without gaps: 10 keys in 3 parts begin at 0, 3 and 6 and
  // end at 10. Counting and placing must use the same cuts, or the starts would not fit the keys.
  const auto stretch_begin = [&](std::size_t part) { return n * part / parts; };
  std::vector<std::size_t> starts(parts * kPartRadixBuckets);
  for (unsigned pass = 0; pass < kPartRadixPasses; ++pass) {
    const unsigned shift = pass * kPartRadixBits;
    const std::uint32_t* from = keys;
    run_parts(executor, parts, [&](std::size_t part) {
      std::size_t* count = starts.data() + part * kPartRadixBuckets;
      std::fill(count, count + kPartRadixBuckets, 0);
      for (std::size_t i = stretch_begin(part), end = stretch_begin(part + 1); i < end; ++i) {
        ++count[(from[i] >> shift) & (kPartRadixBuckets - 1)];
      }
    });
    std::size_t running = 0;
    // Buckets run in the outer loop and parts in the inner one, so within a bucket part 0 comes
    // before part 1. With counts 3 and 2 for bucket 0 and 1 and 4 for bucket 1, the starts are 0
    // and 3, then 5 and 6. The parts therefore write to separate places and order is kept.
    for (std::uint32_t b = 0; b < kPartRadixBuckets; ++b) {
      for (std::size_t part = 0; part < parts; ++part) {
        std::size_t& c = starts[part * kPartRadixBuckets + b];
        const std::size_t here = c;
        c = running;
        running += here;
      }
    }
    std::uint32_t* to = spare;
    run_parts(executor, parts, [&](std::size_t part) {
      std::size_t* start = starts.data() + part * kPartRadixBuckets;
      for (std::size_t i = stretch_begin(part), end = stretch_begin(part + 1); i < end; ++i) {
        to[start[(from[i] >> shift) & (kPartRadixBuckets - 1)]++] = from[i];
      }
    });
    // Only the raw pointers change places; the two owners stay as they are. After each pass keys
    // names the freshly sorted array, which the next pass and the final conversion read.
    std::swap(keys, spare);
  }
  std::vector<float> values(n);
  run_parts(executor, parts, [&](std::size_t part) {
    for (std::size_t i = stretch_begin(part); i < stretch_begin(part + 1); ++i) {
      values[i] = float_of_total_order_bits<float>(keys[i]);
    }
  });
  return values;
}

// Prepares one threshold per rank from 1 to 254, so that listed_rank can search these instead of
// computing a position each time. The list is held as a span, so its storage must outlive the
// ranker. An empty list leaves no thresholds, and lookups then fall back to rank().
TrackColourRanker::TrackColourRanker(std::span<const float> sorted) : sorted_(sorted) {
  if (sorted.empty()) return;
  // The smallest index whose rank reaches k, searched over the ranks' monotone run.
  std::size_t from = 0;
  // Ranks do not fall along the sorted list, so the search for k can begin where the one for k - 1
  // ended.
  for (int k = 1; k <= static_cast<int>(kTopColourRank); ++k) {
    std::size_t lo = from, hi = sorted.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (rank_of_position(percentile_position(sorted[mid], sorted)) >= k) hi = mid;
      else lo = mid + 1;
    }
    from = lo;
    // Infinity marks a rank that no value reaches. In a list of equal values each has rank 127, so
    // thresholds 1 to 127 hold that value and the rest are infinite.
    thresholds_.push_back(lo < sorted.size() ? sorted[lo] : std::numeric_limits<float>::infinity());
  }
}

// The number of thresholds at or below x is its rank. This agrees with rank() for values taken
// from the list; a value between two entries gets the rank of the lower one, as nothing is
// interpolated.
std::uint8_t TrackColourRanker::listed_rank(float x) const {
  if (thresholds_.empty()) return rank(x);
  return static_cast<std::uint8_t>(std::upper_bound(thresholds_.begin(), thresholds_.end(), x) - thresholds_.begin());
}

std::uint8_t TrackColourRanker::listed_rank(float x, std::uint8_t near) const {
  if (thresholds_.empty()) return rank(x);
  // Rank k holds the values from thresholds_[k - 1] up to below thresholds_[k].
  const std::size_t k = near;
  // Tries the suggested rank first, which saves the search when neighbouring samples share a
  // colour. The tests on k come before each array access, because near can be 0 or lie past the
  // last threshold.
  if (k <= thresholds_.size() && (k == 0 || thresholds_[k - 1] <= x) && (k == thresholds_.size() || x < thresholds_[k])) {
    return near;
  }
  return listed_rank(x);
}

std::uint8_t TrackColourRanker::rank(float x) const { return rank_of_position(percentile_position(x, sorted_)); }

std::vector<double> palette_edges(std::span<const float> sorted, std::uint64_t shades) {
  if (sorted.empty()) return {};
  // Fewer than 4 shades become 3 and more than 20 become 20. Asking for 50 gives 20 shades and so
  // 21 edges. Edges can repeat when many values are equal.
  const std::uint64_t n = shades < kMinShades + 1 ? kMinShades : std::min(shades, kMaxShades);
  std::vector<double> edges(n + 1);
  for (std::uint64_t k = 0; k <= n; ++k) edges[k] = ranked(sorted, static_cast<double>(k) / static_cast<double>(n));
  return edges;
}

std::vector<PaletteTick> palette_ticks(std::span<const float> sorted, bool lower_is_better) {
  if (sorted.empty() || !std::isfinite(sorted.front()) || !std::isfinite(sorted.back())) return {};
  std::vector<double> values;
  for (int p = 0; p <= 4; ++p) {
    const double v = ranked(sorted, p * 0.25);
    // Quartile values ascend, so comparing with the last one is enough to drop repeats.
    if (values.empty() || values.back() != v) values.push_back(v);
  }
  // A range that crosses zero gets a tick at zero. If all five ticks are taken, the inner one
  // nearest zero makes way, so both ends stay: -10, -4, 1, 6, 12 becomes -10, -4, 0, 6, 12.
  if (sorted.front() < 0 && sorted.back() > 0 && std::find(values.begin(), values.end(), 0.0) == values.end()) {
    if (values.size() == 5) {
      std::size_t nearest = 1;
      for (std::size_t i = 2; i <= 3; ++i) {
        if (std::fabs(values[i]) < std::fabs(values[nearest])) nearest = i;
      }
      values.erase(values.begin() + static_cast<std::ptrdiff_t>(nearest));
    }
    values.push_back(0);
    std::sort(values.begin(), values.end());
  }
  std::vector<PaletteTick> ticks;
  for (const double v : values) {
    const double position = percentile_position(static_cast<float>(v), sorted);
    // When lower is better only the position is mirrored, 0.25 to 0.75; the value shown stays the
    // same.
    ticks.push_back({v, lower_is_better ? 1 - position : position});
  }
  return ticks;
}

std::string hsl_colour_text(double hue_degrees, double saturation, double lightness) {
  double h = std::fmod(hue_degrees, 360.0);
  // fmod keeps the sign, so a hue of -30 needs this step to become 330.
  if (h < 0) h += 360;
  h = h / 360 * 6;
  // Converting NaN to int is undefined, so a hue that is not finite is treated as 0, which is red.
  const int sector = std::isnan(h) ? 0 : static_cast<int>(std::floor(h));
  const double d = std::isnan(h) ? 0 : std::fmod(h, 2.0);
  const double s = std::clamp(saturation, 0.0, 1.0), l = std::clamp(lightness, 0.0, 1.0);
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double x = c * (1 - std::fabs(d - 1));
  const double m = l - c / 2;
  // These starting values are already those of sector 5, which the default case leaves alone.
  double r = c, g = 0, b = x;
  switch (sector) {
    case 0: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: break;
  }
  // Adding m lifts the channels to the wanted lightness. For hue 120, saturation 0.86 and
  // lightness 0.46, c is 0.7912 and m is 0.0644, giving channels 16, 218 and 16, or #10da10.
  return colour_text(channel(r + m), channel(g + m), channel(b + m));
}

std::vector<std::string> palette_colours(std::string_view palette, std::uint64_t shades) {
  // Case is ignored, and any other palette name gives the grey ramp.
  const bool green_red = ascii_lower(palette) == "green_red";
  std::vector<std::string> colours;
  colours.reserve(shades);
  // The lower limit of 2 avoids dividing by zero for a single shade, which then gets the first
  // colour. Three shades give hues 0, 60 and 120, or the greys #000000, #808080 and #ffffff.
  const double last = static_cast<double>(std::max<std::uint64_t>(shades, 2) - 1);
  for (std::uint64_t k = 0; k < shades; ++k) {
    const double t = static_cast<double>(k) / last;
    if (green_red) {
      colours.push_back(hsl_colour_text(kGreenRedHue * t, kGreenRedSaturation, kGreenRedLightness));
    } else {
      const int g = static_cast<int>(std::clamp(round_half_away(255 * t), 0.0, 255.0));
      colours.push_back(colour_text(g, g, g));
    }
  }
  return colours;
}

}  // namespace bw::core
