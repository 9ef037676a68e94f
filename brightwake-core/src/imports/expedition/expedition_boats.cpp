// Expedition boats: joining boat ids that record the primary boat's track, folding each boat's rows
// into samples with carried channel values, and the joined sources' fields as change series.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/motion_alignment.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Five minutes. It limits how long the fold carries a value across a gap and how far apart two
// samples may be for a derived speed or course. Both tests use a strict greater-than, so a gap of
// exactly 300000 still counts as connected.
constexpr double kCarryGapMs = 300000.0;
// Heel is a constant 0 on every motion row, so no smoothing is asked for; only positions come back.
constexpr std::int64_t kJoinSmoothingWindowMs = 0;
constexpr std::int64_t kJoinMaxGapMs = 5000;
constexpr std::string_view kSourcePrefix = "expedition_source_";

// The whole millisecond that rows are matched and merged by, cut towards zero: 12.2 and 12.9 both
// give 12. Converting a double outside the 64-bit range is undefined, so such times are clamped
// first, and NaN gets the fixed key 0.
std::int64_t time_key(double ts) {
  if (std::isnan(ts)) return 0;
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (ts >= kTwoPow63) return INT64_MAX;
  if (ts <= -kTwoPow63) return INT64_MIN;
  return static_cast<std::int64_t>(ts);
}

// The point 0, 0 is treated as no position, though either coordinate may be 0 by itself. NaN and
// infinities fail the finite tests.
bool valid_boat_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 &&
         !(lat == 0.0 && lon == 0.0);
}

// NaN fails both range comparisons and so reaches norm360 along with the values out of range, such
// as -10, which becomes 350.
double reduce_angle(double degrees) {
  if (degrees >= 0.0 && degrees < 360.0) return degrees;  // fmod would give it back exactly
  return norm360(degrees);  // never 360: a hair below north is north
}

// Tests the bit pattern, so just the exact marker counts as absent, whatever a float comparison
// would say about it.
bool is_absent(float value) { return std::bit_cast<std::uint32_t>(value) == kAbsentF32Bits; }

// The keys the join and the fold look at by name.
struct NamedKeys {
  std::uint32_t lat, lon, sog, cog, heel, pitch, trim, roll, toGun, portLat, portLon, stbdLat, stbdLon, interpolated;
  // Interning adds those names that the table does not have yet. Tables indexed by key must
  // therefore be sized after this constructor has run.
  explicit NamedKeys(ExpeditionKeys& keys)
      : lat(keys.intern("lat")),
        lon(keys.intern("lon")),
        sog(keys.intern("sog")),
        cog(keys.intern("cog")),
        heel(keys.intern("heel")),
        pitch(keys.intern("pitch")),
        trim(keys.intern("trim")),
        roll(keys.intern("roll")),
        toGun(keys.intern("tm_to_gun")),
        portLat(keys.intern("port_start_lat")),
        portLon(keys.intern("port_start_lon")),
        stbdLat(keys.intern("stbd_start_lat")),
        stbdLon(keys.intern("stbd_start_lon")),
        interpolated(keys.intern("expedition_position_interpolated")) {}
};

// One row's values by key, rebuilt per row without clearing: a key counts when stamped with the row.
class RowValues {
 public:
  // Stamps and row_ both start at 0, so clear() has to run before the first read or set; until
  // then an untouched key would look present.
  explicit RowValues(std::size_t keys) : stamp_(keys, 0), value_(keys, 0.0) {}
  // Room for keys interned since.
  void grow(std::size_t keys) {
    // New stamps are 0, which cannot match a row number once clear() has counted the first row, so
    // a key added in the middle of a row is absent until it is set.
    if (keys <= stamp_.size()) return;
    stamp_.resize(keys, 0);
    value_.resize(keys, 0.0);
  }
  std::size_t capacity() const { return stamp_.size(); }
  void clear() {
    // Moving on to a new row number outdates the old stamps at once, whatever the number of keys.
    ++row_;
    present_.clear();
  }
  // A second value for a key in the same row replaces the first, while the key keeps its first
  // place in keys(). The key must be below capacity().
  void set(std::uint32_t key, double value) {
    if (stamp_[key] != row_) {
      stamp_[key] = row_;
      present_.push_back(key);
    }
    value_[key] = value;
  }
  // The pointer goes straight into the value table: a later set() of the same key shows through
  // it, and grow() may invalidate it.
  const double* find(std::uint32_t key) const { return stamp_[key] == row_ ? &value_[key] : nullptr; }
  std::span<const std::uint32_t> keys() const { return present_; }
  // The value of a key of `keys()`.
  double value(std::uint32_t key) const { return value_[key]; }
  // The row's source rows in turn, then the interpolated position.
  void load(const ExpeditionRows& rows, const ExpeditionJoin& join, std::size_t row, const NamedKeys& named) {
    clear();
    // Later source rows overwrite earlier ones. A row with sog 5 followed by one with sog 6 and
    // cog 90 loads as sog 6, cog 90.
    for (std::uint32_t src = join.head[row]; src != kNoExpeditionRow; src = join.nextSource[src]) {
      for (std::uint32_t i = rows.begin[src]; i < rows.begin[src + 1]; ++i) set(rows.values[i].key, rows.values[i].value);
    }
    // interpolated is empty when no boat joined; otherwise it has one entry per joined row. It is
    // applied last, so it replaces a lone or carried-over coordinate of the source rows.
    if (!join.interpolated.empty() && join.interpolated[row]) {
      set(named.lat, join.interpolated[row]->first);
      set(named.lon, join.interpolated[row]->second);
      set(named.interpolated, 1.0);
    }
  }

 private:
  std::vector<std::uint32_t> stamp_;
  std::vector<double> value_;
  std::vector<std::uint32_t> present_;
  std::uint32_t row_ = 0;
};

std::optional<std::pair<double, double>> source_position(const ExpeditionRows& rows, std::size_t r,
                                                         const NamedKeys& named) {
  const double* lat = nullptr;
  const double* lon = nullptr;
  // Reads the row to its end, so if a key occurred twice the last value would count, as it does in
  // RowValues::load.
  for (std::uint32_t i = rows.begin[r]; i < rows.begin[r + 1]; ++i) {
    if (rows.values[i].key == named.lat) lat = &rows.values[i].value;
    if (rows.values[i].key == named.lon) lon = &rows.values[i].value;
  }
  if (!lat || !lon || !valid_boat_position(*lat, *lon)) return std::nullopt;
  return std::pair{*lat, *lon};
}

// A joined boat's rows keep their keys but position under the source prefix, and gain every key there.
void prefix_joined_rows(ExpeditionRows& rows, std::span<const std::uint8_t> joins, std::uint32_t primary,
                        const NamedKeys& named) {
  // Remembers the prefixed key of each boat and key pair, so its name is put together and interned
  // once instead of on each row.
  std::unordered_map<std::uint64_t, std::uint32_t> prefixed_of;
  std::vector<std::uint32_t> stamp;
  std::vector<ExpeditionValue> values;
  // Row r owns the values from begin[r] up to begin[r + 1], so begin has one more entry than there
  // are rows and starts at 0.
  std::vector<std::uint32_t> begin{0};
  values.reserve(rows.values.size());
  begin.reserve(rows.begin.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Points into the old arrays. The new ones are built apart and moved in at the end, because a
    // joined row can grow to almost twice its length.
    const std::span<const ExpeditionValue> own(rows.values.data() + rows.begin[r], rows.begin[r + 1] - rows.begin[r]);
    if (!joins[rows.boat[r]]) {
      values.insert(values.end(), own.begin(), own.end());
      begin.push_back(static_cast<std::uint32_t>(values.size()));
      continue;
    }
    // Boat "3" with sog gets the extra key expedition_source_3_sog. The name must be read before
    // the row is handed to the primary boat below.
    const std::string prefix = std::string(kSourcePrefix) + rows.boatNames[rows.boat[r]] + "_";
    // Resized on each joined row because earlier rows may have interned new keys. The mark is the
    // row number plus one, so the initial 0 matches no row.
    stamp.resize(rows.keys.size(), 0);
    const auto mark = static_cast<std::uint32_t>(r + 1);
    // Marks the row's keys in a pass of their own, so that the next loop also recognises keys
    // standing further on in the row. The plain position is dropped here and lives on under the
    // prefix.
    for (const ExpeditionValue& v : own) {
      stamp[v.key] = mark;
      if (v.key != named.lat && v.key != named.lon) values.push_back(v);
    }
    for (const ExpeditionValue& v : own) {
      // Boat number in the upper 32 bits, key in the lower 32, so two different pairs cannot share
      // an id.
      const std::uint64_t id = (std::uint64_t{rows.boat[r]} << 32) | v.key;
      auto [it, inserted] = prefixed_of.try_emplace(id, 0);
      if (inserted) it->second = rows.keys.intern(prefix + rows.keys.name(v.key));
      // A key interned just now has an id past the end of stamp. The row cannot hold it yet, hence
      // the size test before the lookup.
      if (it->second < stamp.size() && stamp[it->second] == mark) continue;  // the row has that key itself
      values.push_back({it->second, v.value});
    }
    begin.push_back(static_cast<std::uint32_t>(values.size()));
    // From here on the row counts as the primary boat's, which is what lets the merge in
    // join_expedition_boats chain it to that boat's rows.
    rows.boat[r] = primary;
  }
  rows.values = std::move(values);
  rows.begin = std::move(begin);
}

// The join's positions for the primary boat's rows without their own, aligned from its motion.
void interpolate_joined_positions(const ExpeditionRows& rows, ExpeditionJoin& join, std::uint32_t primary,
                                  const NamedKeys& named) {
  RowValues row(rows.keys.size());
  std::vector<ExpeditionChannelRow> motion(join.head.size());
  for (std::size_t r = 0; r < join.head.size(); ++r) {
    // join.interpolated is still empty at this point, so load gives logged positions alone and the
    // alignment does not feed on its own results.
    row.load(rows, join, r, named);
    motion[r].boatKey = rows.boatNames[rows.boat[join.head[r]]];
    motion[r].timeMs = rows.timeMs[join.head[r]];
    for (std::uint32_t key : {named.lat, named.lon, named.sog, named.cog}) {
      if (const double* v = row.find(key)) motion[r].channels.emplace(rows.keys.name(key), *v);
    }
  }
  MotionAlignmentResult aligned = align_motion_samples(expedition_motion_rows(motion, rows.boatNames[primary]),
                                                       kJoinSmoothingWindowMs, kJoinMaxGapMs);
  // One entry per joined row, empty unless the alignment supplies a position. motion has the same
  // length and order as join.head, so sourceIndex serves as an index into both.
  join.interpolated.assign(join.head.size(), std::nullopt);
  for (const MotionAlignmentRow& a : aligned.rows) {
    if (!a.latitude || !a.longitude || a.sourceIndex >= motion.size()) continue;
    const auto& channels = motion[a.sourceIndex].channels;
    // A row that logged both coordinates keeps them. A row with one of the two takes the aligned
    // pair as a whole.
    if (channels.contains("lat") && channels.contains("lon")) continue;
    join.interpolated[a.sourceIndex] = std::pair{*a.latitude, *a.longitude};
  }
}

}  // namespace

std::uint32_t ExpeditionKeys::intern(std::string_view name) {
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;
  // Ids count up from 0 in order of first use, so they can index plain vectors. The size is read
  // before the name is appended: with two names stored, the next one gets id 2.
  const auto id = static_cast<std::uint32_t>(names_.size());
  // The map entry is made from the stored copy of the name, not from the caller's view.
  ids_.emplace(names_.emplace_back(name), id);
  return id;
}

std::uint32_t ExpeditionRows::boat_index(std::string_view name) {
  // The index is worked out before the name is appended, so it equals the place boatNames gives
  // the new boat in the next step.
  auto [it, inserted] = boatIndex_.try_emplace(std::string(name), static_cast<std::uint32_t>(boatNames.size()));
  if (inserted) boatNames.emplace_back(name);
  return it->second;
}

// The last entry of begin is the end of the row being filled. It starts out equal to the row's
// beginning, an empty row, and set_value moves it on.
void ExpeditionRows::add_row(std::uint32_t boat_index, double time_ms) {
  boat.push_back(boat_index);
  timeMs.push_back(time_ms);
  begin.push_back(static_cast<std::uint32_t>(values.size()));
}

void ExpeditionRows::set_value(std::uint32_t key, double value) {
  // Grows to the number of interned keys rather than to key + 1, so the key has to come from this
  // object's own keys.
  if (key >= slotStamp_.size()) {
    slotStamp_.resize(keys.size(), 0);
    slot_.resize(keys.size(), 0);
  }
  // The row number plus one, so after the first add_row it differs from the initial 0. A key set
  // twice in one row is overwritten in place, which leaves one entry per key in the row.
  const auto stamp = static_cast<std::uint32_t>(timeMs.size());
  if (slotStamp_[key] == stamp) {
    values[slot_[key]].value = value;
    return;
  }
  slotStamp_[key] = stamp;
  slot_[key] = static_cast<std::uint32_t>(values.size());
  values.push_back({key, value});
  begin.back() = static_cast<std::uint32_t>(values.size());
}

// Each row stands for itself: three rows give the heads 0, 1, 2 with no further sources, no joined
// ids and no interpolated positions. Nothing is sorted or merged.
ExpeditionJoin unjoined_expedition_rows(std::size_t rows) {
  ExpeditionJoin out;
  out.head.resize(rows);
  std::iota(out.head.begin(), out.head.end(), 0u);
  out.nextSource.assign(rows, kNoExpeditionRow);
  return out;
}

// Besides returning the join, this can change rows: when a boat joins, its values and boat numbers
// are rewritten. Row numbers and times stay, so the indices in the result refer to rows as it
// stands after the call.
ExpeditionJoin join_expedition_boats(ExpeditionRows& rows) {
  const std::size_t n = rows.size();
  if (n == 0) return {};
  const NamedKeys named(rows.keys);
  const auto one = std::find(rows.boatNames.begin(), rows.boatNames.end(), "1");
  // The boat named "1" is the primary; without one it is the boat of the first row.
  const std::uint32_t primary =
      one != rows.boatNames.end() ? static_cast<std::uint32_t>(one - rows.boatNames.begin()) : rows.boat.front();

  // The primary boat's positions by time; a later row at the same time wins.
  std::vector<std::pair<std::int64_t, std::pair<double, double>>> positions;
  for (std::size_t r = 0; r < n; ++r) {
    if (rows.boat[r] != primary) continue;
    if (const auto p = source_position(rows, r, named)) positions.emplace_back(time_key(rows.timeMs[r]), *p);
  }
  // Without a primary position there is nothing to compare the other boats with, so the rows go
  // back unsorted and unmerged.
  if (positions.empty()) return unjoined_expedition_rows(n);
  auto earlier_position = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(positions.begin(), positions.end(), earlier_position)) {
    // The sort must be stable: position_at picks the last entry of equal time, and that has to be
    // the later row.
    std::stable_sort(positions.begin(), positions.end(), earlier_position);
  }
  auto position_at = [&](std::int64_t key) -> const std::pair<double, double>* {
    // With keys 10, 10, 20, a search for 10 lands on the 20, and the entry before it is the second
    // 10. A search for 15 also lands on the 20, but the entry before it has another key, so the
    // result is null.
    auto it = std::upper_bound(positions.begin(), positions.end(), key,
                               [](std::int64_t k, const auto& p) { return k < p.first; });
    if (it == positions.begin() || (it - 1)->first != key) return nullptr;
    return &(it - 1)->second;
  };

  // A boat joins when each of its positions lies within the tolerance of the primary's at that time.
  const std::size_t boats = rows.boatNames.size();
  // Boats other than the primary count as joining until one of their positions rules them out. A
  // boat without a valid position is not ruled out and therefore joins.
  std::vector<std::uint8_t> joins(boats, 1);
  joins[primary] = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint32_t b = rows.boat[r];
    if (!joins[b]) continue;
    const auto p = source_position(rows, r, named);
    if (!p) continue;
    const auto* at = position_at(time_key(rows.timeMs[r]));
    // Written as a negated less-or-equal so that a NaN distance also counts as too far. The
    // primary must have a position at the very same millisecond key; a near one is not looked up.
    if (!at || !(great_circle_distance_m(at->first, at->second, p->first, p->second) <= kExpeditionJoinToleranceMeters)) {
      joins[b] = 0;
    }
  }
  ExpeditionJoin out;
  std::vector<std::uint32_t> by_name(boats);
  std::iota(by_name.begin(), by_name.end(), 0u);
  std::sort(by_name.begin(), by_name.end(),
            [&](std::uint32_t a, std::uint32_t b) { return rows.boatNames[a] < rows.boatNames[b]; });
  // Ranks the names once, so that the row sort compares numbers instead of strings. The order is
  // that of text, with "10" before "2".
  std::vector<std::uint32_t> name_rank(boats);
  for (std::uint32_t i = 0; i < boats; ++i) {
    name_rank[by_name[i]] = i;
    if (joins[by_name[i]]) out.joinedIds.push_back(rows.boatNames[by_name[i]]);
  }

  // Time order; at one time other boats before the primary, then by boat id.
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Two rows count as simultaneous when neither time is less than the other. Plain < on a NaN time
  // would break the consistent ordering that the sort relies on.
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    if (total_order_less(rows.timeMs[a], rows.timeMs[b])) return true;
    if (total_order_less(rows.timeMs[b], rows.timeMs[a])) return false;
    const bool a_primary = rows.boat[a] == primary;
    const bool b_primary = rows.boat[b] == primary;
    // Merged rows are loaded in this order and later ones overwrite, so at equal times the
    // primary's own value wins and the joined boat's value fills in where the primary has none.
    if (a_primary != b_primary) return b_primary;
    return name_rank[rows.boat[a]] < name_rank[rows.boat[b]];
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);

  // Has to follow the sort, because before reads rows.boat, and this step relabels the joined rows
  // as the primary's.
  if (!out.joinedIds.empty()) prefix_joined_rows(rows, joins, primary, named);

  // Rows of one boat at one millisecond merge into the first; rows of one time are neighbours here.
  out.nextSource.assign(n, kNoExpeditionRow);
  out.head.reserve(n);
  std::vector<std::uint32_t> tail;
  tail.reserve(n);
  // 0 means no row yet, which fits run starting at 0 and being raised before its first use.
  std::vector<std::uint32_t> run_of(boats, 0);  // 1 + the run in which the boat last had a row
  std::vector<std::uint32_t> row_of(boats, 0);
  std::uint32_t run = 0;
  std::int64_t run_key = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t src = order[i];
    const std::int64_t key = time_key(rows.timeMs[src]);
    if (i == 0 || key != run_key) {
      ++run;
      run_key = key;
    }
    const std::uint32_t b = rows.boat[src];
    // Suppose boat A has rows at 10.0 and 10.8 and boat B one at 10.3. All share key 10, so they
    // form one run: A and B each open a head, and A's second row is chained to its first although
    // B lies between them.
    if (run_of[b] == run) {
      const std::uint32_t target = row_of[b];
      // tail is indexed like head and holds the last row of each chain, so appending needs no walk
      // along it.
      out.nextSource[tail[target]] = src;
      tail[target] = src;
      continue;
    }
    run_of[b] = run;
    row_of[b] = static_cast<std::uint32_t>(out.head.size());
    out.head.push_back(src);
    tail.push_back(src);
  }
  // Needs the finished heads and chains, because it aligns merged rows rather than logged ones.
  if (!out.joinedIds.empty()) interpolate_joined_positions(rows, out, primary, named);
  return out;
}

namespace {

// One boat's fold: the values in force (carried between rows) and its samples so far, by slot.
struct BoatFold {
  std::string id;
  std::optional<double> gunTime;
  std::optional<double> portStartLat, portStartLon, stbdStartLat, stbdStartLon;
  // The time of the last folded row, whether or not that row gave a sample.
  std::optional<double> lastTs;
  // A slot is an index shared by slotKey, current, inForce, columns and series, so these five must
  // grow together, as add_slot makes them do.
  std::vector<std::uint32_t> slotKey;
  std::vector<double> current;
  std::vector<std::uint8_t> inForce;
  // Lists the slots whose inForce flag is 1. Flag and list must change together: the fold samples
  // from the list and FoldSlots::erase relies on finding its slot there.
  std::vector<std::uint32_t> inForceSlots;
  std::vector<std::vector<float>> columns;  // per slot, empty until a sample has the key
  std::vector<std::vector<std::pair<double, float>>> series;  // per slot
  std::vector<double> times, latitudes, longitudes;

  std::uint32_t add_slot(std::uint32_t key) {
    slotKey.push_back(key);
    current.push_back(0.0);
    inForce.push_back(0);
    columns.emplace_back();
    series.emplace_back();
    return static_cast<std::uint32_t>(slotKey.size() - 1);
  }
};

// Slots by key for the boat being folded; rebound when the rows change boat, so the table is one
// per import rather than one per boat.
class FoldSlots {
 public:
  explicit FoldSlots(std::size_t keys) : slotOf_(keys, kNoExpeditionRow) {}
  void grow(std::size_t keys) {
    if (keys > slotOf_.size()) slotOf_.resize(keys, kNoExpeditionRow);
  }
  // Undoes the entries of the boat bound before and writes those of the new one, so a change of
  // boat costs as much as the two have slots. Boats are told apart by address, so a BoatFold must
  // not move while it is bound.
  BoatFold& bind(BoatFold& boat) {
    if (bound_ == &boat) return boat;
    if (bound_) {
      for (std::uint32_t key : bound_->slotKey) slotOf_[key] = kNoExpeditionRow;
    }
    for (std::uint32_t s = 0; s < boat.slotKey.size(); ++s) slotOf_[boat.slotKey[s]] = s;
    bound_ = &boat;
    return boat;
  }
  // Makes the slot on first use. A boat has to be bound, and pointers into that boat's vectors may
  // not survive the call.
  std::uint32_t slot(std::uint32_t key) {
    std::uint32_t& s = slotOf_[key];
    if (s == kNoExpeditionRow) s = bound_->add_slot(key);
    return s;
  }
  void set(std::uint32_t key, double value) {
    const std::uint32_t s = slot(key);
    if (!bound_->inForce[s]) {
      bound_->inForce[s] = 1;
      bound_->inForceSlots.push_back(s);
    }
    bound_->current[s] = value;
  }
  // Ends the carrying of a value but keeps its slot and the samples already taken. A key without a
  // slot or not in force is left alone.
  void erase(std::uint32_t key) {
    const std::uint32_t s = slotOf_[key];
    if (s == kNoExpeditionRow || !bound_->inForce[s]) return;
    bound_->inForce[s] = 0;
    auto& slots = bound_->inForceSlots;
    slots.erase(std::find(slots.begin(), slots.end(), s));
  }
  // Visits just the slots in force; columns and series stay as they are.
  void clear() {
    for (std::uint32_t s : bound_->inForceSlots) bound_->inForce[s] = 0;
    bound_->inForceSlots.clear();
  }
  // Slots by key (kNoExpeditionRow for none), until `grow`.
  const std::uint32_t* slots() const { return slotOf_.data(); }
  const double* in_force(std::uint32_t key) const {
    const std::uint32_t s = slotOf_[key];
    return s != kNoExpeditionRow && bound_->inForce[s] ? &bound_->current[s] : nullptr;
  }

 private:
  std::vector<std::uint32_t> slotOf_;
  BoatFold* bound_ = nullptr;
};

// Samples in time order (stable), with speed and course derived where the log gave none.
ExpeditionTrack finish_track(BoatFold& fold, const NamedKeys& named) {
  ExpeditionTrack track;
  const std::size_t n = fold.times.size();
  // A column stops growing once its value is no longer in force. Padding it to n with the absent
  // marker must come before the reordering below, which reads n entries from each column.
  for (auto& column : fold.columns) {
    if (!column.empty()) column.resize(n, absent_f32());
  }
  auto earlier = [&](std::size_t a, std::size_t b) { return total_order_less(fold.times[a], fold.times[b]); };
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!std::is_sorted(order.begin(), order.end(), earlier)) {
    std::stable_sort(order.begin(), order.end(), earlier);
    // Applies one order to the times, positions and columns so that they stay in step. Times 30,
    // 10, 20 give the order 1, 2, 0 and end up as 10, 20, 30.
    auto permute = [&](auto& values) {
      std::remove_reference_t<decltype(values)> sorted(n);
      for (std::size_t i = 0; i < n; ++i) sorted[i] = values[order[i]];
      values = std::move(sorted);
    };
    permute(fold.times);
    permute(fold.latitudes);
    permute(fold.longitudes);
    for (auto& column : fold.columns) {
      if (!column.empty()) permute(column);
    }
  }
  // Searches the boat's own slots instead of the FoldSlots table, which may be bound to another
  // boat by now.
  auto slot_of = [&fold](std::uint32_t key) {
    const auto it = std::find(fold.slotKey.begin(), fold.slotKey.end(), key);
    return it != fold.slotKey.end() ? static_cast<std::uint32_t>(it - fold.slotKey.begin()) : fold.add_slot(key);
  };
  // Both slots must exist before their columns are passed by reference below, since adding one can
  // move the vector of columns. The derivation itself compares neighbours and so needs the samples
  // already in time order.
  const std::uint32_t sog = slot_of(named.sog);
  const std::uint32_t cog = slot_of(named.cog);
  derive_expedition_speed_and_course(fold.times, fold.latitudes, fold.longitudes, fold.columns[sog], fold.columns[cog]);
  for (std::size_t s = 0; s < fold.slotKey.size(); ++s) {
    // Slots that got no sample and no derived value are left out. The columns are moved, so the
    // fold is used up afterwards.
    if (!fold.columns[s].empty()) track.columns.emplace_back(fold.slotKey[s], std::move(fold.columns[s]));
  }
  track.id = std::move(fold.id);
  track.gunTime = fold.gunTime;
  track.portStartLat = fold.portStartLat;
  track.portStartLon = fold.portStartLon;
  track.stbdStartLat = fold.stbdStartLat;
  track.stbdStartLon = fold.stbdStartLon;
  track.times = std::move(fold.times);
  track.latitudes = std::move(fold.latitudes);
  track.longitudes = std::move(fold.longitudes);
  return track;
}

// The fold of rows in time order, one row at a time: per boat the values in force and the samples.
class ExpeditionTrackFolder {
 public:
  ExpeditionTrackFolder(ExpeditionKeys& keys, const ExpeditionFoldOptions& options, ExpeditionCounters& counters)
      : keys_(keys), named_(keys), options_(options), counters_(counters), values_(keys.size()), slots_(keys.size()) {
    grow();
  }

  // The next row's values, to be filled after `clear()`.
  RowValues& values() { return values_; }
  // What each key interned since is, decided once.
  void grow() {
    // angle_ has one entry per key already decided, so its size is where the work resumes. The
    // vectors filled in this loop are indexed by key id and must each get one entry per pass.
    const std::size_t key_count = keys_.size();
    values_.grow(key_count);
    slots_.grow(key_count);
    for (auto k = static_cast<std::uint32_t>(angle_.size()); k < key_count; ++k) {
      const std::string& name = keys_.name(k);
      angle_.push_back(is_expedition_angle_key(name));
      source_.push_back(name.size() >= kSourcePrefix.size() && name.starts_with(kSourcePrefix));
      std::optional<float> gain;
      if (options_.addGainByKey) {
        if (auto g = options_.addGainByKey->find(name); g != options_.addGainByKey->end()) gain = g->second;
      }
      gain_.push_back(gain);
      std::uint8_t role = angle_.back() ? kAngleRole : 0;
      // These keys leave the fast path in fold(): the gun time and the mark positions belong to
      // the boat and get no value column, and joined sources also keep a series.
      if (source_.back() || k == named_.toGun || k == named_.portLat || k == named_.portLon || k == named_.stbdLat ||
          k == named_.stbdLon) {
        role |= kOwnRole;
      }
      if (k == named_.lat || k == named_.lon) role |= kPositionRole;
      if (gain) role |= kGainRole;
      role_.push_back(role);
      gainValue_.push_back(gain.value_or(1.0f));
    }
  }

  // Folds `values()` as the row of boat `b` (named `name`) at `ts`.
  void fold(std::uint32_t b, const std::string& name, double ts) {
    // folds_ is indexed by boat number and may have gaps; firstSeen_ keeps the order of appearance
    // for tracks().
    if (b >= folds_.size()) folds_.resize(b + 1);
    if (!folds_[b]) {
      folds_[b] = std::make_unique<BoatFold>();
      folds_[b]->id = name;
      folds_[b]->times.reserve(sampleRoom_);
      folds_[b]->latitudes.reserve(sampleRoom_);
      folds_[b]->longitudes.reserve(sampleRoom_);
      firstSeen_.push_back(b);
    }
    BoatFold& boat = slots_.bind(*folds_[b]);
    const NamedKeys& named = named_;
    RowValues& values = values_;
    // Carrying stops when time runs backwards or the gap is too long. After a row at 0, a row at
    // 300000 still inherits its values and one at 300001 starts empty.
    if (boat.lastTs && (*boat.lastTs > ts || ts - *boat.lastTs > kCarryGapMs)) slots_.clear();
    // Asks whether this row itself brings both coordinates, not whether they are valid. Carried
    // coordinates do not count.
    const bool has_position = values.find(named.lat) && values.find(named.lon);
    // In flat logs a row with a position but no speed or course ends the carried value, which
    // leaves the sample open for finish_track to derive it.
    if (options_.isFlat && has_position) {
      if (!values.find(named.sog)) slots_.erase(named.sog);
      if (!values.find(named.cog)) slots_.erase(named.cog);
    }
    // The log's heel has the opposite sign of ours.
    if (const double* heel = values.find(named.heel)) values.set(named.heel, -*heel);
    // trim stands in for pitch when the log has no pitch column and this row has no pitch.
    if (!options_.hasPitchColumn && !values.find(named.pitch)) {
      if (const double* trim = values.find(named.trim)) values.set(named.pitch, *trim);
    }
    // roll stands in for heel with its sign turned, so roll 12 becomes heel -12. It runs after the
    // logged heel was negated and is skipped if there is one, so no value is turned twice.
    if (!options_.hasHeelColumn && !values.find(named.heel)) {
      if (const double* roll = values.find(named.roll)) values.set(named.heel, -*roll);
    }
    const std::uint8_t* const role = role_.data();
    const std::uint32_t* const slot_of = slots_.slots();  // fixed while folding: keys are not added here
    // The boat's slots move when one is added.
    std::uint8_t* in_force = boat.inForce.data();
    double* current = boat.current.data();
    // The row must be complete by now: setting a further key inside the loop could move the list
    // that keys() points into.
    for (std::uint32_t key : values.keys()) {
      const double value = values.value(key);
      if (!(role[key] & kOwnRole)) {
        // The usual value: into its slot, already in force or not.
        const double kept = role[key] & kAngleRole ? reduce_angle(value) : value;
        // The short way writes straight through the cached pointers. The other branch may add a
        // slot, which is why it fetches both pointers again.
        if (const std::uint32_t s = slot_of[key]; s != kNoExpeditionRow && in_force[s]) {
          current[s] = kept;
        } else {
          slots_.set(key, kept);
          in_force = boat.inForce.data();
          current = boat.current.data();
        }
        continue;
      }
      // Joined sources' values as they were logged (the keys just derived are never sources).
      if (source_[key] && std::isfinite(value)) boat.series[slots_.slot(key)].emplace_back(ts, static_cast<float>(value));
      if (key == named.toGun) {
        // read below
      } else if (key == named.portLat) {
        // Later rows replace the mark coordinates, unlike the gun time, where the first finite
        // reading stays.
        boat.portStartLat = value;
      } else if (key == named.portLon) {
        boat.portStartLon = value;
      } else if (key == named.stbdLat) {
        boat.stbdStartLat = value;
      } else if (key == named.stbdLon) {
        boat.stbdStartLon = value;
      } else {
        // Just the joined sources' keys get this far. They are carried and sampled like other
        // values, in addition to the series written above.
        slots_.set(key, angle_[key] ? reduce_angle(value) : value);
      }
      in_force = boat.inForce.data();
      current = boat.current.data();
    }
    // tm_to_gun is taken as seconds: a row at 1000000 with 90 to go puts the gun at 1090000. Later
    // readings do not move it.
    if (const double* to_gun = values.find(named.toGun); to_gun && std::isfinite(*to_gun) && !boat.gunTime) {
      boat.gunTime = bw::round_half_away(ts + *to_gun * 1000.0);
    }
    // Set before the early returns, so that rows without a sample also bridge a gap for the
    // carried values.
    boat.lastTs = ts;
    // The row's values are in force by now, so a row without a position still feeds the samples
    // that follow it.
    if (!has_position) {
      saturating_bump(counters_.metadataRows);
      return;
    }
    const double* lat = slots_.in_force(named.lat);
    const double* lon = slots_.in_force(named.lon);
    // The row is counted as skipped and gives no sample, but what it put in force remains for
    // later rows.
    if (!lat || !lon || !std::isfinite(ts) || !valid_boat_position(*lat, *lon)) {
      saturating_bump(counters_.skippedInvalidCoreRows);
      return;
    }
    const std::size_t sample = boat.times.size();
    boat.times.push_back(ts);
    boat.latitudes.push_back(*lat);
    boat.longitudes.push_back(*lon);
    // Takes carried values as well as the row's own: a value logged on one row appears in later
    // samples too, until it is replaced or carrying ends.
    for (std::uint32_t s : boat.inForceSlots) {
      const std::uint32_t key = boat.slotKey[s];
      const double value = boat.current[s];
      const std::uint8_t key_role = role[key];
      if ((key_role & kPositionRole) || !std::isfinite(value)) continue;
      double v = value;
      if (key_role & kGainRole) v *= gainValue_[key];
      // Reduced again after the gain, which can push an angle out of range: 200 with a gain of 2
      // is 400 and becomes 40.
      if (key_role & kAngleRole) v = reduce_angle(v);
      std::vector<float>& column = boat.columns[s];
      // A column that starts takes the room of every sample at once (it ends with one value per sample).
      if (column.capacity() < sampleRoom_) column.reserve(sampleRoom_);
      // Fills the samples in which the key was not in force. A key first seen at sample 3 gets
      // three absent entries and then its value, so the position in a column equals the sample
      // index.
      if (column.size() < sample) column.resize(sample, absent_f32());
      column.push_back(static_cast<float>(v));
    }
    saturating_bump(counters_.parsedRows);
  }

  // Boats in order of first appearance, those with samples only.
  std::vector<ExpeditionTrack> tracks() {
    // Moves samples and series out of the folds, so it is meant to be called once, after the last
    // row.
    std::vector<ExpeditionTrack> out;
    for (std::uint32_t b : firstSeen_) {
      BoatFold& fold = *folds_[b];
      // A boat that gave no sample is dropped here, together with any gun time or mark positions
      // it had.
      if (fold.times.empty()) continue;
      std::map<std::string, std::vector<std::pair<double, float>>> series;
      for (std::size_t s = 0; s < fold.series.size(); ++s) {
        if (!fold.series[s].empty()) series.emplace(keys_.name(fold.slotKey[s]), std::move(fold.series[s]));
      }
      ExpeditionTrack track = finish_track(fold, named_);
      track.sourceSeries = std::move(series);
      out.push_back(std::move(track));
    }
    return out;
  }

  const NamedKeys& named() const { return named_; }
  // Samples a boat makes room for when it first comes.
  void reserve_samples(std::size_t samples) { sampleRoom_ = samples; }

 private:
  ExpeditionKeys& keys_;
  // Must stay declared before values_ and slots_. Members are built in this order, and the names
  // interned here have to be in the table before its size is taken for those two.
  NamedKeys named_;
  // options_ and counters_ refer to the caller's objects, which must outlive the folder.
  const ExpeditionFoldOptions& options_;
  ExpeditionCounters& counters_;
  // What the fold does with a key, decided once per key.
  static constexpr std::uint8_t kAngleRole = 1;     // reduced into [0, 360)
  static constexpr std::uint8_t kOwnRole = 2;       // a joined source's or one the fold reads by name
  static constexpr std::uint8_t kPositionRole = 4;  // lat or lon: no value column
  static constexpr std::uint8_t kGainRole = 8;      // scaled by its gain
  std::vector<std::uint8_t> angle_, source_, role_;
  std::vector<std::optional<float>> gain_;
  std::vector<float> gainValue_;
  std::size_t sampleRoom_ = 0;
  // Held by pointer so that enlarging the vector does not move a BoatFold whose address slots_
  // keeps.
  std::vector<std::unique_ptr<BoatFold>> folds_;
  std::vector<std::uint32_t> firstSeen_;
  RowValues values_;
  FoldSlots slots_;
};

}  // namespace

std::vector<ExpeditionTrack> fold_expedition_tracks(ExpeditionRows& rows, const ExpeditionJoin& join,
                                                    const ExpeditionFoldOptions& options, ExpeditionCounters& counters) {
  ExpeditionTrackFolder folder(rows.keys, options, counters);
  for (std::size_t r = 0; r < join.head.size(); ++r) {
    // The first source row of a merged group gives the boat and the time; the values come from the
    // whole chain.
    const std::uint32_t b = rows.boat[join.head[r]];
    folder.values().load(rows, join, r, folder.named());
    folder.fold(b, rows.boatNames[b], rows.timeMs[join.head[r]]);
  }
  return folder.tracks();
}

// Folds while rows arrive, for one boat, which goes by number 0 in the folder. A single row is
// held back, because another one at the same millisecond may still add to it.
struct ExpeditionStreamFold::State {
  State(ExpeditionKeys& keys, const ExpeditionFoldOptions& options, ExpeditionCounters& counters)
      : folder(keys, options, counters) {}
  ExpeditionTrackFolder folder;
  std::string boat;
  bool pending = false;   // a row is being filled
  double pendingMs = 0;   // its time: that of the first of the rows merged into it
  double lastMs = 0;      // the last row's own time
};

// The folder interns its names into keys here, so keys must be constructed before state_.
ExpeditionStreamFold::ExpeditionStreamFold(const ExpeditionFoldOptions& options, ExpeditionCounters& counters)
    : state_(std::make_unique<State>(keys, options, counters)) {}

// Defined here, where State is complete, because destroying the unique_ptr needs the full type.
ExpeditionStreamFold::~ExpeditionStreamFold() = default;

// Returns false when the boat changes or time runs backwards, and leaves the pending row as it
// was. After true, the values set next belong to the row at this time.
bool ExpeditionStreamFold::add_row(std::string_view boat, double time_ms) {
  State& s = *state_;
  if (!s.pending) {
    s.boat.assign(boat);
    s.pending = true;
  } else {
    // The join would sort the rows; rows of one boat at one millisecond merge, the first one's time kept.
    if (boat != s.boat || total_order_less(time_ms, s.lastMs)) return false;
    s.lastMs = time_ms;
    // The same millisecond goes on filling the pending row. A row at 10.2 with sog 5 and one at
    // 10.7 with sog 6 become one row at 10.2 with sog 6, while lastMs becomes 10.7 for the next
    // order check.
    if (time_key(time_ms) == time_key(s.pendingMs)) return true;
    // A new millisecond shows that the pending row is complete. It must be folded before its
    // values are cleared below.
    s.folder.fold(0, s.boat, s.pendingMs);
  }
  s.lastMs = time_ms;
  s.pendingMs = time_ms;
  s.folder.values().clear();
  return true;
}

void ExpeditionStreamFold::set_value(std::uint32_t key, double value) {
  RowValues& values = state_->folder.values();
  // Keys can be interned between rows, so the tables catch up when such a key first turns up. The
  // reference stays good because grow() enlarges the same object.
  if (key >= values.capacity()) state_->folder.grow();
  values.set(key, value);
}

// Call it before the first row is folded: the room for times and positions is taken when the boat
// first appears.
void ExpeditionStreamFold::reserve_rows(std::size_t rows) { state_->folder.reserve_samples(rows); }

void ExpeditionStreamFold::set_values(std::span<const ExpeditionValue> given) {
  RowValues& values = state_->folder.values();
  for (const ExpeditionValue& v : given) {
    if (v.key >= values.capacity()) state_->folder.grow();
    values.set(v.key, v.value);
  }
}

// Folds the row still held back, which no later row has pushed out. With no rows added the result
// is empty. The samples are moved out, so this ends the fold.
std::vector<ExpeditionTrack> ExpeditionStreamFold::finish() {
  State& s = *state_;
  if (s.pending) {
    s.folder.fold(0, s.boat, s.pendingMs);
    s.pending = false;
  }
  return s.folder.tracks();
}

// Uses up the channels of the given rows, leaving boatKey and timeMs. Boats are folded separately,
// with no joining and no merging of rows at one millisecond.
ExpeditionBoats fold_expedition_boats(std::span<ExpeditionChannelRow> rows, const ExpeditionFoldOptions& options,
                                      ExpeditionCounters& counters) {
  ExpeditionRows compact;
  for (ExpeditionChannelRow& row : rows) {
    compact.add_row(compact.boat_index(row.boatKey), row.timeMs);
    for (const auto& [key, value] : row.channels) compact.set_value(compact.keys.intern(key), value);
    row.channels.clear();
  }
  ExpeditionBoats boats;
  for (ExpeditionTrack& track : fold_expedition_tracks(compact, unjoined_expedition_rows(compact.size()), options, counters)) {
    ExpeditionBoat boat;
    boat.gunTime = track.gunTime;
    boat.portStartLat = track.portStartLat;
    boat.portStartLon = track.portStartLon;
    boat.stbdStartLat = track.stbdStartLat;
    boat.stbdStartLon = track.stbdStartLon;
    boat.sourceSeries = std::move(track.sourceSeries);
    boat.trackRows.resize(track.times.size());
    for (std::size_t i = 0; i < track.times.size(); ++i) {
      TelemetryRow& sample = boat.trackRows[i];
      sample.timestamp = track.times[i];
      sample.latitude = track.latitudes[i];
      sample.longitude = track.longitudes[i];
      for (const auto& [key, column] : track.columns) {
        // Columns have an entry for each sample, so absent ones are dropped here instead of
        // reaching the sample as a value.
        if (!is_absent(column[i])) sample.values.emplace(compact.keys.name(key), column[i]);
      }
    }
    // Copies the id before the next step moves it away, so these two must stay in this order.
    boats.order.push_back(track.id);
    boats.byId.emplace(std::move(track.id), std::move(boat));
  }
  return boats;
}

// Fills just the entries that are absent. Each of the two columns must be either empty or as long
// as times, which must be in ascending order.
void derive_expedition_speed_and_course(std::span<const double> times, std::span<const double> latitudes,
                                        std::span<const double> longitudes, std::vector<float>& sog,
                                        std::vector<float>& cog) {
  const std::size_t n = times.size();
  auto given = [](const std::vector<float>& column, std::size_t i) { return !column.empty() && !is_absent(column[i]); };
  auto put = [n](std::vector<float>& column, std::size_t i, double value) {
    // An empty column gets its full length with the first derived value, and stays empty if
    // nothing can be derived.
    if (column.empty()) column.assign(n, absent_f32());
    column[i] = static_cast<float>(value);
  };
  // Neighbouring pairs share a point: its latitude's cosine is kept from one pair to the next.
  std::size_t cosine_of = n;
  double cosine = 0.0;
  auto latitude_cosine = [&](std::size_t k) {
    // The remembered index starts at n, which is no sample, so the first request computes its
    // cosine.
    if (k != cosine_of) {
      cosine_of = k;
      cosine = great_circle_latitude_cosine(latitudes[k]);
    }
    return cosine;
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t a = 0, b = 0;
    // Takes the previous sample and this one; where the previous one is missing or not earlier,
    // this one and the next. For times 0, 1000, 1000, 2000, samples 0 and 1 both use the pair 0-1,
    // and sample 2 uses 2-3.
    if (i > 0 && times[i - 1] < times[i]) {
      a = i - 1;
      b = i;
    } else if (i + 1 < n && times[i + 1] > times[i]) {
      a = i;
      b = i + 1;
    } else {
      // No neighbour with a different time, as for a lone sample: speed and course stay absent.
      continue;
    }
    const double dt = times[b] - times[a];
    // Too long a gap leaves the sample without derived values. dt is above 0 here, since both
    // choices of a pair require it, so the division below is defined.
    if (dt > kCarryGapMs) continue;
    const bool need_sog = !given(sog, i);
    const bool need_cog = !given(cog, i);
    if (!need_sog && !need_cog) continue;
    const double cos_a = latitude_cosine(a);  // a first: it is the last pair's b
    const double cos_b = latitude_cosine(b);
    const double distance = great_circle_distance_of_radian_latitudes_m(latitudes[a], longitudes[a], latitudes[b],
                                                                        longitudes[b], cos_a, cos_b);
    if (!std::isfinite(distance)) continue;
    // dt is in milliseconds: 10 metres in 2000 ms are 5 metres per second, about 9.7 knots.
    const double speed = distance / (dt / 1000.0) * kKnotsPerMetrePerSecond;
    if (need_sog && std::isfinite(speed)) put(sog, i, speed);
    if (need_cog) {
      // The bearing may have no value; the course then stays absent even if a speed was derived.
      const std::optional<double> course =
          great_circle_bearing_deg(latitudes[a], longitudes[a], latitudes[b], longitudes[b]);
      if (course && std::isfinite(*course)) put(cog, i, *course);
    }
  }
}

// track_times must be ascending for the binary search, and the entries of a source must come in
// time order, so that those falling on one row are neighbours.
void attach_source_change_series(CanonicalImportRecord& record, std::span<const double> track_times,
                                 const std::map<std::string, std::vector<std::pair<double, float>>>& sources) {
  // Without samples there is no row to attach to, and the subtraction below would wrap round.
  if (track_times.empty()) return;
  const std::size_t last = track_times.size() - 1;
  for (const auto& [key, entries] : sources) {
    if (entries.empty()) continue;
    ChangeSeries series;
    series.key = key;
    for (const auto& [ts, value] : entries) {
      // Finds the first row at or after the entry, with later entries held to the last row. For
      // rows at 0, 1000 and 2000, an entry at 500 goes to row 1, one at 1000 also to row 1, and
      // one at 2500 to row 2.
      const auto below = std::lower_bound(track_times.begin(), track_times.end(), ts);
      const auto row = static_cast<std::int32_t>(std::min<std::size_t>(below - track_times.begin(), last));
      // Several entries can fall on one row (before the first fix, in gaps, after the last); the
      // saved-log writer takes one entry per row, so the value in force there, the last, stays.
      if (!series.rows.empty() && series.rows.back() == row) {
        series.times.back() = ts;
        series.values.back() = value;
        continue;
      }
      series.rows.push_back(row);
      series.times.push_back(ts);
      series.values.push_back(value);
    }
    // The key may be listed already, and a second listing would name the column twice.
    if (std::find(record.schemaColumns.begin(), record.schemaColumns.end(), key) == record.schemaColumns.end()) {
      record.schemaColumns.push_back(key);
    }
    // Drops a value column of the same key, so that the record does not hold it both per sample
    // and as changes.
    std::erase_if(record.valueColumns, [&key = key](const Kf2ValueColumnBytes& c) { return c.key == key; });
    record.storageModeByKey[key] = "change";
    record.changeSeries.push_back(encode_change_series(series));
  }
}

// Collects the sample times and passes them on; trackRows must therefore be in time order.
void attach_source_change_series(CanonicalImportRecord& record, const ExpeditionBoat& boat) {
  std::vector<double> times(boat.trackRows.size());
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = boat.trackRows[i].timestamp;
  attach_source_change_series(record, times, boat.sourceSeries);
}

}  // namespace bw::core
