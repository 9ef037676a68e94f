// Keeps every page of the application on its own origin and inside its build path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bw::app {

enum class PageLoad { started, finished };

// The address a web view must be sent to instead, or nothing when the load may go on.
// `prefix` is "/build/<build id>/"; `own_origin` is "scheme://host[:port]" of the front end.
std::optional<std::string> guard_build_path(std::string_view prefix, std::string_view own_origin,
                                            std::string_view url, PageLoad event);

}  // namespace bw::app
