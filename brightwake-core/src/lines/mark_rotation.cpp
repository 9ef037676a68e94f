// Rotation of a mark's local coordinates.
#include "brightwake/core/lines/mark_rotation.h"

#include <cmath>
#include <limits>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {
namespace {

// Coordinates this large are not local any more.
constexpr double kMaxLocalMagnitude = 1e8;

// Rotates the x and y of one mark in a JSON object by an angle in degrees. A missing mark or
// coordinate gives no value, while one that is not finite or too large gives a pair of NaN.
bool usable_local(double v) { return std::isfinite(v) && std::fabs(v) < kMaxLocalMagnitude; }

}  // namespace

std::optional<std::pair<double, double>> rotated_mark_coordinates(const json::Value& object, std::string_view member,
                                                                  double angle_deg) {
  const json::Value* mark = object.find(member);
  if (mark == nullptr) return std::nullopt;
  const json::Value* xv = mark->find("x");
  const json::Value* yv = mark->find("y");
  double x = 0;
  double y = 0;
  if (xv == nullptr || yv == nullptr || !xv->to_double(x) || !yv->to_double(y)) return std::nullopt;
  // An angle that is not finite counts as no rotation.
  const double a = (std::isfinite(angle_deg) ? norm360(angle_deg) : 0.0) * kDegToRad;
  if (!usable_local(x) || !usable_local(y)) return std::pair{kNan, kNan};
  // Positive angles turn x towards y: (1, 0) at 90 degrees becomes about (0, 1).
  const double rx = x * std::cos(a) - y * std::sin(a);
  const double ry = y * std::cos(a) + x * std::sin(a);
  if (!usable_local(rx) || !usable_local(ry)) return std::pair{kNan, kNan};
  // Going through float drops the result to single precision.
  return std::pair{static_cast<double>(static_cast<float>(rx)), static_cast<double>(static_cast<float>(ry))};
}

}  // namespace bw::core
