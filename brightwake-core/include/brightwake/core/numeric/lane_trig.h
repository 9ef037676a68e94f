// Sine, cosine and arctangent of one double or of every lane of a vector of doubles (GCC vector
// extensions), each lane computed by the same operations in the same order as one double is, so a
// value evaluated in a group equals the value evaluated alone to the bit. Accurate to about an
// ulp; the library's functions are not used because no vector form of them gives their bits.
//
// The includer keeps fused multiply-adds off (contraction would let a lane and a double round
// differently).
#pragma once

#include <cmath>
#include <cstddef>

namespace bw::core {

namespace lane_trig_detail {

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51 to the nearest integer.
inline constexpr double kRound = 0x1.8p52;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Pi/2 in three parts, the first two of 33 bits, so that k times either is exact for |k| < 2^20.
inline constexpr double kPio2First = 0x1.921fb544p+0;
inline constexpr double kPio2Second = 0x1.0b4611a6p-34;
inline constexpr double kPio2Third = 0x1.3198a2e037073p-69;
// Pi/2 and pi as a double and the rest.
inline constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
inline constexpr double kPio2Lo = 0x1.1a62633145c07p-54;
inline constexpr double kPiHi = 0x1.921fb54442d18p+1;
inline constexpr double kPiLo = 0x1.1a62633145c07p-53;

// atan(k / 16), k = 0 to 16, as the nearest double and the rest.
struct AtanNode {
  double hi, lo;
};
inline constexpr AtanNode kAtanNodes[17] = {
    {0x0.0p+0, 0x0.0p+0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// Lane access and integer conversion for a double and for a vector alike.
template <class V>
inline constexpr std::size_t kLanes = sizeof(V) / sizeof(double);

[[gnu::always_inline]] inline double lane_of(const double& v, std::size_t) { return v; }
template <class V>
[[gnu::always_inline]] inline double lane_of(const V& v, std::size_t l) {
  return v[l];
}
[[gnu::always_inline]] inline void set_lane(double& v, std::size_t, double x) { v = x; }
template <class V>
[[gnu::always_inline]] inline void set_lane(V& v, std::size_t l, double x) {
  v[l] = x;
}

// The integer type a lane converts to: long long for a double, the comparison's mask for a vector.
template <class V>
struct LaneInteger {
  using type = decltype(V{} < V{});
};
template <>
struct LaneInteger<double> {
  using type = long long;
};
[[gnu::always_inline]] inline void to_integer(const double& x, long long& out) { out = static_cast<long long>(x); }
template <class V>
[[gnu::always_inline]] inline void to_integer(const V& x, typename LaneInteger<V>::type& out) {
  out = __builtin_convertvector(x, typename LaneInteger<V>::type);
}

}  // namespace lane_trig_detail

// The sine and cosine of x, |x| below 2^19 radians and finite (the caller's to check): x less the
// nearest multiple of pi/2 in three parts, with the rounding of the second kept, then the Taylor
// polynomials over [-pi/4, pi/4] (their truncation well below an ulp there).
template <class V>
[[gnu::always_inline]] inline void lane_sincos(const V& x, V& s, V& c) {
  using namespace lane_trig_detail;
  const V k = (x * kTwoOverPi + kRound) - kRound;
  const V r1 = x - k * kPio2First;  // exact
  const V w = k * kPio2Second;      // exact
  const V r = r1 - w;
  const V b = r - r1;
  const V e = (r1 - (r - b)) + (-w - b);  // what r1 - w lost
  const V y = e - k * kPio2Third;         // the tail beyond r
  const V z = r * r;

  const V ps = -0x1.5555555555555p-3 +
               z * (0x1.1111111111111p-7 +
                    z * (-0x1.a01a01a01a01ap-13 +
                         z * (0x1.71de3a556c734p-19 +
                              z * (-0x1.ae64567f544e4p-26 +
                                   z * (0x1.6124613a86d09p-33 +
                                        z * (-0x1.ae7f3e733b81fp-41 +
                                             z * (0x1.952c77030ad4ap-49 + z * -0x1.2f49b46814157p-57)))))));
  const V hz = 0.5 * z;
  // The tail goes in times cos r, to its z term; a zero keeps its sign.
  const V sin_r = z == 0.0 ? r : r + ((r * z) * ps + (y - y * hz));

  const V pc = 0x1.5555555555555p-5 +
               z * (-0x1.6c16c16c16c17p-10 +
                    z * (0x1.a01a01a01a01ap-16 +
                         z * (-0x1.27e4fb7789f5cp-22 +
                              z * (0x1.1eed8eff8d898p-29 +
                                   z * (-0x1.93974a8c07c9dp-37 +
                                        z * (0x1.ae7f3e733b81fp-45 +
                                             z * (-0x1.6827863b97d97p-53 + z * 0x1.e542ba4020225p-62)))))));
  // 1 - z/2 with its rounding recovered, then the higher terms and the tail's part.
  const V one_less = 1.0 - hz;
  const V cos_r = one_less + (((1.0 - one_less) - hz) + ((z * z) * pc - r * y));

  typename LaneInteger<V>::type q;
  to_integer(k, q);
  const auto swap = (q & 1) != 0;
  const auto sin_negative = (q & 2) != 0;
  const auto cos_negative = ((q + 1) & 2) != 0;
  const V sv = swap ? cos_r : sin_r;
  const V cv = swap ? sin_r : cos_r;
  s = sin_negative ? -sv : sv;
  c = cos_negative ? -cv : cv;
}

// atan2(y, x) into out (vectors go by reference: by value their ABI would depend on the target):
// the smaller magnitude over the larger, its arctangent from the nearest sixteenth's and the Taylor
// series of the rest (|v| <= 1/32), then the octant's turn. A zero, an infinity or a NaN among the
// two is the library's, whose answers there are exact.
template <class V>
[[gnu::always_inline]] inline void lane_atan2(const V& y, const V& x, V& out) {
  using namespace lane_trig_detail;
  const V zero = V{} + 0.0;
  const V ax = x < zero ? -x : x;
  const V ay = y < zero ? -y : y;
  const auto swap = ay > ax;
  V u = (swap ? ax : ay) / (swap ? ay : ax);
  u = u <= 1.0 ? u : zero;  // a NaN (taken apart below) given an index
  const V k = (u * 16.0 + kRound) - kRound;
  V hi = zero, lo = zero;
  for (std::size_t l = 0; l < kLanes<V>; ++l) {
    const AtanNode& node = kAtanNodes[static_cast<std::size_t>(lane_of(k, l))];
    set_lane(hi, l, node.hi);
    set_lane(lo, l, node.lo);
  }
  const V cn = k * 0.0625;
  const V v = (u - cn) / (1.0 + u * cn);  // u - cn is exact
  const V v2 = v * v;
  const V pv = -0x1.5555555555555p-2 +
               v2 * (0x1.999999999999ap-3 +
                     v2 * (-0x1.2492492492492p-3 +
                           v2 * (0x1.c71c71c71c71cp-4 +
                                 v2 * (-0x1.745d1745d1746p-4 + v2 * (0x1.3b13b13b13b14p-4 + v2 * -0x1.1111111111111p-4)))));
  V r = hi + (lo + (v + (v * v2) * pv));
  r = swap ? (kPio2Hi - r) + kPio2Lo : r;
  r = x < zero ? (kPiHi - r) + kPiLo : r;
  r = y < zero ? -r : r;
  for (std::size_t l = 0; l < kLanes<V>; ++l) {
    const double yl = lane_of(y, l), xl = lane_of(x, l);
    if (!(std::isfinite(yl) && std::isfinite(xl) && yl != 0 && xl != 0)) set_lane(r, l, std::atan2(yl, xl));
  }
  out = r;
}

}  // namespace bw::core
