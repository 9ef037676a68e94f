// The built-in configuration: product, main window, front-end assets, security policy and settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bw::app {

inline constexpr std::string_view kProductName = "Brightwake";
// Names the per-user data and runtime folders.
inline constexpr std::string_view kAppIdentifier = "app.brightwake.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

struct WindowConfig {
  std::string label;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Endpoints and keys that a build may carry; all empty unless a build sets them.
struct AppSettings {
  std::string crash_report_endpoint;
  std::string crash_report_key;
  std::string update_feed_url;
  std::string update_public_key;
};

struct EmbeddedAsset {
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string build_id;
  WindowConfig main_window;
  // Keyed by the full path under "/build/<build id>/".
  std::map<std::string, EmbeddedAsset, std::less<>> assets;
  std::string content_security_policy;
  AppSettings settings;
};

// Creates the context; takes no input and cannot fail.
AppContext generated_context();

// "/build/" + build id + "/".
std::string build_path_prefix(std::string_view build_id);

}  // namespace bw::app
