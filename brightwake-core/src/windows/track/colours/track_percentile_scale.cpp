// Percentile positions, palette edges, legend ticks and palette colours.
#include "brightwake/core/windows/track/colours/track_percentile_scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/json/record.h"

namespace bw::core {

const json::RecordSpec& PaletteTick::json_record() {
  using R = PaletteTick;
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

// A sorted list read as an order: its places and how many values lie below and at or below x.
struct SortedList {
  std::span<const float> values;
  std::size_t size() const { return values.size(); }
  float front() const { return values.front(); }
  float back() const { return values.back(); }
  float operator[](std::size_t i) const { return values[i]; }
  std::size_t lower_index(float x) const {
    return static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), x) - values.begin());
  }
  std::size_t upper_index(float x) const {
    return static_cast<std::size_t>(std::upper_bound(values.begin(), values.end(), x) - values.begin());
  }
};

// The place of rank round(fraction x (n - 1)), clamped to the last.
std::size_t ranked_index(std::size_t n, double fraction) {
  const double rank = round_half_away(fraction * static_cast<double>(n - 1));
  return std::min(static_cast<std::size_t>(std::max(rank, 0.0)), n - 1);
}

template <class Sorted>
double ranked(const Sorted& sorted, double fraction) {
  return sorted[ranked_index(sorted.size(), fraction)];
}

template <class Sorted>
double mid_rank(const Sorted& sorted, float v) {
  const std::size_t first = sorted.lower_index(v), last = sorted.upper_index(v);
  return (static_cast<double>(first) + static_cast<double>(last - 1)) / 2;
}

template <class Sorted>
double position_in(float x, const Sorted& sorted) {
  const std::size_t n = sorted.size();
  if (n < 2 || sorted.front() == sorted.back()) return 0.5;
  if (std::isnan(x) || x <= sorted.front()) return 0;
  if (x >= sorted.back()) return 1;
  const std::size_t lo = sorted.lower_index(x);
  const double span = static_cast<double>(n - 1);
  if (sorted[lo] == x) return mid_rank(sorted, x) / span;
  const float a = sorted[lo - 1], b = sorted[lo];
  const double ra = a == sorted.front() ? 0 : mid_rank(sorted, a);
  const double rb = b == sorted.back() ? span : mid_rank(sorted, b);
  return (ra + (rb - ra) * (static_cast<double>(x) - a) / (static_cast<double>(b) - a)) / span;
}

// The palette's shades, clamped.
std::uint64_t palette_shades(std::uint64_t shades) {
  return shades < kMinShades + 1 ? kMinShades : std::min(shades, kMaxShades);
}

template <class Sorted>
std::vector<double> palette_edges_of(const Sorted& sorted, std::uint64_t shades) {
  if (sorted.size() == 0) return {};
  const std::uint64_t n = palette_shades(shades);
  std::vector<double> edges(n + 1);
  for (std::uint64_t k = 0; k <= n; ++k) edges[k] = ranked(sorted, static_cast<double>(k) / static_cast<double>(n));
  return edges;
}

constexpr int kTickQuarters = 4;

template <class Sorted>
std::vector<PaletteTick> palette_ticks_of(const Sorted& sorted, bool lower_is_better) {
  if (sorted.size() == 0 || !std::isfinite(sorted.front()) || !std::isfinite(sorted.back())) return {};
  std::vector<double> values;
  for (int p = 0; p <= kTickQuarters; ++p) {
    const double v = ranked(sorted, p * 0.25);
    if (values.empty() || values.back() != v) values.push_back(v);
  }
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
    const double position = position_in(static_cast<float>(v), sorted);
    ticks.push_back({v, lower_is_better ? 1 - position : position});
  }
  return ticks;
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

double percentile_position(float x, std::span<const float> sorted) { return position_in(x, SortedList{sorted}); }

double percentile_position(float x, const ColourValueOrder& order) { return position_in(x, order); }

namespace {

constexpr double kTopColourRank = 254;
// Stretches of the ranker's table: about one per listed value, from 2^8 to 2^16.
constexpr unsigned kMinStretchBits = 8;
constexpr unsigned kMaxStretchBits = 16;
// Values up to this count sort by insertion.
constexpr std::size_t kInsertionSortLimit = 20;
constexpr unsigned kRadixBits = 11;
constexpr std::uint32_t kRadixBuckets = 1u << kRadixBits;
// The fleet sort's first digit: the top bits of the keys' distance from the smallest key, so the
// buckets spread over the values' own range however narrow it is.
constexpr unsigned kLeadBits = 16;
constexpr std::size_t kLeadBuckets = std::size_t{1} << kLeadBits;
// Neighbouring buckets join into about this many groups, each small enough to sort in cache.
constexpr std::size_t kLeadGroups = 256;
// Digits of the sort within a group, below the lead bits.
constexpr unsigned kGroupRadixBits = 8;
constexpr std::uint32_t kGroupRadixBuckets = 1u << kGroupRadixBits;
// Rows worth a part of their own.
constexpr std::size_t kRowsPerPart = std::size_t{1} << 15;

std::uint8_t rank_of_position(double position) {
  return static_cast<std::uint8_t>(std::clamp(round_half_away(kTopColourRank * position), 0.0, kTopColourRank));
}

}  // namespace

namespace {

void insertion_sort_by_key(std::span<float> values) {
  for (std::size_t i = 1; i < values.size(); ++i) {
    for (std::size_t j = i; j > 0 && total_order_bits(values[j]) < total_order_bits(values[j - 1]); --j) {
      std::swap(values[j], values[j - 1]);
    }
  }
}

}  // namespace

void sort_colour_values(std::vector<float>& values) {
  if (values.size() <= kInsertionSortLimit) {
    insertion_sort_by_key(values);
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
    for (const std::uint32_t k : keys) spare[start[(k >> shift) & (kRadixBuckets - 1)]++] = k;
    keys.swap(spare);
  }
  std::vector<std::uint32_t>().swap(spare);
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = float_of_total_order_bits<float>(keys[i]);
}

namespace {

// The rows that count of every list, each stretch with the number of rows before it.
struct RowStretches {
  std::vector<const float*> begin;
  std::vector<std::size_t> before{0};

  explicit RowStretches(std::span<const ColourValueRanges> lists) {
    for (const ColourValueRanges& list : lists) {
      const std::span<const std::uint32_t> r = list.ranges;
      for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
        const std::size_t start = std::min<std::size_t>(r[k], list.values.size());
        const std::size_t end = std::min<std::size_t>(std::max(r[k + 1], r[k]), list.values.size());
        if (end == start) continue;
        begin.push_back(list.values.data() + start);
        before.push_back(before.back() + end - start);
      }
    }
  }
  std::size_t rows() const { return before.back(); }

  // Visits every value of the rows [from, to) in order.
  template <class Visit>
  void each(std::size_t from, std::size_t to, const Visit& visit) const {
    std::size_t s = static_cast<std::size_t>(std::upper_bound(before.begin(), before.end(), from) - before.begin()) - 1;
    for (; s < begin.size() && before[s] < to; ++s) {
      const float* first = begin[s] + (std::max(from, before[s]) - before[s]);
      const float* last = begin[s] + (std::min(to, before[s + 1]) - before[s]);
      for (const float* v = first; v < last; ++v) visit(*v);
    }
  }
  // Visits every finite value of the rows [from, to) in order.
  template <class Visit>
  void finite(std::size_t from, std::size_t to, const Visit& visit) const {
    each(from, to, [&](float v) {
      if (std::isfinite(v)) visit(v);
    });
  }
};

// The smallest and largest keys of the rows' finite values, each part reading its share of the
// rows; the smallest above the largest without any.
template <class Key>
std::pair<std::uint32_t, std::uint32_t> finite_key_range(const RowStretches& rows, std::size_t parts, Executor& executor,
                                                         const Key& key) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> part_range(parts, {~std::uint32_t{0}, 0});
  run_parts(executor, parts, [&](std::size_t part) {
    std::uint32_t lo = ~std::uint32_t{0}, hi = 0;
    // Without a branch, so the loop runs in vector registers.
    rows.each(rows.rows() * part / parts, rows.rows() * (part + 1) / parts, [&](float v) {
      const std::uint32_t k = key(v);
      const bool finite = std::isfinite(v);
      lo = std::min(lo, finite ? k : ~std::uint32_t{0});
      hi = std::max(hi, finite ? k : 0);
    });
    part_range[part] = {lo, hi};
  });
  std::uint32_t min_key = ~std::uint32_t{0}, max_key = 0;
  for (const auto& [lo, hi] : part_range) min_key = std::min(min_key, lo), max_key = std::max(max_key, hi);
  return {min_key, max_key};
}

// The fleet's keys as distances from the smallest, `base`: the lead bucket is the distance's top
// kLeadBits bits. Within a bucket the distance's bits from `shift` up are equal and shift <= 16, so
// the distance's low 16 bits order a bucket.
struct RebasedKeys {
  std::uint32_t base = 0;
  unsigned shift = 0;

  RebasedKeys(std::uint32_t min_key, std::uint32_t max_key) : base(min_key) {
    const auto width = static_cast<unsigned>(std::bit_width(max_key - min_key));
    shift = width > kLeadBits ? width - kLeadBits : 0;
  }
  std::uint32_t of(float v) const { return total_order_bits(v) - base; }
  std::uint32_t lead(std::uint32_t d) const { return d >> shift; }
  float value(std::uint32_t d) const { return float_of_total_order_bits<float>(d + base); }
};

// Sorts one group's values, from the lead bucket `first` on, in place: by two 8-bit digits in
// scratch (of twice the group's size), then, when the group's keys span more than the digits, by
// the lead bucket into the places `lead_next` gives from `out`.
void sort_lead_group(float* out, std::size_t begin, std::size_t end, std::size_t first, std::size_t buckets,
                     std::size_t* lead_next, const RebasedKeys& keys, std::uint32_t* scratch) {
  const std::size_t m = end - begin;
  if (m <= kInsertionSortLimit) {
    insertion_sort_by_key({out + begin, m});
    return;
  }
  std::uint32_t* from = scratch;
  std::uint32_t* to = scratch + m;
  // Keys from the group's first bucket's, when they span no more than the two digits, so the
  // digits order the whole group.
  const bool digits_span = (std::uint64_t{buckets} << keys.shift) <= (std::uint64_t{1} << (2 * kGroupRadixBits));
  const std::uint32_t group_base = digits_span ? static_cast<std::uint32_t>(first << keys.shift) : 0;
  std::array<std::array<std::size_t, kGroupRadixBuckets>, 2> counts{};
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint32_t k = keys.of(out[begin + i]) - group_base;
    from[i] = k;
    ++counts[0][k & (kGroupRadixBuckets - 1)];
    ++counts[1][(k >> kGroupRadixBits) & (kGroupRadixBuckets - 1)];
  }
  for (unsigned pass = 0; pass < 2; ++pass) {
    const unsigned shift = pass * kGroupRadixBits;
    std::array<std::size_t, kGroupRadixBuckets>& start = counts[pass];
    // A digit every key shares orders nothing.
    if (start[(from[0] >> shift) & (kGroupRadixBuckets - 1)] == m) continue;
    std::size_t running = 0;
    for (std::size_t& c : start) running += std::exchange(c, running);
    for (std::size_t i = 0; i < m; ++i) to[start[(from[i] >> shift) & (kGroupRadixBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (digits_span || buckets == 1) {
    for (std::size_t i = 0; i < m; ++i) out[begin + i] = keys.value(from[i] + group_base);
    return;
  }
  for (std::size_t i = 0; i < m; ++i) out[lead_next[keys.lead(from[i])]++] = keys.value(from[i]);
}

// Sorts the values of each of the lead buckets [begin, end) of `out` by the distance's two low
// digits: each pass, each part counts and then places its own stretch of every bucket, so the
// passes are stable, and the parts meet a fixed number of times however many buckets there are.
void sort_lead_buckets_in_parts(float* out, std::span<const std::pair<std::size_t, std::size_t>> buckets,
                                const RebasedKeys& keys, std::size_t parts, Executor& executor) {
  const std::size_t count = buckets.size();
  std::vector<std::size_t> spare_at(count + 1, 0);
  for (std::size_t j = 0; j < count; ++j) spare_at[j + 1] = spare_at[j] + buckets[j].second - buckets[j].first;
  auto spare = std::make_unique_for_overwrite<float[]>(spare_at.back());
  std::vector<std::uint8_t> in_spare(count, 0), moves(count, 0);
  const auto home = [&](std::size_t j, bool spare_side) {
    return spare_side ? spare.get() + spare_at[j] : out + buckets[j].first;
  };
  const auto size = [&](std::size_t j) { return spare_at[j + 1] - spare_at[j]; };
  const auto stretch_begin = [&](std::size_t j, std::size_t part) { return size(j) * part / parts; };
  std::vector<std::size_t> starts(parts * count * kGroupRadixBuckets);
  const auto starts_of = [&](std::size_t part, std::size_t j) {
    return starts.data() + (part * count + j) * kGroupRadixBuckets;
  };
  for (unsigned pass = 0; pass < 2; ++pass) {
    const unsigned shift = pass * kGroupRadixBits;
    const auto digit = [&keys, shift](float v) { return (keys.of(v) >> shift) & (kGroupRadixBuckets - 1); };
    run_parts(executor, parts, [&](std::size_t part) {
      for (std::size_t j = 0; j < count; ++j) {
        const float* from = home(j, in_spare[j]);
        std::size_t* c = starts_of(part, j);
        std::fill(c, c + kGroupRadixBuckets, 0);
        for (std::size_t i = stretch_begin(j, part), end = stretch_begin(j, part + 1); i < end; ++i) ++c[digit(from[i])];
      }
    });
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t first = digit(*home(j, in_spare[j]));
      std::size_t shared = 0;
      for (std::size_t part = 0; part < parts; ++part) shared += starts_of(part, j)[first];
      // A digit every value shares orders nothing.
      moves[j] = shared != size(j);
      if (!moves[j]) continue;
      std::size_t running = 0;
      for (std::uint32_t b = 0; b < kGroupRadixBuckets; ++b) {
        for (std::size_t part = 0; part < parts; ++part) running += std::exchange(starts_of(part, j)[b], running);
      }
    }
    run_parts(executor, parts, [&](std::size_t part) {
      for (std::size_t j = 0; j < count; ++j) {
        if (!moves[j]) continue;
        const float* from = home(j, in_spare[j]);
        float* to = home(j, !in_spare[j]);
        std::size_t* start = starts_of(part, j);
        for (std::size_t i = stretch_begin(j, part), end = stretch_begin(j, part + 1); i < end; ++i) {
          to[start[digit(from[i])]++] = from[i];
        }
      }
    });
    for (std::size_t j = 0; j < count; ++j) in_spare[j] ^= moves[j];
  }
  run_parts(executor, parts, [&](std::size_t part) {
    for (std::size_t j = 0; j < count; ++j) {
      if (!in_spare[j]) continue;
      const float* from = home(j, true);
      std::copy(from + stretch_begin(j, part), from + stretch_begin(j, part + 1), home(j, false) + stretch_begin(j, part));
    }
  });
}

}  // namespace

SortedColourValues sort_colour_lists(std::span<const ColourValueRanges> lists, Executor& executor) {
  const RowStretches rows(lists);
  const std::size_t parts = parts_worth(executor, rows.rows() / kRowsPerPart + 1, executor.width());
  const auto row_begin = [&](std::size_t part) { return rows.rows() * part / parts; };
  // The smallest and largest keys, for the lead buckets to cover only the values' range.
  const auto [min_key, max_key] = finite_key_range(rows, parts, executor, [](float v) { return total_order_bits(v); });
  if (min_key > max_key) return {std::make_unique_for_overwrite<float[]>(0), 0};
  const RebasedKeys keys(min_key, max_key);
  // Each part counts its stretch of rows by lead bucket; a part's rows are far fewer than 2^32.
  auto part_counts = std::make_unique_for_overwrite<std::uint32_t[]>(parts * kLeadBuckets);
  run_parts(executor, parts, [&](std::size_t part) {
    std::uint32_t* count = part_counts.get() + part * kLeadBuckets;
    std::fill(count, count + kLeadBuckets, 0);
    rows.finite(row_begin(part), row_begin(part + 1), [&](float v) { ++count[keys.lead(keys.of(v))]; });
  });
  std::vector<std::size_t> lead_next(kLeadBuckets + 1, 0);
  run_parts(executor, parts, [&](std::size_t part) {
    for (std::size_t b = kLeadBuckets * part / parts; b < kLeadBuckets * (part + 1) / parts; ++b) {
      std::size_t total = 0;
      for (std::size_t p = 0; p < parts; ++p) total += part_counts[p * kLeadBuckets + b];
      lead_next[b + 1] = total;
    }
  });
  for (std::size_t b = 0; b < kLeadBuckets; ++b) lead_next[b + 1] += lead_next[b];
  const std::size_t n = lead_next.back();
  SortedColourValues sorted{std::make_unique_for_overwrite<float[]>(n), n};
  if (n == 0) return sorted;

  // Groups of whole buckets, each closed once it holds its share.
  const std::size_t share = std::max<std::size_t>(1, n / kLeadGroups);
  std::vector<std::uint16_t> group_of(kLeadBuckets);
  std::vector<std::size_t> group_bucket{0};
  for (std::size_t b = 0; b < kLeadBuckets; ++b) {
    // A bucket of its share or more is a group alone, to be sorted in parts when large.
    if (lead_next[b + 1] - lead_next[b] >= share && lead_next[b] > lead_next[group_bucket.back()]) group_bucket.push_back(b);
    group_of[b] = static_cast<std::uint16_t>(group_bucket.size() - 1);
    if (lead_next[b + 1] - lead_next[group_bucket.back()] >= share && b + 1 < kLeadBuckets) group_bucket.push_back(b + 1);
  }
  group_bucket.push_back(kLeadBuckets);
  const std::size_t groups = group_bucket.size() - 1;
  // Each part's place in each group: the groups in order, within a group the parts in order.
  std::vector<std::size_t> place(parts * groups, 0);
  run_parts(executor, parts, [&](std::size_t part) {
    std::size_t* count = place.data() + part * groups;
    const std::uint32_t* lead = part_counts.get() + part * kLeadBuckets;
    for (std::size_t b = 0; b < kLeadBuckets; ++b) count[group_of[b]] += lead[b];
  });
  part_counts.reset();
  std::size_t running = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t part = 0; part < parts; ++part) running += std::exchange(place[part * groups + g], running);
  }
  float* out = sorted.storage.get();
  run_parts(executor, parts, [&](std::size_t part) {
    std::size_t* next = place.data() + part * groups;
    rows.finite(row_begin(part), row_begin(part + 1), [&](float v) { out[next[group_of[keys.lead(keys.of(v))]]++] = v; });
  });
  std::vector<std::size_t> group_start(groups + 1);
  for (std::size_t g = 0; g <= groups; ++g) group_start[g] = lead_next[group_bucket[g]];
  // A bucket too large for one part's share is sorted by every part.
  const std::size_t large = std::max(2 * share, n / (4 * parts));
  const auto in_parts = [&](std::size_t g) {
    return parts > 1 && group_bucket[g + 1] - group_bucket[g] == 1 && group_start[g + 1] - group_start[g] > large;
  };
  // The other groups go to the parts in order, each part about as many values; a bucket belongs to
  // one group, so the parts move on their own buckets' places.
  std::vector<std::size_t> alone_before(groups + 1, 0);
  for (std::size_t g = 0; g < groups; ++g) {
    alone_before[g + 1] = alone_before[g] + (in_parts(g) ? 0 : group_start[g + 1] - group_start[g]);
  }
  std::vector<std::size_t> first_group(parts + 1, groups);
  for (std::size_t part = 0, g = 0; part < parts; ++part) {
    while (g < groups && alone_before[g] < alone_before.back() * part / parts) ++g;
    first_group[part] = g;
  }
  std::vector<std::pair<std::size_t, std::size_t>> large_buckets;
  for (std::size_t g = 0; g < groups; ++g) {
    if (in_parts(g)) large_buckets.emplace_back(group_start[g], group_start[g + 1]);
  }
  if (!large_buckets.empty()) sort_lead_buckets_in_parts(out, large_buckets, keys, parts, executor);
  run_parts(executor, parts, [&](std::size_t part) {
    std::size_t largest = 0;
    for (std::size_t g = first_group[part]; g < first_group[part + 1]; ++g) {
      if (!in_parts(g)) largest = std::max(largest, group_start[g + 1] - group_start[g]);
    }
    if (largest == 0) return;
    auto scratch = std::make_unique_for_overwrite<std::uint32_t[]>(2 * largest);
    for (std::size_t g = first_group[part]; g < first_group[part + 1]; ++g) {
      if (!in_parts(g)) sort_lead_group(out, group_start[g], group_start[g + 1], group_bucket[g], group_bucket[g + 1] - group_bucket[g],
                                      lead_next.data(), keys, scratch.get());
    }
  });
  return sorted;
}

namespace {

// The first index of [lo, hi) at which `holds` turns true (false before it, true from it on), or
// hi, searched by galloping out from `guess`, near which it is expected: down while `holds` stays
// true, else up, then bisecting the bracket found.
template <class Holds>
std::size_t gallop_partition_point(std::size_t lo, std::size_t hi, std::size_t guess, const Holds& holds) {
  guess = std::clamp(guess, lo, hi);
  if (guess == hi || holds(guess)) {
    hi = guess;
    for (std::size_t step = 1; hi > lo; step *= 2) {
      const std::size_t probe = hi - std::min(step, hi - lo);
      if (!holds(probe)) {
        lo = probe + 1;
        break;
      }
      hi = probe;
    }
  } else {
    lo = guess + 1;
    for (std::size_t step = 1; lo < hi; step *= 2) {
      const std::size_t probe = std::min(lo + step - 1, hi - 1);
      if (holds(probe)) {
        hi = probe;
        break;
      }
      lo = probe + 1;
    }
  }
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (holds(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The position of a listed value, sorted[i], as percentile_position works it out, with its run of
// equal values found by galloping out from i rather than by searches over the whole list.
double listed_position(std::span<const float> sorted, std::size_t i) {
  const std::size_t n = sorted.size();
  const float x = sorted[i];
  if (n < 2 || sorted.front() == sorted.back()) return 0.5;
  if (std::isnan(x) || x <= sorted.front()) return 0;
  if (x >= sorted.back()) return 1;
  const std::size_t first = gallop_partition_point(0, n, i, [&](std::size_t j) { return !(sorted[j] < x); });
  const std::size_t last = gallop_partition_point(0, n, i, [&](std::size_t j) { return x < sorted[j]; });
  const double mid = (static_cast<double>(first) + static_cast<double>(last - 1)) / 2;
  return mid / static_cast<double>(n - 1);
}

}  // namespace

namespace {

constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};
constexpr std::uint32_t kNegativeZeroKey = 0x7fffffffu;  // total_order_bits(-0.0f)
constexpr std::uint32_t kPositiveZeroKey = 0x80000000u;
// Buckets above this many values sort by radix, the others by comparison.
constexpr std::size_t kRadixBucketValues = std::size_t{1} << 14;
// Buckets of fewer distinct keys than this sort by counting each key.
constexpr std::uint32_t kCountedKeys = 1u << 12;

// The key a value's bucket is chosen by: both zeros at +0's, the keys' order otherwise.
std::uint32_t bucket_key(float v) {
  const std::uint32_t k = total_order_bits(v);
  return k == kNegativeZeroKey ? kPositiveZeroKey : k;
}

}  // namespace

ColourValueOrder::ColourValueOrder(std::span<const ColourValueRanges> lists, std::span<const ColourValueRanges> queried,
                                   std::uint64_t shades, Executor& executor) {
  const RowStretches rows(lists);
  const std::size_t parts = parts_worth(executor, rows.rows() / kRowsPerPart + 1, executor.width());
  const auto row_begin = [&](std::size_t part) { return rows.rows() * part / parts; };
  const auto [min_key, max_key] = finite_key_range(rows, parts, executor, bucket_key);
  if (min_key > max_key) return;
  base_ = min_key;
  const auto width = static_cast<unsigned>(std::bit_width(max_key - min_key));
  shift_ = width > kLeadBits ? width - kLeadBits : 0;
  const std::size_t buckets = (std::size_t{max_key - min_key} >> shift_) + 1;
  // Each part counts its stretch of rows by bucket; a part's rows are far fewer than 2^32.
  auto part_counts = std::make_unique_for_overwrite<std::uint32_t[]>(parts * buckets);
  run_parts(executor, parts, [&](std::size_t part) {
    std::uint32_t* count = part_counts.get() + part * buckets;
    std::fill(count, count + buckets, 0);
    rows.finite(row_begin(part), row_begin(part + 1), [&](float v) { ++count[bucket_of(v)]; });
  });
  start_.assign(buckets + 1, 0);
  for (std::size_t b = 0; b < buckets; ++b) {
    std::size_t total = 0;
    for (std::size_t part = 0; part < parts; ++part) total += part_counts[part * buckets + b];
    start_[b + 1] = start_[b] + total;
  }
  size_ = start_.back();
  // The smallest and largest keys fill the first and last buckets.
  first_bucket_ = 0;
  last_bucket_ = buckets - 1;

  // The buckets read: the first and last (the ends of every position), the thresholds', the
  // palette's places and the queried values'.
  std::vector<std::uint8_t> needed(buckets, 0);
  needed[first_bucket_] = needed[last_bucket_] = 1;
  need_thresholds(needed);
  const std::uint64_t edges = palette_shades(shades);
  const auto need_place = [&](std::size_t i) {
    needed[static_cast<std::size_t>(std::upper_bound(start_.begin(), start_.end(), i) - start_.begin()) - 1] = 1;
  };
  for (std::uint64_t k = 0; k <= edges; ++k) need_place(ranked_index(size_, static_cast<double>(k) / static_cast<double>(edges)));
  for (int p = 0; p <= kTickQuarters; ++p) need_place(ranked_index(size_, p * 0.25));
  need_value(0.0f, needed);
  if (!queried.empty()) {
    const RowStretches asked(queried);
    const std::size_t asked_parts = parts_worth(executor, asked.rows() / kRowsPerPart + 1, executor.width());
    std::vector<std::vector<std::uint8_t>> marks(asked_parts);
    run_parts(executor, asked_parts, [&](std::size_t part) {
      std::vector<std::uint8_t>& mark = marks[part];
      mark.assign(buckets, 0);
      asked.finite(asked.rows() * part / asked_parts, asked.rows() * (part + 1) / asked_parts,
                   [&](float v) { need_value(v, mark); });
    });
    for (const std::vector<std::uint8_t>& mark : marks) {
      for (std::size_t b = 0; b < buckets; ++b) needed[b] |= mark[b];
    }
  }

  // Each needed bucket's room, and each part's place within it.
  slot_.assign(buckets, kNoSlot);
  std::vector<std::size_t> filled;
  std::size_t gathered = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    if (!needed[b] || start_[b + 1] == start_[b]) continue;
    slot_[b] = static_cast<std::uint32_t>(gathered);
    filled.push_back(b);
    gathered += start_[b + 1] - start_[b];
  }
  values_ = std::make_unique_for_overwrite<float[]>(gathered);
  std::vector<std::size_t> next(parts * filled.size());
  for (std::size_t j = 0; j < filled.size(); ++j) {
    std::size_t at = slot_[filled[j]];
    for (std::size_t part = 0; part < parts; ++part) {
      next[part * filled.size() + j] = at;
      at += part_counts[part * buckets + filled[j]];
    }
  }
  part_counts.reset();
  // The slots' numbers, to find each part's place of a value's bucket.
  std::vector<std::uint32_t> slot_number(buckets, kNoSlot);
  for (std::size_t j = 0; j < filled.size(); ++j) slot_number[filled[j]] = static_cast<std::uint32_t>(j);
  float* out = values_.get();
  run_parts(executor, parts, [&](std::size_t part) {
    std::size_t* place = next.data() + part * filled.size();
    // A run of values in one bucket (a direction turned by a slowly changing declination stays in
    // one for many rows) is written through a pointer held in a register, not its place in memory,
    // which each value would otherwise wait on; values of buckets never read do not end a run.
    std::uint32_t run_slot = kNoSlot;
    float* at = nullptr;
    rows.finite(row_begin(part), row_begin(part + 1), [&](float v) {
      const std::uint32_t j = slot_number[bucket_of(v)];
      if (j == kNoSlot) return;
      if (j != run_slot) {
        if (run_slot != kNoSlot) place[run_slot] = static_cast<std::size_t>(at - out);
        run_slot = j;
        at = out + place[j];
      }
      *at++ = v;
    });
  });
  // The buckets sorted in parts of about as many values each, in the keys' order (-0 before +0).
  std::vector<std::size_t> first_of(parts + 1, filled.size());
  for (std::size_t part = 0, j = 0; part < parts; ++part) {
    while (j < filled.size() && slot_[filled[j]] < gathered * part / parts) ++j;
    first_of[part] = j;
  }
  run_parts(executor, parts, [&](std::size_t part) {
    std::vector<std::uint32_t> counted;
    for (std::size_t j = first_of[part]; j < first_of[part + 1]; ++j) {
      const std::size_t b = filled[j];
      float* begin = out + slot_[b];
      const std::size_t m = start_[b + 1] - start_[b];
      // A bucket of one key is in order already, but for the zeros'; so is one of equal values.
      const bool one_key = shift_ == 0 && base_ + b != kPositiveZeroKey;
      const auto key_less = [](float a, float b) { return total_order_bits(a) < total_order_bits(b); };
      if (m < 2 || one_key || std::is_sorted(begin, begin + m, key_less)) continue;
      std::uint32_t lo = ~std::uint32_t{0}, hi = 0;
      for (std::size_t i = 0; i < m; ++i) lo = std::min(lo, total_order_bits(begin[i])), hi = std::max(hi, total_order_bits(begin[i]));
      if (hi - lo < kCountedKeys) {
        // Few keys: each counted, then written back in order.
        counted.assign(hi - lo + 1, 0);
        for (std::size_t i = 0; i < m; ++i) ++counted[total_order_bits(begin[i]) - lo];
        float* to = begin;
        for (std::uint32_t d = 0; d <= hi - lo; ++d) to = std::fill_n(to, counted[d], float_of_total_order_bits<float>(lo + d));
      } else if (m > kRadixBucketValues) {
        std::vector<float> sorting(begin, begin + m);
        sort_colour_values(sorting);
        std::copy(sorting.begin(), sorting.end(), begin);
      } else {
        std::sort(begin, begin + m, key_less);
      }
    }
  });
}

std::size_t ColourValueOrder::bucket_of(float x) const { return (bucket_key(x) - base_) >> shift_; }

std::size_t ColourValueOrder::next_filled(std::size_t bucket) const {
  std::size_t b = bucket + 1;
  while (b < bucket_count() && start_[b + 1] == start_[b]) ++b;
  return b;
}

float ColourValueOrder::operator[](std::size_t i) const {
  const std::size_t b = static_cast<std::size_t>(std::upper_bound(start_.begin(), start_.end(), i) - start_.begin()) - 1;
  return values_[slot_[b] + (i - start_[b])];
}

std::size_t ColourValueOrder::lower_index(float x) const {
  const std::size_t b = bucket_of(x);
  const std::size_t m = start_[b + 1] - start_[b];
  if (m == 0) return start_[b];
  const float* begin = values_.get() + slot_[b];
  return start_[b] + static_cast<std::size_t>(std::lower_bound(begin, begin + m, x) - begin);
}

std::size_t ColourValueOrder::upper_index(float x) const {
  const std::size_t b = bucket_of(x);
  const std::size_t m = start_[b + 1] - start_[b];
  if (m == 0) return start_[b];
  const float* begin = values_.get() + slot_[b];
  return start_[b] + static_cast<std::size_t>(std::upper_bound(begin, begin + m, x) - begin);
}

// The position of x reads x's bucket and the filled ones on either side of it, where its
// neighbours below and above may lie; the ends answer for the values beyond them.
void ColourValueOrder::need_value(float x, std::vector<std::uint8_t>& needed) const {
  if (!std::isfinite(x)) return;
  const std::uint32_t k = bucket_key(x);
  if (k <= base_ || ((k - base_) >> shift_) > last_bucket_) return;
  const std::size_t b = (k - base_) >> shift_;
  needed[b] = 1;
  if (b > first_bucket_) {
    std::size_t below = b - 1;
    while (below > first_bucket_ && start_[below + 1] == start_[below]) --below;
    needed[below] = 1;
  }
  if (b < last_bucket_) needed[next_filled(b)] = 1;
}

namespace {

// A listed value's rank from its run of equals, [first, last), among n values.
int listed_rank_of_run(std::size_t first, std::size_t last, std::size_t n) {
  const double mid = (static_cast<double>(first) + static_cast<double>(last - 1)) / 2;
  return rank_of_position(mid / static_cast<double>(n - 1));
}

}  // namespace

// A run of equal values lies within one bucket, so a value's place bounds its rank by the
// bucket's first and last places; the smallest value ranks 0 and the largest 254, and when they
// are equal every value ranks in the middle.
std::pair<int, int> ColourValueOrder::rank_bounds(std::size_t bucket) const {
  const int top = static_cast<int>(kTopColourRank);
  if (first_bucket_ == last_bucket_) return {0, top};
  return {bucket == first_bucket_ ? 0 : listed_rank_of_run(start_[bucket], start_[bucket] + 1, size_),
          bucket == last_bucket_ ? top : listed_rank_of_run(start_[bucket + 1] - 1, start_[bucket + 1], size_)};
}

// For each rank, the buckets that may hold its threshold: from where the last rank's search
// began, every filled bucket whose most rank reaches it, up to one whose least rank does.
void ColourValueOrder::need_thresholds(std::vector<std::uint8_t>& needed) const {
  std::size_t from = first_bucket_;
  for (int k = 1; k <= static_cast<int>(kTopColourRank); ++k) {
    bool first = true;
    for (std::size_t b = from; b < bucket_count(); b = next_filled(b)) {
      const auto [least, most] = rank_bounds(b);
      if (most < k) continue;
      needed[b] = 1;
      if (first) from = b, first = false;
      if (least >= k) break;
    }
  }
}

// The same walk as `need_thresholds`, searching each bucket it reaches.
std::vector<float> ColourValueOrder::rank_thresholds() const {
  std::vector<float> thresholds;
  if (size_ == 0) return thresholds;
  const bool flat = size_ < 2 || front() == back();
  const float lowest = front(), highest = back();
  const auto rank_at = [&](std::size_t i) -> int {
    if (flat) return rank_of_position(0.5);
    const float x = (*this)[i];
    if (x <= lowest) return 0;
    if (x >= highest) return static_cast<int>(kTopColourRank);
    return listed_rank_of_run(lower_index(x), upper_index(x), size_);
  };
  thresholds.reserve(static_cast<std::size_t>(kTopColourRank));
  std::size_t found = 0;  // the last threshold's place
  for (int k = 1; k <= static_cast<int>(kTopColourRank); ++k) {
    std::size_t b = static_cast<std::size_t>(std::upper_bound(start_.begin(), start_.end(), found) - start_.begin()) - 1;
    if (found >= size_) b = bucket_count();
    std::size_t at = size_;
    for (; b < bucket_count(); b = next_filled(b)) {
      if (start_[b + 1] == start_[b] || rank_bounds(b).second < k) continue;
      std::size_t lo = std::max(start_[b], found), hi = start_[b + 1];
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rank_at(mid) >= k) hi = mid;
        else lo = mid + 1;
      }
      if (lo < start_[b + 1]) {
        at = lo;
        break;
      }
    }
    found = at;
    thresholds.push_back(at < size_ ? (*this)[at] : std::numeric_limits<float>::infinity());
  }
  return thresholds;
}

TrackColourRanker::TrackColourRanker(const ColourValueOrder& order) : size_(order.size()), order_(&order) {
  if (order.empty()) return;
  thresholds_ = order.rank_thresholds();
  build_stretch_table(order.front(), order.back());
}

TrackColourRanker::TrackColourRanker(std::span<const float> sorted) : size_(sorted.size()), sorted_(sorted) {
  if (sorted.empty()) return;
  const std::size_t n = sorted.size();
  thresholds_.reserve(static_cast<std::size_t>(kTopColourRank));
  // The smallest index whose rank reaches k, over the ranks' monotone run: galloping from where
  // evenly spread ranks would put it, then a binary search within the bracket found.
  std::size_t from = 0;
  for (int k = 1; k <= static_cast<int>(kTopColourRank); ++k) {
    if (from == n) {
      thresholds_.push_back(std::numeric_limits<float>::infinity());
      continue;
    }
    const auto reaches = [&](std::size_t i) { return rank_of_position(listed_position(sorted, i)) >= k; };
    const double spread = (k - 0.5) / kTopColourRank * static_cast<double>(n - 1);
    const std::size_t guess = std::clamp(static_cast<std::size_t>(std::max(std::ceil(spread), 0.0)), from, n - 1);
    from = gallop_partition_point(from, n, guess, reaches);
    thresholds_.push_back(from < n ? sorted[from] : std::numeric_limits<float>::infinity());
  }
  build_stretch_table(sorted.front(), sorted.back());
}

void TrackColourRanker::build_stretch_table(float front, float back) {
  // The rank counts the thresholds at or below a value and never falls as the key grows (-0 and
  // +0, the only distinct keys of equal values, rank alike): a stretch whose first and last keys
  // count the same thresholds holds one rank.
  key_base_ = total_order_bits(front);
  key_span_ = total_order_bits(back) - key_base_;
  const std::uint32_t span = key_span_;
  const auto width = static_cast<unsigned>(std::bit_width(span));
  const unsigned bits = std::clamp(static_cast<unsigned>(std::bit_width(size_)), kMinStretchBits, kMaxStretchBits);
  key_shift_ = width > bits ? width - bits : 0;
  const std::size_t stretches = (std::size_t{span} >> key_shift_) + 1;
  stretch_rank_.resize(stretches);
  std::size_t below_first = 0, below_last = 0;  // thresholds at or below the stretch's first and last values
  for (std::size_t b = 0; b < stretches; ++b) {
    const std::uint32_t first = key_base_ + static_cast<std::uint32_t>(b << key_shift_);
    const std::uint32_t last =
        key_base_ + static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t{b} + 1) << key_shift_, std::uint64_t{span} + 1) - 1);
    const float lo = float_of_total_order_bits<float>(first), hi = float_of_total_order_bits<float>(last);
    while (below_first < thresholds_.size() && !(lo < thresholds_[below_first])) ++below_first;
    below_last = std::max(below_last, below_first);
    while (below_last < thresholds_.size() && !(hi < thresholds_[below_last])) ++below_last;
    stretch_rank_[b] = below_first == below_last ? static_cast<std::uint8_t>(below_first) : kSplitStretch;
  }
}

std::uint8_t TrackColourRanker::listed_rank(float x) const {
  if (thresholds_.empty()) return rank(x);
  if (const std::uint8_t r = stretch_rank_of(x); r != kSplitStretch) return r;
  return static_cast<std::uint8_t>(std::upper_bound(thresholds_.begin(), thresholds_.end(), x) - thresholds_.begin());
}

std::uint8_t TrackColourRanker::listed_rank(float x, std::uint8_t near) const {
  if (thresholds_.empty()) return rank(x);
  if (const std::uint8_t r = stretch_rank_of(x); r != kSplitStretch) return r;
  // Rank k holds the values from thresholds_[k - 1] up to below thresholds_[k]. A track's next value
  // mostly ranks close to the last, so the search gallops out from there.
  return static_cast<std::uint8_t>(
      gallop_partition_point(0, thresholds_.size(), near, [&](std::size_t k) { return x < thresholds_[k]; }));
}

void TrackColourRanker::listed_ranks(std::span<const float> values, std::span<std::uint8_t> out, bool lower_better,
                                     std::uint8_t& near) const {
  const auto flip = [lower_better](std::uint8_t r) {
    return lower_better ? static_cast<std::uint8_t>(static_cast<int>(kTopColourRank) - r) : r;
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    if (!std::isfinite(v)) continue;
    std::uint8_t r = thresholds_.empty() ? kSplitStretch : stretch_rank_of(v);
    if (r == kSplitStretch) r = listed_rank(v, near);
    near = r;
    out[i] = flip(r);
  }
}

std::uint8_t TrackColourRanker::stretch_rank_of(float x) const {
  const std::uint32_t d = total_order_bits(x) - key_base_;  // wraps past the span for a value below it
  return d <= key_span_ ? stretch_rank_[d >> key_shift_] : kSplitStretch;
}

std::uint8_t TrackColourRanker::rank(float x) const {
  return rank_of_position(order_ != nullptr ? percentile_position(x, *order_) : percentile_position(x, sorted_));
}

std::vector<double> palette_edges(std::span<const float> sorted, std::uint64_t shades) {
  return palette_edges_of(SortedList{sorted}, shades);
}

std::vector<double> palette_edges(const ColourValueOrder& order, std::uint64_t shades) {
  return palette_edges_of(order, shades);
}

std::vector<PaletteTick> palette_ticks(std::span<const float> sorted, bool lower_is_better) {
  return palette_ticks_of(SortedList{sorted}, lower_is_better);
}

std::vector<PaletteTick> palette_ticks(const ColourValueOrder& order, bool lower_is_better) {
  return palette_ticks_of(order, lower_is_better);
}

std::string hsl_colour_text(double hue_degrees, double saturation, double lightness) {
  double h = std::fmod(hue_degrees, 360.0);
  if (h < 0) h += 360;
  h = h / 360 * 6;
  const int sector = std::isnan(h) ? 0 : static_cast<int>(std::floor(h));
  const double d = std::isnan(h) ? 0 : std::fmod(h, 2.0);
  const double s = std::clamp(saturation, 0.0, 1.0), l = std::clamp(lightness, 0.0, 1.0);
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double x = c * (1 - std::fabs(d - 1));
  const double m = l - c / 2;
  double r = c, g = 0, b = x;
  switch (sector) {
    case 0: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: break;
  }
  return colour_text(channel(r + m), channel(g + m), channel(b + m));
}

std::vector<std::string> palette_colours(std::string_view palette, std::uint64_t shades) {
  const bool green_red = ascii_lower(palette) == "green_red";
  std::vector<std::string> colours;
  colours.reserve(shades);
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
