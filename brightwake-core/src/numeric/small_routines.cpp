// Small stateless routines shared by analyses of several subsystems.
#include "brightwake/core/numeric/small_routines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

constexpr double kMarkCoordinateLimit = 1e8;  // m; beyond it a mark's coordinate is not trusted

struct Rotation {
  double cos = 1;
  double sin = 0;
};

Rotation rotation_of(double direction_deg) {
  // In [0, 360): a direction a hair below north turns by 0, not by a full turn.
  const double theta = std::isfinite(direction_deg) ? norm360(direction_deg) : 0.0;
  const double radians = theta * kPi / 180.0;
  return {std::cos(radians), std::sin(radians)};
}

bool read_xy(const json::Value* point, double& x, double& y) {
  if (point == nullptr) return false;
  const json::Value* vx = point->find("x");
  const json::Value* vy = point->find("y");
  return vx != nullptr && vy != nullptr && vx->to_double(x) && vy->to_double(y);
}

// The rotated y' of a mark kept as f32; NaN when the mark or its rotation is out of range.
std::optional<double> mark_coordinate(const json::Value& marks, std::string_view name, Rotation r) {
  double x = 0, y = 0;
  if (!read_xy(marks.find(name), x, y)) return std::nullopt;
  const double xr = x * r.cos - y * r.sin;
  const double yr = y * r.cos + x * r.sin;
  const auto in_range = [](double v) { return std::isfinite(v) && std::fabs(v) < kMarkCoordinateLimit; };
  if (!in_range(x) || !in_range(y) || !in_range(xr) || !in_range(yr)) return std::nan("");
  return static_cast<double>(static_cast<float>(yr));
}

}  // namespace

std::optional<RoundingMarkChoice> resolve_rounding_mark(const json::Value& marks, std::optional<std::string_view> leg_kind,
                                                        double direction_deg, const json::Value* fallback_point) {
  const Rotation r = rotation_of(direction_deg);
  const std::optional<double> port = mark_coordinate(marks, "portMark", r);
  const std::optional<double> starboard = mark_coordinate(marks, "starboardMark", r);
  RoundingMarkChoice choice;
  std::optional<std::string_view> side;
  if (port && starboard) {
    if (leg_kind == "leeward") {
      side = *starboard <= *port ? "port" : "starboard";
      choice.role = "leeward";
    } else if (leg_kind == "windward") {
      side = *starboard >= *port ? "port" : "starboard";
      choice.role = "windward";
    } else {
      choice.role = "transition";
      choice.value = (*port + *starboard) / 2;
    }
    if (side) choice.value = *side == "port" ? *port : *starboard;
  } else if (port || starboard) {
    side = port ? "port" : "starboard";
    choice.value = port ? *port : *starboard;
    choice.role = leg_kind ? std::string(*leg_kind) : "single-mark";
  } else {
    double x = 0, y = 0;
    if (!read_xy(fallback_point, x, y)) return std::nullopt;
    choice.value = static_cast<double>(static_cast<float>(y * r.cos + x * r.sin));
    choice.role = "transition";
  }
  const json::Value* favored = marks.find("favoredSide");
  if (side && favored != nullptr && favored->is_string()) {
    choice.favored_side_match = ascii_iequals(*side, favored->as_string()) ? 1 : 0;
  }
  return choice;
}

std::optional<double> gate_position_along_wind(const json::Value& event, std::optional<std::string_view> side,
                                               double wind_deg, const json::Value* point) {
  const Rotation r = rotation_of(wind_deg);
  const auto along = [&](double x, double y) { return static_cast<double>(static_cast<float>(y * r.cos + x * r.sin)); };
  // Unlike a rounding mark's, a gate mark out of range does not count at all: the other one decides.
  const auto mark = [&](std::string_view name) -> std::optional<double> {
    double x = 0, y = 0;
    const json::Value* m = event.is_object() ? event.find(name) : nullptr;
    if (m == nullptr || !m->is_object() || !read_xy(m, x, y)) return std::nullopt;
    const auto in_range = [](double v) { return std::isfinite(v) && std::fabs(v) < kMarkCoordinateLimit; };
    if (!in_range(x) || !in_range(y)) return std::nullopt;
    return along(x, y);
  };
  const std::optional<double> port = mark("portMark");
  const std::optional<double> starboard = mark("starboardMark");
  if (port && starboard) {
    if (side == "leeward") return *port >= *starboard ? *port : *starboard;
    if (side == "windward") return *port <= *starboard ? *port : *starboard;
    return (*port + *starboard) / 2;
  }
  if (port || starboard) return port ? port : starboard;
  double x = 0, y = 0;
  if (point == nullptr || !point->is_object() || !read_xy(point, x, y) || !std::isfinite(x) || !std::isfinite(y)) {
    return std::nullopt;
  }
  return along(x, y);
}

std::optional<double> lower_median_all_finite(std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  for (const double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

std::optional<double> median_of_finite(std::span<const double> values) {
  return finite_median(std::vector<double>(values.begin(), values.end()));
}

LinearRgb srgb_to_linear(double red, double green, double blue) {
  const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return {channel(red), channel(green), channel(blue)};
}

const json::RecordSpec& BoatPoint::json_record() {
  static const json::RecordSpec record_spec("BoatPoint", {
                                                             json::field("x", &BoatPoint::x),
                                                             json::field("y", &BoatPoint::y),
                                                         });
  return record_spec;
}

json::Value write_boat_point(const BoatPoint& point) { return json::contract_to_value(point); }

std::string collapse_whitespace(const json::Value& value) {
  std::string out;
  if (!value.is_string()) return out;
  for (const std::string_view piece : split_whitespace(value.as_string())) {
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

bool is_meaningful_team_name(std::string_view name) {
  constexpr std::size_t kMaxTeamNameChars = 160;  // Unicode scalar values
  if (name.empty()) return false;
  std::size_t chars = 0;
  for (const char c : name) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  if (chars > kMaxTeamNameChars) return false;
  const std::string lower = to_lower(name);
  if (lower == "boat" || lower == "team" || lower == "unnamed" || lower == "unknown") return false;
  if (lower.starts_with("boat ")) {
    std::string_view digits = std::string_view(lower).substr(5);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    const bool only_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (only_digits && ec == std::errc() && end == digits.data() + digits.size()) return false;
  }
  return true;
}

void index_crosslog_entries(std::vector<CrossLogEntry> entries, std::span<const std::uint64_t> side_table,
                            std::map<std::int32_t, CrossLogIndexed>& index) {
  for (const CrossLogEntry& entry : entries) {
    if (entry.key < INT32_MIN || entry.key > INT32_MAX || entry.side_index >= side_table.size()) continue;
    index[static_cast<std::int32_t>(entry.key)] = CrossLogIndexed{entry.first, entry.second, side_table[entry.side_index]};
  }
}

std::size_t nearest_rounding_candidate(std::span<const RoundingCandidate> candidates, double target) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const RoundingCandidate& c = candidates[i];
    const RoundingCandidate& b = candidates[best];
    const int distance = compare_total(std::fabs(c.value - target), std::fabs(b.value - target));
    const bool before = distance != 0 ? distance < 0
                        : c.key != b.key ? c.key < b.key
                                         : c.source_order < b.source_order;
    if (before) best = i;
  }
  return best;
}

std::vector<LegSegmentProgress> leg_segment_progress(std::vector<LegSegment> segments, std::span<const double> span_column,
                                                     std::span<const double> progress_column, double span_threshold,
                                                     double progress_cap) {
  const auto at = [](std::span<const double> column, std::size_t i) {
    return i < column.size() ? column[i] : std::nan("");
  };
  std::vector<LegSegmentProgress> out;
  out.reserve(segments.size());
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const LegSegment& s = segments[j];
    const double a = at(span_column, s.start), b = at(span_column, s.end);
    const double span = std::isfinite(a) && std::isfinite(b) ? std::max(b - a, 0.0) : 0.0;
    double progress = 0;
    if (j > 0 && span >= span_threshold) {
      for (std::size_t k = s.start; k < s.end && progress < progress_cap; ++k) {
        const double p0 = at(progress_column, k), p1 = at(progress_column, k + 1);
        if (std::isfinite(p0) && std::isfinite(p1)) progress += std::max(0.0, (p1 - p0) * s.factor);
      }
    }
    out.push_back(LegSegmentProgress{s.start, s.end, s.factor, progress, span});
  }
  return out;
}

std::vector<double> scale_and_round_values(std::vector<double> values, double scale) {
  constexpr double kTwelveDecimals = 1e12;
  std::size_t kept = 0;
  for (const double v : values) {
    const double r = round_half_away(v / scale * kTwelveDecimals) / kTwelveDecimals;
    if (std::isfinite(r)) values[kept++] = r;
  }
  values.resize(kept);
  return values;
}

}  // namespace bw::core
