// The page-load guard: path prefix and origin test, redirect target without query or fragment.
#include "app/lib/page_guard.h"

#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// The views point into the address given to split, so that text must outlive this struct.
struct SplitUrl {
  std::string_view scheme;
  std::string_view userinfo;
  std::string_view host_port;  // empty without an authority
  std::string_view path;
  bool has_authority = false;
};

SplitUrl split(std::string_view url) {
  SplitUrl out;
  const std::size_t colon = url.find(':');
  // A colon counts as the end of a scheme only if no slash, question mark or hash precedes it, so
  // "/a:b" is all path.
  if (colon == std::string_view::npos || url.find_first_of("/?#") < colon) {
    out.path = url.substr(0, url.find_first_of("?#"));
    return out;
  }
  out.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    out.has_authority = true;
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last "@" divides, so an earlier one stays in the user part.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out.userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
    }
    out.host_port = authority;
  }
  out.path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return out;
}

std::string origin_of(const SplitUrl& url) {
  if (!url.has_authority) return {};
  return to_lower(url.scheme) + "://" + to_lower(url.host_port);
}

}  // namespace

std::optional<std::string> guard_build_path(std::string_view prefix, std::string_view own_origin,
                                            std::string_view url, PageLoad event) {
  if (event == PageLoad::finished) return std::nullopt;
  const SplitUrl parts = split(url);
  const bool own = !own_origin.empty() && origin_of(parts) == to_lower(own_origin);
  // The path is compared case-sensitively, and a path shorter than the prefix is outside.
  const bool inside = parts.path.size() >= prefix.size() && parts.path.substr(0, prefix.size()) == prefix;
  if (own && inside) return std::nullopt;
  std::string target;
  if (own) {
    // Same origin: keep scheme, user name and password, host and port as written.
    target.append(parts.scheme).append("://");
    if (!parts.userinfo.empty()) target.append(parts.userinfo).push_back('@');
    target.append(parts.host_port);
  } else {
    target.append(own_origin);
  }
  target.append(prefix).append("index.html");
  return target;
}

}  // namespace bw::app
