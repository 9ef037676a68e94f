// Defaults the contract readers give a missing text field of a window request; each call returns a
// new text.
#pragma once

#include <string>

namespace bw::core {

inline std::string default_leg() { return "leg"; }
inline std::string default_leg_kind() { return "leg_kind"; }
inline std::string default_all() { return "all"; }
inline std::string default_true() { return "true"; }
inline std::string default_sog() { return "sog"; }
inline std::string default_line_dist_at_gun() { return "lineDistAtGun"; }
inline std::string default_asc() { return "asc"; }
inline std::string default_settled() { return "settled"; }
inline std::string default_vmg() { return "vmg"; }
inline std::string default_balanced() { return "balanced"; }
inline std::string default_tack() { return "tack"; }
inline std::string default_detail() { return "detail"; }
inline std::string default_time() { return "time"; }
inline std::string default_median() { return "median"; }
inline std::string default_dots() { return "dots"; }

}  // namespace bw::core
