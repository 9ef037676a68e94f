// The built-in configuration values.
#include "app/config/app_config.h"

#include "brightwake/foundation/version.h"

#ifndef BW_CRASH_REPORT_DSN
// Fills the application context from compile-time constants and builds the asset path prefix. A
// build may define this macro beforehand, as a string, since it is assigned to a std::string.
#define BW_CRASH_REPORT_DSN ""
#endif

namespace bw::app {

AppContext generated_context() {
  AppContext context;
  context.product_name = std::string(kProductName);
  context.identifier = std::string(kAppIdentifier);
  context.build_id = std::string(bw::kBuildId);
  context.main_window = {std::string(kMainWindowLabel), std::string(kProductName), 1440, 900};
  // No page is embedded yet: the asset table stays empty.
  context.content_security_policy = "default-src 'self'; object-src 'none'; frame-ancestors 'none'";
  context.settings.crash_report_endpoint = BW_CRASH_REPORT_DSN;
  return context;
}

std::string build_path_prefix(std::string_view build_id) {
  // The id goes in unescaped: "a1" gives "/build/a1/", and an empty id gives "/build//".
  std::string prefix = "/build/";
  prefix.append(build_id).push_back('/');
  return prefix;
}

}  // namespace bw::app
