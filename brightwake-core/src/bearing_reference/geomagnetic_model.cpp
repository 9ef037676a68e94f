// The World Magnetic Model: preparation of the coefficient tables and the spherical harmonic
// synthesis of the WMM reference software (geodetic to spherical, unnormalised Legendre recursion,
// rotation back to geodetic, the east component at the poles from its own recursion).
#include "brightwake/core/bearing_reference/geomagnetic_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/lane_trig.h"
#include "brightwake/embedded/core_documents.h"

// Every value of a group equals the one-point value to the bit only without fused multiply-adds:
// clang contracts within a statement where the target has them (the 512-bit path does) and takes no
// per-function optimize attribute, so contraction is off for this file (and back on after it, for
// the sources a unity batch puts after it).
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace bw::core {

namespace {

constexpr std::string_view kWmmContractName = "BrightwakeWmmModel";
constexpr std::uint32_t kWmmContractVersion = 1;
constexpr std::size_t kN = kWmmTableDegree + 1;

// A coefficient's degree or order: truncated, negative as 0.
std::size_t whole_index(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(kN) * 2) return kN * 2;  // beyond every table, so the row is skipped
  return static_cast<std::size_t>(v);
}

}  // namespace

Result<WmmPreparedModel> wmm_model_once_init() { return load_wmm_model(wmm_model_text()); }

const json::RecordSpec& WmmModel::json_record() {
  using json::field;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "WmmModel", {
                      field("contractName", &WmmModel::contract_name),
                      field("contractVersion", &WmmModel::contract_version),
                      field("epoch", &WmmModel::epoch),
                      field("validBeforeDecimalYear", &WmmModel::valid_before_decimal_year),
                      field("maxDegree", &WmmModel::max_degree),
                      field("referenceRadiusKm", &WmmModel::reference_radius_km),
                      field("wgs84SemiMajorAxisKm", &WmmModel::wgs84_semi_major_axis_km),
                      field("wgs84SemiMinorAxisKm", &WmmModel::wgs84_semi_minor_axis_km),
                      field("coefficients", &WmmModel::coefficients),
                  }).check_skipped_values();
  return record_spec;
}

Result<WmmModel> deserialize_wmm_model(std::string_view text) { return json::read_contract_from_text<WmmModel>(text); }

std::string_view wmm_model_text() { return embedded::wmm2025_json(); }

Result<WmmPreparedModel> load_wmm_model(std::string_view text) {
  auto read = deserialize_wmm_model(text);
  if (!read.ok()) return fail("checked-in WMM2025 model must be valid JSON: " + read.error());
  const WmmModel& doc = read.value();
  if (doc.contract_name != kWmmContractName || doc.contract_version != kWmmContractVersion) {
    return fail("checked-in WMM2025 model has contract " + doc.contract_name + "/v" +
                std::to_string(doc.contract_version));
  }
  if (doc.max_degree > kWmmTableDegree) {
    return fail("checked-in WMM2025 model has degree " + std::to_string(doc.max_degree));
  }
  WmmPreparedModel model;
  model.epoch = doc.epoch;
  model.valid_before_decimal_year = doc.valid_before_decimal_year;
  model.max_degree = static_cast<std::size_t>(doc.max_degree);
  model.reference_radius_km = doc.reference_radius_km;
  model.semi_major_axis_km = doc.wgs84_semi_major_axis_km;
  model.semi_minor_axis_km = doc.wgs84_semi_minor_axis_km;
  // The reference software's tables, g at [m][n] and h at [n][m - 1]: at the epoch and per year.
  WmmPreparedModel::Table c{}, cd{};
  for (const auto& row : doc.coefficients) {
    const std::size_t n = whole_index(row[0]);
    const std::size_t m = whole_index(row[1]);
    if (m > n || n < 1 || n > model.max_degree) continue;
    c[m][n] = row[2];
    cd[m][n] = row[4];
    if (m > 0) {
      c[n][m - 1] = row[3];
      cd[n][m - 1] = row[5];
    }
    ++model.rows_used;
  }
  // Schmidt semi-normalised coefficients to unnormalised ones, with the recursion constants.
  std::array<std::array<double, kN>, kN> snorm{};  // [m][n]
  snorm[0][0] = 1.0;
  auto& k = model.recursion;
  for (std::size_t n = 1; n <= model.max_degree; ++n) {
    snorm[0][n] = snorm[0][n - 1] * static_cast<double>(2 * n - 1) / static_cast<double>(n);
    double j = 2.0;
    for (std::size_t m = 0; m <= n; ++m) {
      const double nn = static_cast<double>(n);
      const double mm = static_cast<double>(m);
      k[m][n] = ((nn - 1) * (nn - 1) - mm * mm) / ((2 * nn - 1) * (2 * nn - 3));
      if (m > 0) {
        const double flnmj = (nn - mm + 1) * j / (nn + mm);
        snorm[m][n] = snorm[m - 1][n] * std::sqrt(flnmj);
        j = 1.0;
        c[n][m - 1] *= snorm[m][n];
        cd[n][m - 1] *= snorm[m][n];
      }
      c[m][n] *= snorm[m][n];
      cd[m][n] *= snorm[m][n];
    }
  }
  k[1][1] = 0.0;
  for (std::size_t n = 1; n <= model.max_degree; ++n) {
    for (std::size_t m = 0; m <= n; ++m) {
      model.terms[n][m] = {c[m][n], cd[m][n], m > 0 ? c[n][m - 1] : 0.0, m > 0 ? cd[n][m - 1] : 0.0};
    }
  }
  return model;
}

const Result<WmmPreparedModel>& wmm_model() {
  static const BuiltinDocument<WmmPreparedModel> document(wmm_model_once_init);
  return document.get();
}

namespace {

// The field in geodetic north, east and down components (nT).
struct WmmVector {
  double north = 0;
  double east = 0;
  double down = 0;
};

[[gnu::always_inline]] inline bool wmm_inputs_valid(const WmmPreparedModel& model, double t, double lat, double lon,
                                                double alt) {
  return std::isfinite(lat) && lat >= -90 && lat <= 90 && std::isfinite(t) && t >= model.epoch &&
         t < model.valid_before_decimal_year && std::isfinite(lon) && lon >= -180 && lon <= 180 &&
         std::isfinite(alt);
}

using WmmPair = double __attribute__((vector_size(2 * sizeof(double))));
using WmmQuad = double __attribute__((vector_size(4 * sizeof(double))));
using WmmOctet = double __attribute__((vector_size(8 * sizeof(double))));

// Square roots lane by lane, correctly rounded as std::sqrt is; results through a reference, as
// by value a 256-bit vector's ABI would depend on the target.
[[gnu::always_inline]] inline void lane_sqrt(const double& x, double& out) { out = std::sqrt(x); }
[[gnu::always_inline]] inline void lane_sqrt(const WmmPair& x, WmmPair& out) {
#if defined(__SSE2__)
  out = _mm_sqrt_pd(x);
#else
  out = WmmPair{std::sqrt(x[0]), std::sqrt(x[1])};
#endif
}
[[gnu::always_inline]] inline void lane_sqrt(const WmmQuad& x, WmmQuad& out) {
  WmmPair low, high;
  lane_sqrt(WmmPair{x[0], x[1]}, low);
  lane_sqrt(WmmPair{x[2], x[3]}, high);
  out = WmmQuad{low[0], low[1], high[0], high[1]};
}
[[gnu::always_inline]] inline void lane_sqrt(const WmmOctet& x, WmmOctet& out) {
  WmmQuad low, high;
  lane_sqrt(WmmQuad{x[0], x[1], x[2], x[3]}, low);
  lane_sqrt(WmmQuad{x[4], x[5], x[6], x[7]}, high);
  out = WmmOctet{low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
}

// The point in spherical coordinates, as the WMM reference software derives it from geodetic ones.
template <class V>
struct WmmGeometry {
  V dt;          // years since the epoch
  V ct, st;      // cosine and sine of the geocentric colatitude
  V ca, sa;      // rotation back to geodetic
  V sp1, cp1;    // sine and cosine of the longitude
  V aor;         // reference radius over radius
};

// The geometry from the year, the sine and cosine of the latitude and the altitude (km); the
// longitude's sine and cosine are the caller's.
template <class V>
[[gnu::always_inline]] inline void wmm_spherical(const WmmPreparedModel& model, const V& decimal_year, const V& srlat,
                                                 const V& crlat, const V& altitude_km, WmmGeometry<V>& g) {
  const double a2 = model.semi_major_axis_km * model.semi_major_axis_km;
  const double b2 = model.semi_minor_axis_km * model.semi_minor_axis_km;
  const double c2 = a2 - b2;
  const double a4 = a2 * a2;
  const double c4 = a4 - b2 * b2;
  const V srlat2 = srlat * srlat;
  const V crlat2 = crlat * crlat;

  g.dt = decimal_year - model.epoch;
  V q, root, r, d;
  lane_sqrt(a2 - c2 * srlat2, q);
  const V q1 = altitude_km * q;
  const V q2 = ((q1 + a2) / (q1 + b2)) * ((q1 + a2) / (q1 + b2));
  lane_sqrt(q2 * crlat2 + srlat2, root);
  g.ct = srlat / root;
  lane_sqrt(1.0 - g.ct * g.ct, g.st);
  const V r2 = altitude_km * altitude_km + 2.0 * q1 + (a4 - c4 * srlat2) / (q * q);
  lane_sqrt(r2, r);
  lane_sqrt(a2 * crlat2 + b2 * srlat2, d);
  g.ca = (altitude_km + d) / r;
  g.sa = c2 * crlat * srlat / (r * d);
  g.aor = model.reference_radius_km / r;
}

WmmGeometry<double> wmm_geometry(const WmmPreparedModel& model, double decimal_year, double lat_deg, double lon_deg,
                                 double altitude_km) {
  const double rlat = lat_deg * kDegToRad;
  const double rlon = lon_deg * kDegToRad;
  WmmGeometry<double> g;
  double srlat, crlat;
  lane_sincos<double>(rlat, srlat, crlat);
  wmm_spherical<double>(model, decimal_year, srlat, crlat, altitude_km, g);
  lane_sincos<double>(rlon, g.sp1, g.cp1);
  return g;
}

// The declination (degrees) of a field's north and east components.
double declination_of(double east, double north) {
  double d;
  lane_atan2<double>(east, north, d);
  return d * kRadToDeg;
}

// The spherical components' sums (radial, theta, phi before division by the colatitude's sine) for
// one point (V = double) or several at once (V a vector of doubles, each lane computed exactly as a
// single point is).
template <class V>
struct WmmSums {
  V br, bt, bp;
};

// What the synthesis takes from the latitude alone at a given altitude: the unnormalised Legendre
// functions, their derivatives and the functions times their order, [n][m] (a degree's orders side
// by side, as its sum reads them), and the powers of the radius ratio.
template <class V>
struct WmmLegendre {
  std::array<std::array<V, kN>, kN> p;
  std::array<std::array<V, kN>, kN> dp;
  std::array<std::array<V, kN>, kN> mp;  // m * p, the east sum's factor
  std::array<V, kN> ar;                  // (a / r)^(n + 2) at n
};

// (Vectors are passed by reference: by value their ABI would depend on the target's vector width.)
template <class V>
[[gnu::always_inline]] inline void wmm_legendre_start(const V& aor, WmmLegendre<V>& t) {
  t.p[0][0] = V{} + 1.0;
  t.dp[0][0] = V{} + 0.0;
  t.ar[0] = aor * aor;
}

// Degree n of the Legendre functions from the degrees below. Order n - 1 needs no term of degree
// n - 2 (it is zero there), so the recursion has three branch-free cases.
template <class V>
[[gnu::always_inline]] inline void wmm_legendre_degree(const WmmPreparedModel& model, std::size_t n, const V& ct,
                                                       const V& st, const V& aor, WmmLegendre<V>& t) {
  const auto& k = model.recursion;
  auto& p = t.p;
  auto& dp = t.dp;
  t.ar[n] = t.ar[n - 1] * aor;
  for (std::size_t m = 0; m + 1 < n; ++m) {
    p[n][m] = ct * p[n - 1][m] - k[m][n] * p[n - 2][m];
    dp[n][m] = ct * dp[n - 1][m] - st * p[n - 1][m] - k[m][n] * dp[n - 2][m];
  }
  p[n][n - 1] = ct * p[n - 1][n - 1];
  dp[n][n - 1] = ct * dp[n - 1][n - 1] - st * p[n - 1][n - 1];
  p[n][n] = st * p[n - 1][n - 1];
  dp[n][n] = st * dp[n - 1][n - 1] + ct * p[n - 1][n - 1];
  for (std::size_t m = 1; m <= n; ++m) t.mp[n][m] = static_cast<double>(m) * p[n][m];
}

// The sines and cosines of m times the longitude, by the angle-sum recurrence.
template <class V>
[[gnu::always_inline]] inline void wmm_longitude_terms(const WmmPreparedModel& model, const V& sp1, const V& cp1,
                                                       std::array<V, kN>& sp, std::array<V, kN>& cp) {
  sp[0] = V{} + 0.0;
  cp[0] = V{} + 1.0;
  sp[1] = sp1;
  cp[1] = cp1;
  for (std::size_t m = 2; m <= model.max_degree; ++m) {
    sp[m] = sp[1] * cp[m - 1] + cp[1] * sp[m - 1];
    cp[m] = cp[1] * cp[m - 1] - sp[1] * sp[m - 1];
  }
}

// Degree n's part of the sums: over its orders, the radial factor applied once.
template <class V>
[[gnu::always_inline]] inline void wmm_degree_sum(const WmmPreparedModel& model, std::size_t n, const WmmLegendre<V>& t,
                                                  const V& dt, const std::array<V, kN>& sp, const std::array<V, kN>& cp,
                                                  WmmSums<V>& out) {
  const WmmTerm* terms = model.terms[n].data();
  const V* p = t.p[n].data();
  const V* dp = t.dp[n].data();
  const V* mp = t.mp[n].data();
  const V g0 = terms[0].g + dt * terms[0].g_rate;
  V sum_t = g0 * dp[0];
  V sum_r = g0 * p[0];
  V sum_p = V{} + 0.0;
  for (std::size_t m = 1; m <= n; ++m) {
    const V g = terms[m].g + dt * terms[m].g_rate;
    const V h = terms[m].h + dt * terms[m].h_rate;
    const V temp1 = g * cp[m] + h * sp[m];
    const V temp2 = g * sp[m] - h * cp[m];
    sum_t += temp1 * dp[m];
    sum_r += temp1 * p[m];
    sum_p += temp2 * mp[m];
  }
  const V& ar = t.ar[n];
  out.bt -= ar * sum_t;
  out.bp += ar * sum_p;
  out.br += static_cast<double>(n + 1) * ar * sum_r;
}

// The sums at one latitude, time and longitude, each degree's Legendre functions made as it is summed.
template <class V>
[[gnu::always_inline]] inline void wmm_sums(const WmmPreparedModel& model, const V& dt, const V& ct, const V& st,
                                            const V& sp1, const V& cp1, const V& aor, WmmSums<V>& out) {
  std::array<V, kN> sp, cp;
  wmm_longitude_terms<V>(model, sp1, cp1, sp, cp);
  WmmLegendre<V> t;
  wmm_legendre_start<V>(aor, t);
  out = {V{} + 0.0, V{} + 0.0, V{} + 0.0};
  for (std::size_t n = 1; n <= model.max_degree; ++n) {
    wmm_legendre_degree<V>(model, n, ct, st, aor, t);
    wmm_degree_sum<V>(model, n, t, dt, sp, cp, out);
  }
}

// The spherical harmonic synthesis of the WMM reference software; inputs already checked.
WmmVector synthesize_wmm(const WmmPreparedModel& model, double decimal_year, double lat_deg, double lon_deg,
                         double altitude_km) {
  const WmmGeometry<double> g = wmm_geometry(model, decimal_year, lat_deg, lon_deg, altitude_km);
  WmmSums<double> sums;
  wmm_sums<double>(model, g.dt, g.ct, g.st, g.sp1, g.cp1, g.aor, sums);
  double bp = sums.bp;
  // At the geographic poles the east component comes from its own recursion of order 1.
  if (g.st == 0.0) {
    const auto& k = model.recursion;
    double bpp = 0;
    std::array<double, kN> pp;
    pp[0] = 1.0;
    double arp = g.aor * g.aor;
    for (std::size_t n = 1; n <= model.max_degree; ++n) {
      arp *= g.aor;
      pp[n] = n == 1 ? pp[0] : g.ct * pp[n - 1] - k[1][n] * pp[n - 2];
      const WmmTerm& term = model.terms[n][1];
      const double gn = term.g + g.dt * term.g_rate;
      const double hn = term.h + g.dt * term.h_rate;
      bpp += (gn * g.sp1 - hn * g.cp1) * arp * pp[n];
    }
    bp = bpp;
  } else {
    bp = bp / g.st;
  }
  return {-sums.bt * g.ca - sums.br * g.sa, bp, sums.bt * g.sa - sums.br * g.ca};
}

}  // namespace

std::optional<WmmField> evaluate_wmm(const WmmPreparedModel& model, double decimal_year, double lat_deg,
                                     double lon_deg, double altitude_km) {
  if (!wmm_inputs_valid(model, decimal_year, lat_deg, lon_deg, altitude_km)) return std::nullopt;
  const WmmVector v = synthesize_wmm(model, decimal_year, lat_deg, lon_deg, altitude_km);
  WmmField f;
  f.north = v.north;
  f.east = v.east;
  f.down = v.down;
  f.horizontal = std::hypot(f.north, f.east);
  f.total = std::hypot(f.horizontal, f.down);
  f.declination_deg = declination_of(f.east, f.north);
  f.inclination_deg = std::atan2(f.down, f.horizontal) * kRadToDeg;
  return f;
}

std::optional<WmmField> evaluate_wmm(double decimal_year, double lat_deg, double lon_deg, double altitude_km) {
  const auto& model = wmm_model();
  if (!model.ok()) return std::nullopt;
  return evaluate_wmm(model.value(), decimal_year, lat_deg, lon_deg, altitude_km);
}

std::optional<double> wmm_declination_at(double decimal_year, double lat_deg, double lon_deg) {
  const auto& model = wmm_model();
  if (!model.ok() || !wmm_inputs_valid(model.value(), decimal_year, lat_deg, lon_deg, 0.0)) return std::nullopt;
  const WmmVector v = synthesize_wmm(model.value(), decimal_year, lat_deg, lon_deg, 0.0);
  return declination_of(v.east, v.north);
}

namespace {

double declination_or_nan(const WmmPreparedModel& model, const WmmPoint& p) {
  if (!wmm_inputs_valid(model, p.decimal_year, p.lat_deg, p.lon_deg, 0.0)) return std::nan("");
  const WmmVector v = synthesize_wmm(model, p.decimal_year, p.lat_deg, p.lon_deg, 0.0);
  return declination_of(v.east, v.north);
}

// Several points at once (V holds L doubles); each lane computes exactly what one point alone
// would. A lane takes a run of points at one latitude (up to kRunPoints), whose Legendre functions
// then serve the whole run; where the runs are too short for that to pay, L points in a row are
// evaluated together, as one each. Writes every point.
constexpr std::size_t kRunPoints = 4;

template <class V, std::size_t L>
[[gnu::always_inline]] inline void declinations_in_groups(const WmmPreparedModel& model,
                                                          std::span<const WmmPoint> points, std::span<double> out) {
  const std::size_t n = std::min(points.size(), out.size());
  const auto valid = [&model](const WmmPoint& p) {
    return wmm_inputs_valid(model, p.decimal_year, p.lat_deg, p.lon_deg, 0.0);
  };
  const auto lat_bits = [](const WmmPoint& p) { return std::bit_cast<std::uint64_t>(p.lat_deg); };
  WmmLegendre<V> t;
  std::size_t i = 0;
  while (i < n) {
    // Invalid points go one by one.
    if (!valid(points[i])) {
      out[i] = std::nan("");
      ++i;
      continue;
    }
    // Up to L runs of valid points from i; a lane without a run repeats the first lane's point.
    std::array<std::size_t, L> begin{}, length{};
    std::size_t runs = 0, end = i, longest = 0;
    while (runs < L && end < n && valid(points[end])) {
      std::size_t e = end + 1;
      while (e < n && e - end < kRunPoints && lat_bits(points[e]) == lat_bits(points[end]) && valid(points[e])) ++e;
      begin[runs] = end;
      length[runs] = e - end;
      longest = std::max(longest, e - end);
      ++runs;
      end = e;
    }
    for (std::size_t l = runs; l < L; ++l) begin[l] = i;
    // Costs in units of the Legendre functions, which take about half what the sums do.
    const bool by_runs = end - i < L || 2 * longest + 1 < 3 * ((end - i + L - 1) / L);
    V year, rlat, srlat, crlat;
    for (std::size_t l = 0; l < L; ++l) {
      const WmmPoint& p = points[by_runs ? begin[l] : i + l];
      year[l] = p.decimal_year;
      rlat[l] = p.lat_deg * kDegToRad;
    }
    lane_sincos<V>(rlat, srlat, crlat);
    WmmGeometry<V> g;
    wmm_spherical<V>(model, year, srlat, crlat, V{} + 0.0, g);
    bool pole = false;
    for (std::size_t l = 0; l < L; ++l) pole = pole || g.st[l] == 0.0;
    const std::size_t done = by_runs ? end : i + L;
    if (pole) {
      // The poles take their own east recursion, one by one.
      for (std::size_t k = i; k < done; ++k) out[k] = declination_or_nan(model, points[k]);
      i = done;
      continue;
    }
    if (!by_runs) {
      V rlon{}, sp1, cp1;  // every lane is set below; zeroed for the compiler
      for (std::size_t l = 0; l < L; ++l) rlon[l] = points[i + l].lon_deg * kDegToRad;
      lane_sincos<V>(rlon, sp1, cp1);
      WmmSums<V> sums;
      wmm_sums<V>(model, g.dt, g.ct, g.st, sp1, cp1, g.aor, sums);
      const V north = -sums.bt * g.ca - sums.br * g.sa;
      const V east = sums.bp / g.st;
      V d;
      lane_atan2<V>(east, north, d);
      for (std::size_t l = 0; l < L; ++l) out[i + l] = d[l] * kRadToDeg;
      i = done;
      continue;
    }
    wmm_legendre_start<V>(g.aor, t);
    for (std::size_t d = 1; d <= model.max_degree; ++d) wmm_legendre_degree<V>(model, d, g.ct, g.st, g.aor, t);
    for (std::size_t q = 0; q < longest; ++q) {
      V rlon{}, sp1, cp1;  // every lane is set below; zeroed for the compiler
      for (std::size_t l = 0; l < L; ++l) {
        const std::size_t k = begin[l] + std::min(q, std::max<std::size_t>(length[l], 1) - 1);
        rlon[l] = points[k].lon_deg * kDegToRad;
        year[l] = points[k].decimal_year;
      }
      lane_sincos<V>(rlon, sp1, cp1);
      const V dt = year - model.epoch;
      std::array<V, kN> sp, cp;
      wmm_longitude_terms<V>(model, sp1, cp1, sp, cp);
      WmmSums<V> sums{V{} + 0.0, V{} + 0.0, V{} + 0.0};
      for (std::size_t d = 1; d <= model.max_degree; ++d) wmm_degree_sum<V>(model, d, t, dt, sp, cp, sums);
      const V north = -sums.bt * g.ca - sums.br * g.sa;
      const V east = sums.bp / g.st;
      V d;
      lane_atan2<V>(east, north, d);
      for (std::size_t l = 0; l < L; ++l) {
        if (q < length[l]) out[begin[l] + q] = d[l] * kRadToDeg;
      }
    }
    i = done;
  }
}

void declinations_by_pairs(const WmmPreparedModel& model, std::span<const WmmPoint> points, std::span<double> out) {
  declinations_in_groups<WmmPair, 2>(model, points, out);
}

#if defined(__x86_64__)
// Four at a time where the processor has 256-bit vectors. The same operations in the same order
// (fused multiply-add stays off), so every value equals the two-at-a-time one.
[[gnu::target("avx2")]] void declinations_by_quads(const WmmPreparedModel& model, std::span<const WmmPoint> points,
                                                   std::span<double> out) {
  declinations_in_groups<WmmQuad, 4>(model, points, out);
}
// Eight at a time with 512-bit vectors, whose instructions include fused multiply-adds: contraction
// is turned off, so that every value still equals the two-at-a-time one.
[[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]] void declinations_by_octets(
    const WmmPreparedModel& model, std::span<const WmmPoint> points, std::span<double> out) {
  declinations_in_groups<WmmOctet, 8>(model, points, out);
}
#endif

}  // namespace

void wmm_declinations(std::span<const WmmPoint> points, std::span<double> out) {
  const std::size_t n = std::min(points.size(), out.size());
  const auto& loaded = wmm_model();
  if (!loaded.ok()) {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), std::nan(""));
    return;
  }
  const WmmPreparedModel& model = loaded.value();
#if defined(__x86_64__)
  static const bool octets = __builtin_cpu_supports("avx512f");
  if (octets) {
    declinations_by_octets(model, points, out);
    return;
  }
  static const bool quads = __builtin_cpu_supports("avx2");
  if (quads) {
    declinations_by_quads(model, points, out);
    return;
  }
#endif
  declinations_by_pairs(model, points, out);
}

namespace {

// What resolve_declination decides before the model is asked: a logged declination, the code of a
// refusal, or neither (then the model is asked at `point`).
struct EarlyDeclination {
  bool decided = false;
  std::optional<double> logged;
  std::string_view code;
};

// Why the model is not asked at a year and position, or empty when it is: a year outside the model
// first, then a missing position.
std::string_view model_input_refusal(const WmmPreparedModel& model, const std::optional<double>& year,
                                     bool has_position) {
  if (!year || *year < model.epoch || *year >= model.valid_before_decimal_year) return kDateOutsideWmm2025;
  if (!has_position) return kPositionUnavailable;
  return {};
}

EarlyDeclination declination_before_model(const DeclinationInput& input, const Result<WmmPreparedModel>& model,
                                          WmmPoint& point) {
  if (input.logged_declination && std::isfinite(*input.logged_declination)) {
    return {true, input.logged_declination, {}};
  }
  if (!model.ok()) return {true, std::nullopt, kWmm2025InputInvalid};
  std::optional<double> year;
  if (input.decimal_year && std::isfinite(*input.decimal_year)) year = input.decimal_year;
  else if (input.timestamp_ms) year = decimal_year_from_timestamp(*input.timestamp_ms);
  const std::string_view refusal = model_input_refusal(model.value(), year, input.lat && input.lon);
  if (!refusal.empty()) return {true, std::nullopt, refusal};
  point = {*year, *input.lat, *input.lon};
  return {};
}

}  // namespace

DeclinationResult resolve_declination(const DeclinationInput& input) {
  WmmPoint point;
  const EarlyDeclination early = declination_before_model(input, wmm_model(), point);
  if (early.logged) return {early.logged, true, "logged", std::nullopt};
  std::string_view code = early.code;
  if (!early.decided) {
    if (auto declination = wmm_declination_at(point.decimal_year, point.lat_deg, point.lon_deg)) {
      return {declination, true, "wmm2025", std::nullopt};
    }
    code = kWmm2025InputInvalid;
  }
  return DeclinationResult{std::nullopt, false, "unavailable", std::string(code)};
}

void resolve_model_declinations(std::span<const double> timestamps_ms, std::span<const double> lats,
                                std::span<const double> lons, std::span<double> declinations,
                                std::span<std::string_view> codes) {
  const std::size_t n = std::min({timestamps_ms.size(), lats.size(), lons.size(), declinations.size(), codes.size()});
  const auto& model = wmm_model();
  if (!model.ok()) {
    std::fill_n(declinations.begin(), n, std::nan(""));
    std::fill_n(codes.begin(), n, kWmm2025InputInvalid);
    return;
  }
  const WmmPreparedModel& m = model.value();
  const auto same_bits = [](const WmmPoint& a, const WmmPoint& b) {
    return std::bit_cast<std::uint64_t>(a.decimal_year) == std::bit_cast<std::uint64_t>(b.decimal_year) &&
           std::bit_cast<std::uint64_t>(a.lat_deg) == std::bit_cast<std::uint64_t>(b.lat_deg) &&
           std::bit_cast<std::uint64_t>(a.lon_deg) == std::bit_cast<std::uint64_t>(b.lon_deg);
  };
  // The rows the model is asked at, in order. Mostly every row is asked and none repeats the row
  // before: then the points' answers are the rows' own, written in place.
  std::vector<WmmPoint> points;
  points.reserve(n);
  bool one_point_a_row = true;
  // The years first, held where the declinations go.
  DecimalYearCursor years;
  years.fill(timestamps_ms.first(n), declinations.first(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double> year =
        std::isnan(declinations[i]) ? std::nullopt : std::optional<double>(declinations[i]);
    codes[i] = model_input_refusal(m, year, !std::isnan(lats[i]) && !std::isnan(lons[i]));
    if (!codes[i].empty()) {
      one_point_a_row = false;
      continue;
    }
    const WmmPoint point{*year, lats[i], lons[i]};
    // A point repeating the last is evaluated once, its answer given to each of its rows.
    if (!points.empty() && same_bits(points.back(), point)) {
      one_point_a_row = false;
      continue;
    }
    points.push_back(point);
  }
  if (one_point_a_row) {
    wmm_declinations(points, declinations.first(n));
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isnan(declinations[i])) codes[i] = kWmm2025InputInvalid;
    }
    return;
  }
  std::vector<double> evaluated(points.size());
  wmm_declinations(points, evaluated);
  // The rows again (each row's year still where its declination goes), each asked row taking its
  // point's answer: the next point's unless it repeats the last.
  std::size_t taken = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double year = std::exchange(declinations[i], std::nan(""));
    if (!codes[i].empty()) continue;
    const WmmPoint point{year, lats[i], lons[i]};
    if (taken == 0 || !same_bits(points[taken - 1], point)) ++taken;
    const double d = evaluated[taken - 1];
    declinations[i] = d;
    if (std::isnan(d)) codes[i] = kWmm2025InputInvalid;
  }
}

}  // namespace bw::core

#if defined(__clang__)
#pragma clang fp contract(on)
#endif
