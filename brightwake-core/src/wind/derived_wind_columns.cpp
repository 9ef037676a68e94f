// The derived wind kernel: one pass over the rows for every fixed, windward and pair output, then
// the legwise outputs and the turning points of the distance up the wind.
#include "brightwake/core/wind/derived_wind_columns.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kNoWindValue = std::numeric_limits<float>::quiet_NaN();
// The packed response counts rows in u32.
constexpr std::uint64_t kMaxWindRows = std::uint64_t{1} << 32;
// A rise or fall of the upwind position beyond this (metres per row) decides the leg direction.
constexpr double kLegStepThreshold = 0.08;
// The leeward column of this pair holds the ride height the SailGP hull mode needs.
constexpr std::string_view kRideHeightLeewardKey = "length_rh_lw_mm";

// Fixed outputs in packing order.
enum Fixed : std::size_t {
  kUpdistabs,
  kUpdistabsChanges,
  kRotatedX,
  kRotatedY,
  kAtw,
  kFixedVmg,
  kStarboard,
  kIsTackChange,
  kUpwindLeg,
  kHeelWindward,
  kHeelDegWindward,
  kFixedCount
};
constexpr std::array<std::string_view, kFixedCount> kFixedNames = {
    "updistabs", "updistabschanges", "rotated_x", "rotated_y", "atw", "vmg", "starboard", "istackchange",
    "upwindleg", "heel_windward", "heel_deg_windward"};

std::string kernel_key(std::string_view key) { return ascii_lower(trim(key)); }

// A value is stored only when it is finite.
inline float as_wind_f32(double value) { return std::isfinite(value) ? static_cast<float>(value) : kNoWindValue; }

// fmod(a, 360), plus 360 when negative, without the library call: below 2^52 the truncated quotient's
// product and the difference are exact, and one step corrects a quotient that the division rounded.
inline double reduce_wind_360(double a) {
  // A wind and a course in [0, 360) give a in (180, 900]: subtracting 360 there is exact (the
  // difference is a multiple of a's spacing and smaller than a), so a loop of at most ten steps
  // equals fmod without the division.
  if (a >= 0 && a < 3600.0) {
    while (a >= 360.0) a -= 360.0;
    return a;
  }
  double r;
  if (std::fabs(a) < 4503599627370496.0) {
    r = a - 360.0 * std::trunc(a / 360.0);  // the remainder with the sign of a, as fmod has it
    if (a >= 0) {
      if (r >= 360.0) r -= 360.0;
      else if (r < 0) r += 360.0;
    } else {
      if (r <= -360.0) r += 360.0;
      else if (r > 0) r -= 360.0;
    }
  } else {
    r = std::fmod(a, 360.0);
  }
  return r < 0 ? r + 360.0 : r;
}

struct KeyOutput {
  std::string name;
  WindSourceColumn column;
  bool computed = false;
  std::vector<float> values;
};

struct PairOutput {
  std::string ww_key;
  std::string lw_key;
  WindSourceColumn port;
  WindSourceColumn stbd;
  bool in_row_pass = false;
  std::vector<float> windward;
  std::vector<float> leeward;
};

// Rows are read and written in blocks small enough to stay in the first-level cache.
constexpr std::size_t kRowBlock = 512;

// The passes below that carry no state run over whole blocks: a fixed trip count with selects in
// place of branches is what the compiler vectorises. Rows of the last block past its count hold
// leftovers of earlier blocks (every block buffer is initialised) and are never appended.
// GCC will not turn a floating-point comparison into a select while it must keep the comparison's
// exception flags; nothing reads them, and no value changes without them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif

// Each block pass is built twice where the processor may have AVX2 (twice the lanes; no fused
// multiply-add, so the same values) and the loader picks the one the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define BW_WIND_BLOCK_PASS __attribute__((target_clones("avx2", "default")))
#else
#define BW_WIND_BLOCK_PASS
#endif

// A whole block of f32 values as doubles: a fixed-length loop over buffers that do not overlap, which
// the compiler vectorises.
BW_WIND_BLOCK_PASS
void widen_f32_block(const std::uint8_t* __restrict from, double* __restrict to) {
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    float v;
    std::memcpy(&v, from + i * sizeof(float), sizeof(float));
    to[i] = v;
  }
}

// Counts over a block are kept in one lane each of the widest vectors: a single sum would be added
// row by row, in order.
constexpr std::size_t kCountLanes = 4;

// The library's inline functions keep their own options and would not be inlined here, hence the
// builtins.
inline bool finite_in_block(double value) { return __builtin_isfinite(value); }
inline float f32_in_block(double value) { return finite_in_block(value) ? static_cast<float>(value) : kNoWindValue; }

// The rotated position and the distance up the wind of each row of a block. A non-finite position
// makes every product non-finite, which stores as no value.
BW_WIND_BLOCK_PASS
void rotate_block(double c, double s, double up_ref, const double* __restrict x, const double* __restrict y,
                  double* __restrict ry_out, float* __restrict rotated_x, float* __restrict rotated_y,
                  float* __restrict updistabs) {
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    const double ry = c * y[i] + s * x[i];
    ry_out[i] = ry;
    rotated_x[i] = f32_in_block(c * x[i] - s * y[i]);
    rotated_y[i] = f32_in_block(ry);
    updistabs[i] = f32_in_block(ry - up_ref);
  }
}

// The angle to the wind of each row of a block, in [-180, 180); no value without a course. Sums in
// [0, 1080), every sum of a wind and a course in [0, 360), take at most two exact subtractions of
// 360 (what `reduce_wind_360` does there); any other row is redone by `reduce_wind_360` itself.
// True when every row took the short way (and so has an angle).
BW_WIND_BLOCK_PASS
bool wind_angle_block(double wind_deg, const double* __restrict g, double* __restrict angle_out) {
  double outside[kCountLanes] = {};
  for (std::size_t i = 0; i < kRowBlock; i += kCountLanes) {
    for (std::size_t l = 0; l < kCountLanes; ++l) {
      const double a = wind_deg - g[i + l] + 540.0;
      outside[l] += ((a >= 0.0) & (a < 1080.0)) ? 0.0 : 1.0;
      // 0, 360 or 720 off in one exact subtraction (what two of 360 give); less 0 leaves every
      // value as it is, -0 included.
      const double turns = (a >= 360.0 ? 1.0 : 0.0) + (a >= 720.0 ? 1.0 : 0.0);
      angle_out[i + l] = (a - 360.0 * turns) - 180.0;
    }
  }
  if (outside[0] + outside[1] + outside[2] + outside[3] == 0.0) return true;
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    const double a = wind_deg - g[i] + 540.0;
    if (a >= 0.0 && a < 1080.0) continue;
    angle_out[i] = finite_in_block(g[i]) ? reduce_wind_360(a) - 180.0 : kNan;
  }
  return false;
}

// The angle to the wind, starboard flag, windward sign and heel outputs of each row of a block.
BW_WIND_BLOCK_PASS
void side_block(const double* __restrict angle, const double* __restrict side_in, const double* __restrict heel_in,
                const double* __restrict heel_deg_in, double* __restrict k_out, float* __restrict atw,
                float* __restrict starboard, float* __restrict heel_windward, float* __restrict heel_deg_windward) {
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    const double a = angle[i];
    const bool angled = finite_in_block(a);
    atw[i] = static_cast<float>(a);  // NaN stays NaN
    const double side = finite_in_block(side_in[i]) ? side_in[i] : a;
    const double k = side > 0 ? -1.0 : 1.0;
    k_out[i] = k;
    const double heel = heel_in[i];
    const double heel_deg = heel_deg_in[i];
    const double heel_ww = (finite_in_block(heel) ? heel : heel_deg) * k;
    const double heel_deg_ww = (finite_in_block(heel_deg) ? heel_deg : heel) * k;
    // Computed on every row and selected as doubles, converted once: the compiler selects only
    // values already computed, and a mask of doubles does not select floats.
    starboard[i] = f32_in_block(angled ? (k < 0 ? 1.0 : 0.0) : kNan);
    heel_windward[i] = f32_in_block(angled ? heel_ww : kNan);
    heel_deg_windward[i] = f32_in_block(angled ? heel_deg_ww : kNan);
  }
}

// `cosine` holds the cosine of each row's angle wherever the angle is finite.
BW_WIND_BLOCK_PASS
void vmg_block(const double* __restrict angle, const double* __restrict cosine, const double* __restrict sog_in,
               float* __restrict vmg) {
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    const double sog = sog_in[i];
    const double v = cosine[i] * sog;  // no speed: a non-finite product
    vmg[i] = f32_in_block(finite_in_block(angle[i]) ? v : kNan);
  }
}

// What the vector passes of a block found.
enum class BlockSteps {
  unpositioned,  // some step is not finite: the row by row walk decides
  some_held,     // a step below the threshold keeps the leg of the row before
  all_decided,   // every step decides its row's leg
};

// A block whose every row has an angle: each row's tack change and leg step against the row before.
// `step` gets 1 or -1 where the step beyond the threshold decides the leg, else 0 (the leg holds);
// `upwind_leg` gets the steps, which are the legs when every step decides. `ry[-1]` and `k[-1]` are
// writable slots; row 0 is left to the row by row walk.
BW_WIND_BLOCK_PASS
BlockSteps tack_step_block(double* __restrict ry, double* __restrict k, float* __restrict tack_change,
                           float* __restrict upwind_leg, double* __restrict step) {
  ry[-1] = ry[0] - 1.0;  // row 0's step is 1 (or non-finite with the row): it never counts as held
  k[-1] = k[0];
  // The rows before, as pointers of their own: an index i - 1 at i = 0 would wrap the unsigned index.
  const double* const ry_before = ry - 1;
  const double* const k_before = k - 1;
  // Two loops: a count in the lanes of doubles does not vectorise beside stores of floats.
  double missing = 0;  // counts the compiler can keep in vector lanes
  double held = 0;
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    const double d = ry[i] - ry_before[i];
    missing += finite_in_block(d) ? 0.0 : 1.0;
    const double decided = d > kLegStepThreshold ? 1.0 : d < -kLegStepThreshold ? -1.0 : 0.0;
    held += decided == 0.0 ? 1.0 : 0.0;
    step[i] = decided;
  }
  if (missing != 0.0) return BlockSteps::unpositioned;
  for (std::size_t i = 0; i < kRowBlock; ++i) {
    tack_change[i] = static_cast<float>(std::fabs(k[i] - k_before[i]) * 0.5);  // k is 1 or -1: 1 at a change, else +0
    upwind_leg[i] = static_cast<float>(step[i]);
  }
  return held == 0.0 ? BlockSteps::all_decided : BlockSteps::some_held;
}

#undef BW_WIND_BLOCK_PASS

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

// The tack and leg state carried from one block to the next.
struct TackLegState {
  int previous_side = -1;  // starboard flag of the last row that had a course
  int leg = 0;             // 1 up, -1 down, 0 before the first row with a course
  double leg_from = kNan;
};

// `k` is -1 on starboard, else 1. Once a row has set `leg_from`, the leg is 1 or -1 for good, so
// the leg needs no "no value" of its own and each row's choice is a select.
void tack_leg_block(std::size_t count, const double* __restrict angle, const double* __restrict ry_in,
                    const double* __restrict k, TackLegState& state, float* __restrict tack_change,
                    float* __restrict upwind_leg) {
  int previous_side = state.previous_side;
  int leg = state.leg;
  double leg_from = state.leg_from;
  for (std::size_t i = 0; i < count; ++i) {
    const double a = angle[i];
    if (!std::isfinite(a)) {
      tack_change[i] = 0.0f;
      upwind_leg[i] = kNoWindValue;
      continue;
    }
    const int on_starboard = k[i] < 0 ? 1 : 0;
    tack_change[i] = ((previous_side >= 0) & (previous_side != on_starboard)) ? 1.0f : 0.0f;
    previous_side = on_starboard;
    const double ry = ry_in[i];
    const int towards_wind = std::fabs(a) < 90.0 ? 1 : -1;
    const bool ry_finite = std::isfinite(ry);
    // A step beyond the threshold decides; a smaller one keeps the leg. Without a position, or
    // before the first one, the angle decides.
    const double d = ry - leg_from;
    const int stepped = d > kLegStepThreshold ? 1 : d < -kLegStepThreshold ? -1 : leg;
    leg = (ry_finite & std::isfinite(leg_from)) ? stepped : towards_wind;
    if (ry_finite) leg_from = ry;
    upwind_leg[i] = static_cast<float>(leg);
  }
  state = {previous_side, leg, leg_from};
}

// A full block whose every row has an angle: when every row also has an upwind position, the same
// walk with the comparisons with the row before done for the whole block at once, and true; else
// false with the state unchanged. `step` is scratch.
bool tack_leg_full_block(const double* __restrict angle, double* __restrict ry, double* __restrict k,
                         TackLegState& state, float* __restrict tack_change, float* __restrict upwind_leg,
                         double* __restrict step) {
  // A non-finite position makes a step non-finite; so may a finite one far out, which only costs
  // the row by row walk.
  const BlockSteps steps = tack_step_block(ry, k, tack_change, upwind_leg, step);
  if (steps == BlockSteps::unpositioned) return false;
  tack_leg_block(1, angle, ry, k, state, tack_change, upwind_leg);
  double leg = step[kRowBlock - 1];
  if (steps == BlockSteps::some_held) {
    leg = state.leg;
    for (std::size_t i = 1; i < kRowBlock; ++i) {
      leg = step[i] != 0.0 ? step[i] : leg;
      upwind_leg[i] = static_cast<float>(leg);
    }
  }
  state = {k[kRowBlock - 1] < 0 ? 1 : 0, static_cast<int>(leg), ry[kRowBlock - 1]};
  return true;
}

// Consecutive rows often share their angle to the wind; its cosine is computed once per run.
struct AngleCosine {
  double of = kNan;
  double value = kNan;
};

// `kAllAngled`: every row has an angle, so none needs a test of its own.
template <bool kAllAngled>
void angle_cosine_block(std::size_t count, const double* __restrict angle, AngleCosine& cosine,
                        double* __restrict cos_out) {
  double of = cosine.of;
  double value = cosine.value;
  for (std::size_t i = 0; i < count; ++i) {
    const double a = angle[i];
    if ((kAllAngled || std::isfinite(a)) && !(a == of)) {
      of = a;
      value = std::cos(a * kPi / 180.0);  // (a·π)/180, not a·(π/180): the two differ in the last bit
    }
    cos_out[i] = value;
  }
  cosine = {of, value};
}

// One input column read a block at a time as doubles; an absent column stays all no-value. A dense
// f64 column is read in place, other columns are widened into the block.
class BlockColumn {
 public:
  explicit BlockColumn(const WindSourceColumn& column)
      : cursor_(column),
        present_(column.present()),
        dense_(column.present() && column.change_rows == nullptr),
        in_place_(dense_ && column.scalar == SourceScalar::f64 &&
                  reinterpret_cast<std::uintptr_t>(column.values) % alignof(double) == 0),
        column_(column) {
    block_.fill(kNan);
  }
  void load(std::uint64_t first, std::size_t count) {
    values_ = block_.data();
    if (!present_) return;
    if (dense_ && first + kRowBlock <= column_.rows) {
      if (in_place_) {
        values_ = reinterpret_cast<const double*>(column_.values) + first;
        return;
      }
      if (column_.scalar == SourceScalar::f32) {
        widen_f32_block(column_.values + first * sizeof(float), block_.data());
        return;
      }
    }
    cursor_.read(first, count, block_.data());
  }
  const double* values() const { return values_; }

 private:
  SourceCursor cursor_;
  bool present_;
  bool dense_;
  bool in_place_;
  WindSourceColumn column_;
  const double* values_ = nullptr;
  std::array<double, kRowBlock> block_;
};

// One output's rows of the current block, appended to its buffer when the block is done.
class BlockOutput {
 public:
  explicit BlockOutput(std::vector<float>& destination) : destination_(&destination) {}
  float* data() { return block_.data(); }
  void append(std::size_t count) { destination_->insert(destination_->end(), block_.begin(), block_.begin() + count); }

 private:
  std::vector<float>* destination_;
  std::array<float, kRowBlock> block_;
};

}  // namespace

double classify_foiling_mode(double heel_deg, double ride_height_mm) {
  if (!std::isfinite(heel_deg) || !std::isfinite(ride_height_mm)) return kNan;
  if (ride_height_mm < kRideHeightLowMm) {
    if (heel_deg < kHeelLowDeg) return 1;
    if (heel_deg > kHeelLowDeg) return 2;
    return kNan;
  }
  if (heel_deg > kHeelMidDeg && ride_height_mm < kRideHeightMidMm) return 2;
  if (heel_deg > kHeelHighDeg && ride_height_mm < kRideHeightHighMm) return 2;
  return 3;
}

Result<PackedWindResult, std::string> compute_wind_columns(WindKernelInput input) {
  const std::uint64_t n = input.rows;
  if (n >= kMaxWindRows) return fail(std::string("Wind row count exceeds supported packed response length."));
  if (n == 0) return fail(std::string("Wind row count must be greater than zero."));
  const double setup_ms = since_ms(input.started);

  Clock::time_point stage = Clock::now();
  // Every output row is written once by the passes below, whatever the row holds: the row pass
  // appends its outputs block by block, so their buffers are only reserved here.
  std::vector<std::vector<float>> fixed(kFixedCount);
  for (std::size_t i = 0; i < kFixedCount; ++i) {
    if (i != kUpdistabsChanges) fixed[i].reserve(n);
  }
  std::vector<float> sailgp_mode;
  if (input.sailgpmode) sailgp_mode.reserve(n);
  std::vector<KeyOutput> windward;
  for (WindKeyInput& k : input.windward) {
    std::string key = kernel_key(k.key);
    if (key.empty() || key == "heel" || key == "heel_deg") continue;
    const bool computed = key == "atw";
    windward.push_back({std::move(key) + "_windward", k.column, computed, {}});
    windward.back().values.reserve(n);
  }
  std::vector<KeyOutput> legwise;
  for (WindKeyInput& k : input.legwise) {
    std::string key = kernel_key(k.key);
    if (key.empty()) continue;
    const bool computed = key == "vmg";
    legwise.push_back({std::move(key) + "_legwise", k.column, computed, {}});
    legwise.back().values.resize(n);
  }
  const double alloc_ms = since_ms(stage);

  stage = Clock::now();
  std::vector<PairOutput> pairs;
  for (WindPairInput& p : input.pairs) {
    const std::string port = kernel_key(p.port_key), stbd = kernel_key(p.stbd_key);
    std::string ww = kernel_key(p.ww_key), lw = kernel_key(p.lw_key);
    if (port.empty() && stbd.empty() && ww.empty() && lw.empty()) continue;
    const bool in_row_pass = !ww.empty() && !lw.empty() && (!port.empty() || !stbd.empty());
    pairs.push_back({std::move(ww), std::move(lw), p.port, p.stbd, in_row_pass, {}, {}});
    pairs.back().windward.reserve(n);
    pairs.back().leeward.reserve(n);
  }
  const double pair_ms = since_ms(stage);

  // The row pass.
  stage = Clock::now();
  double w = std::isfinite(input.wind_deg) ? std::fmod(input.wind_deg, 360.0) : 0.0;
  if (w < 0) w += 360.0;
  // (w·π)/180 as written for the rotation, not w·(π/180), which differs in the last bit for many w.
  const double c = std::cos(w * kPi / 180.0);
  const double s = std::sin(w * kPi / 180.0);
  const double up_ref = input.up_ref_y.value_or(kNan);
  std::vector<BlockOutput> fixed_blocks;
  fixed_blocks.reserve(kFixedCount);
  for (std::size_t i = 0; i < kFixedCount; ++i) fixed_blocks.emplace_back(fixed[i]);
  float* updistabs = fixed_blocks[kUpdistabs].data();
  float* rotated_x = fixed_blocks[kRotatedX].data();
  float* rotated_y = fixed_blocks[kRotatedY].data();
  float* atw = fixed_blocks[kAtw].data();
  float* vmg = fixed_blocks[kFixedVmg].data();
  float* starboard = fixed_blocks[kStarboard].data();
  float* tack_change = fixed_blocks[kIsTackChange].data();
  float* upwind_leg = fixed_blocks[kUpwindLeg].data();
  float* heel_windward = fixed_blocks[kHeelWindward].data();
  float* heel_deg_windward = fixed_blocks[kHeelDegWindward].data();
  BlockOutput sailgp_block(sailgp_mode);
  float* sailgp = sailgp_block.data();
  std::vector<BlockOutput> windward_blocks, pair_ww_blocks, pair_lw_blocks;
  windward_blocks.reserve(windward.size());
  for (KeyOutput& k : windward) windward_blocks.emplace_back(k.values);
  pair_ww_blocks.reserve(pairs.size());
  pair_lw_blocks.reserve(pairs.size());
  // The leeward output of the ride height pair, written earlier in the same row than the hull mode.
  const float* ride_height = nullptr;
  for (PairOutput& p : pairs) {
    pair_ww_blocks.emplace_back(p.windward);
    pair_lw_blocks.emplace_back(p.leeward);
    if (input.sailgpmode && ride_height == nullptr && p.lw_key == kRideHeightLeewardKey) {
      ride_height = pair_lw_blocks.back().data();
    }
  }
  BlockColumn xs(input.x), ys(input.y), cogs(input.cog), sogs(input.sog), sides(input.sail_gp_side),
      heels(input.heel), heel_degs(input.heel_deg);
  std::vector<BlockColumn> windward_inputs;
  windward_inputs.reserve(windward.size());
  for (const KeyOutput& k : windward) windward_inputs.emplace_back(k.computed ? WindSourceColumn{} : k.column);
  std::vector<BlockColumn> port_inputs, stbd_inputs;
  port_inputs.reserve(pairs.size());
  stbd_inputs.reserve(pairs.size());
  for (const PairOutput& p : pairs) {
    port_inputs.emplace_back(p.in_row_pass ? p.port : WindSourceColumn{});
    stbd_inputs.emplace_back(p.in_row_pass ? p.stbd : WindSourceColumn{});
  }
  // The upwind position and the side each have a slot before row 0 (two, to keep rows aligned) for
  // the comparisons with the row before.
  alignas(16) std::array<double, kRowBlock + 2> ry_slots{};
  alignas(16) std::array<double, kRowBlock + 2> k_slots{};
  double* const ry_block = ry_slots.data() + 2;
  double* const k_block = k_slots.data() + 2;  // -1 on starboard, else 1
  std::array<double, kRowBlock> angle_block{};
  std::array<double, kRowBlock> cos_block{};
  std::array<double, kRowBlock> step_block{};
  TackLegState tack_leg;
  AngleCosine vmg_cos;
  for (std::uint64_t first = 0; first < n; first += kRowBlock) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kRowBlock, n - first));
    for (BlockColumn* column : {&xs, &ys, &cogs, &sogs, &sides, &heels, &heel_degs}) column->load(first, count);
    for (BlockColumn& column : windward_inputs) column.load(first, count);
    for (BlockColumn& column : port_inputs) column.load(first, count);
    for (BlockColumn& column : stbd_inputs) column.load(first, count);

    // Each output in its own pass over the block. A row without an angle to the wind has no value
    // in any of them and leaves no trace in the tack and leg state.
    rotate_block(c, s, up_ref, xs.values(), ys.values(), ry_block, rotated_x, rotated_y, updistabs);
    const bool angled = wind_angle_block(input.wind_deg, cogs.values(), angle_block.data());
    side_block(angle_block.data(), sides.values(), heels.values(), heel_degs.values(), k_block, atw, starboard,
               heel_windward, heel_deg_windward);
    if (!angled || count < kRowBlock ||
        !tack_leg_full_block(angle_block.data(), ry_block, k_block, tack_leg, tack_change, upwind_leg,
                             step_block.data())) {
      tack_leg_block(count, angle_block.data(), ry_block, k_block, tack_leg, tack_change, upwind_leg);
    }
    if (angled) {
      angle_cosine_block<true>(count, angle_block.data(), vmg_cos, cos_block.data());
    } else {
      angle_cosine_block<false>(count, angle_block.data(), vmg_cos, cos_block.data());
    }
    vmg_block(angle_block.data(), cos_block.data(), sogs.values(), vmg);
    for (std::size_t j = 0; j < windward.size(); ++j) {
      float* out = windward_blocks[j].data();
      if (windward[j].computed) {
        for (std::size_t i = 0; i < kRowBlock; ++i) out[i] = as_wind_f32(static_cast<double>(atw[i]) * k_block[i]);
      } else {
        const double* v = windward_inputs[j].values();
        for (std::size_t i = 0; i < kRowBlock; ++i) {
          out[i] = std::isfinite(angle_block[i]) ? as_wind_f32(v[i] * k_block[i]) : kNoWindValue;
        }
      }
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      float* ww = pair_ww_blocks[j].data();
      float* lw = pair_lw_blocks[j].data();
      if (!pairs[j].in_row_pass) {
        std::fill(ww, ww + count, kNoWindValue);
        std::fill(lw, lw + count, kNoWindValue);
        continue;
      }
      const double* port_in = port_inputs[j].values();
      const double* stbd_in = stbd_inputs[j].values();
      for (std::size_t i = 0; i < kRowBlock; ++i) {
        // On starboard tack the starboard sensor is the windward one.
        const bool angled = std::isfinite(angle_block[i]);
        const bool on_starboard = k_block[i] < 0;
        const float port = as_wind_f32(port_in[i]);
        const float stbd = as_wind_f32(stbd_in[i]);
        ww[i] = angled ? (on_starboard ? stbd : port) : kNoWindValue;
        lw[i] = angled ? (on_starboard ? port : stbd) : kNoWindValue;
      }
    }
    if (input.sailgpmode) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(angle_block[i])) {
          sailgp[i] = kNoWindValue;
          continue;
        }
        const double mode = classify_foiling_mode(heel_windward[i], ride_height ? ride_height[i] : kNoWindValue);
        sailgp[i] = std::isnan(mode) ? kNoWindValue : static_cast<float>(mode);
      }
    }
    for (std::size_t k = 0; k < kFixedCount; ++k) {
      if (k != kUpdistabsChanges) fixed_blocks[k].append(count);
    }
    if (input.sailgpmode) sailgp_block.append(count);
    for (BlockOutput& block : windward_blocks) block.append(count);
    for (BlockOutput& block : pair_ww_blocks) block.append(count);
    for (BlockOutput& block : pair_lw_blocks) block.append(count);
  }
  const double row_pass_ms = since_ms(stage);

  PackedWindResult result;
  for (KeyOutput& k : legwise) {
    stage = Clock::now();
    SourceCursor values(k.column);
    for (std::uint64_t r = 0; r < n; ++r) {
      const double v = k.computed ? static_cast<double>(fixed[kFixedVmg][r]) : values.at(r);
      // Rows never evaluated have no leg and keep the value's sign.
      k.values[r] = as_wind_f32(fixed[kUpwindLeg][r] < 0 ? -v : v);
    }
    result.timings.push_back(
        new_calculation_timing_entry("legwise_value", {k.name}, std::nullopt, n, since_ms(stage), "exclusive"));
  }
  stage = Clock::now();
  fixed[kUpdistabsChanges] = derive_changes_series_packed(input.ts, fixed[kUpdistabs], input.changes);
  fixed[kUpdistabsChanges].resize(n, kNoWindValue);  // a short time column leaves the last rows unmarked
  result.timings.push_back(new_calculation_timing_entry("updistabs_changes", {"updistabschanges"}, std::nullopt, n,
                                                        since_ms(stage), "exclusive"));

  std::vector<std::string> fused = {"rotated_x", "rotated_y", "updistabs", "atw",           "vmg",
                                    "starboard", "istackchange", "upwindleg", "heel_windward", "heel_deg_windward"};
  if (input.sailgpmode) fused.emplace_back("sailgpmode");
  for (const KeyOutput& k : windward) fused.push_back(k.name);
  for (const PairOutput& p : pairs) {
    if (!p.ww_key.empty()) fused.push_back(p.ww_key);
    if (!p.lw_key.empty()) fused.push_back(p.lw_key);
  }
  result.timings.push_back(
      new_calculation_timing_entry("fused_base_values", std::move(fused), std::nullopt, n, row_pass_ms, "shared"));
  result.timings.push_back(new_calculation_timing_entry("column_setup", {}, std::nullopt, n, setup_ms, "exclusive"));
  result.timings.push_back(
      new_calculation_timing_entry("array_alloc_fill", {}, std::nullopt, n, alloc_ms, "exclusive"));
  result.timings.push_back(new_calculation_timing_entry("pair_compile", {}, std::nullopt, n, pair_ms, "exclusive"));

  // Packing hands each buffer over; the payload is their concatenation.
  stage = Clock::now();
  const auto append = [&result, n](std::string name, std::vector<float> values) {
    WindOutputColumn column;
    column.name = std::move(name);
    column.offset = result.payload_length;
    column.byte_length = n * sizeof(float);
    column.count = static_cast<std::uint32_t>(n);
    result.payload_length += column.byte_length;
    result.columns.push_back(std::move(column));
    result.buffers.push_back(std::move(values));
  };
  for (std::size_t i = 0; i < kFixedCount; ++i) append(std::string(kFixedNames[i]), std::move(fixed[i]));
  if (input.sailgpmode) append("sailgpmode", std::move(sailgp_mode));
  for (KeyOutput& k : windward) append(std::move(k.name), std::move(k.values));
  for (KeyOutput& k : legwise) append(std::move(k.name), std::move(k.values));
  for (PairOutput& p : pairs) {
    if (!p.ww_key.empty()) append(std::move(p.ww_key), std::move(p.windward));
    if (!p.lw_key.empty()) append(std::move(p.lw_key), std::move(p.leeward));
  }
  result.timings.push_back(
      new_calculation_timing_entry("output_pack", {}, std::nullopt, n, since_ms(stage), "exclusive"));
  result.total_ms = since_ms(input.started);
  return result;
}

std::optional<std::string> validate_wind_column(std::uint64_t payload_length, const WindInputColumnRef& column,
                                                std::uint64_t row_count, std::string_view name) {
  const std::uint64_t o = column.byte_offset;
  const std::uint64_t b = column.byte_length;
  if (b > std::numeric_limits<std::uint64_t>::max() - o) return std::string("Wind packed byte range overflows.");
  if (o + b > payload_length) {
    return "Wind packed byte range " + std::to_string(o) + ".." + std::to_string(o + b) + " exceeds payload length " +
           std::to_string(payload_length) + ".";
  }
  if (column.element_count < row_count) {
    return "Wind column " + std::string(name) + " length " + std::to_string(column.element_count) +
           " is shorter than row count " + std::to_string(row_count) + ".";
  }
  const std::optional<std::string_view> type = parse_packed_scalar_type(column.scalar_type);
  if (!type) return "Wind column " + std::string(name) + " has unsupported type '" + column.scalar_type + "'.";
  const std::uint64_t width = *type == "f64" ? 8 : 4;
  if (row_count > std::numeric_limits<std::uint64_t>::max() / width) {
    return "Wind column " + std::string(name) + " byte length overflows.";
  }
  if (b < row_count * width) {
    return "Wind column " + std::string(name) + " byte length " + std::to_string(b) + " is shorter than " +
           std::to_string(row_count) + " rows of " + std::to_string(width) + " bytes.";
  }
  return std::nullopt;
}

WindSourceColumn compile_wind_column(const std::vector<std::uint8_t>& payload, const WindInputColumnRef& column) {
  const std::optional<std::string_view> type = parse_packed_scalar_type(column.scalar_type);
  if (!type) return {};
  const std::uint64_t o = column.byte_offset;
  if (column.byte_length > std::numeric_limits<std::uint64_t>::max() - o || o > payload.size()) return {};
  WindSourceColumn out;
  out.scalar = *type == "f64" ? SourceScalar::f64 : *type == "f32" ? SourceScalar::f32 : SourceScalar::i32;
  const std::uint64_t limit = std::min<std::uint64_t>(o + column.byte_length, payload.size());
  // Only rows whose last byte lies inside both the column's range and the payload are readable.
  out.rows = std::min(column.element_count, (limit - o) / source_scalar_width(out.scalar));
  out.values = payload.data() + o;
  return out;
}

Result<PackedWindResult, std::string> compute_packed_wind_columns(PackedWindRequest request) {
  const Clock::time_point started = Clock::now();
  const std::uint64_t n = request.row_count;
  if (n >= kMaxWindRows) return fail(std::string("Wind row count exceeds supported packed response length."));
  if (n == 0) return fail(std::string("Wind row count must be greater than zero."));
  const std::uint64_t length = request.payload.size();
  const auto check = [&](const WindInputColumnRef& column, std::string_view name) {
    return validate_wind_column(length, column, n, name);
  };
  for (const auto& [column, name] : {std::pair{&request.ts, "ts"}, {&request.x, "x"}, {&request.y, "y"}}) {
    if (auto problem = check(*column, name)) return fail(std::move(*problem));
  }
  if (request.sources) {
    const PackedWindSources& s = *request.sources;
    for (const auto& [column, name] : {std::pair{&s.sog, "sog"}, {&s.cog, "cog"}, {&s.sail_gp_side, "sailGpSide"},
                                       {&s.heel, "heel"}, {&s.heel_deg, "heelDeg"}}) {
      if (!*column) continue;
      if (auto problem = check(**column, name)) return fail(std::move(*problem));
    }
  }
  // A key column is named by its key as given, even an empty one; only one without a key by its list.
  for (const WindInputColumnRef& k : request.windward_keys) {
    if (kernel_key(k.key.value_or("")) == "atw") continue;  // a placeholder for the computed angle
    if (auto problem = check(k, k.key ? std::string_view(*k.key) : "windward")) return fail(std::move(*problem));
  }
  for (const WindInputColumnRef& k : request.legwise_keys) {
    if (kernel_key(k.key.value_or("")) == "vmg") continue;
    if (auto problem = check(k, k.key ? std::string_view(*k.key) : "legwise")) return fail(std::move(*problem));
  }
  for (const ResolvedPortStarboardPair& p : request.pairs) {
    if (p.port) {
      if (auto problem = check(*p.port, p.port_key)) return fail(std::move(*problem));
    }
    if (p.stbd) {
      if (auto problem = check(*p.stbd, p.stbd_key)) return fail(std::move(*problem));
    }
  }

  WindKernelInput input;
  input.started = started;
  input.rows = n;
  input.wind_deg = request.wind_deg;
  input.up_ref_y = request.up_ref_y;
  input.changes = ChangeMarkerSettings{request.updistabs_changes_min_peak.value_or(1.0),
                                       request.updistabs_changes_min_time_ms.value_or(0.0),
                                       request.updistabs_changes_frequency.value_or(1.0)};
  input.sailgpmode = request.sailgpmode;
  const auto compile = [&](const std::optional<WindInputColumnRef>& ref) {
    return ref ? compile_wind_column(request.payload, *ref) : WindSourceColumn{};
  };
  input.ts = compile_wind_column(request.payload, request.ts);
  input.x = compile_wind_column(request.payload, request.x);
  input.y = compile_wind_column(request.payload, request.y);
  if (request.sources) {
    input.sog = compile(request.sources->sog);
    input.cog = compile(request.sources->cog);
    input.sail_gp_side = compile(request.sources->sail_gp_side);
    input.heel = compile(request.sources->heel);
    input.heel_deg = compile(request.sources->heel_deg);
  }
  for (const WindInputColumnRef& k : request.windward_keys) {
    const bool computed = kernel_key(k.key.value_or("")) == "atw";
    input.windward.push_back({k.key.value_or(""), computed ? WindSourceColumn{} : compile(k), computed});
  }
  for (const WindInputColumnRef& k : request.legwise_keys) {
    const bool computed = kernel_key(k.key.value_or("")) == "vmg";
    input.legwise.push_back({k.key.value_or(""), computed ? WindSourceColumn{} : compile(k), computed});
  }
  for (const ResolvedPortStarboardPair& p : request.pairs) {
    input.pairs.push_back({p.port_key, p.stbd_key, p.ww_key, p.lw_key, compile(p.port), compile(p.stbd)});
  }
  // The payload stays alive (and unmoved) until the kernel returns.
  return compute_wind_columns(std::move(input));
}

}  // namespace bw::core
