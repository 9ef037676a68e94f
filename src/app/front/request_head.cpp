// The request head's scanner and the header fields the connection loop reads.
#include "app/front/request_head.h"

#include <array>
#include <charconv>

#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// The bytes of a head the scanner looks at one by one: the control characters (of which HTAB may
// stand in a value, CR and LF end lines and the others no line may hold) and the colon.
constexpr std::array<bool, 256> kLookedAt = [] {
  std::array<bool, 256> looked{};
  for (int c = 0; c < 0x20; ++c) looked[c] = true;
  looked[0x7f] = true;
  looked[':'] = true;
  return looked;
}();

}  // namespace

HeadVerdict RequestHeadScanner::scan(std::string_view seen) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(seen.data());
  const std::size_t size = seen.size();
  std::size_t i = scanned_;
  while (i < size) {
    const unsigned char c = bytes[i];
    // A CR ends a line only together with the LF after it.
    if (i > 0 && bytes[i - 1] == '\r' && c != '\n') return HeadVerdict::malformed_line;
    // A header line that starts with white space continues the one before (obs-fold), which
    // HTTP/1.1 no longer allows; before the first header it would hide a header from the door.
    if (i == line_start_ && lines_ > 0 && (c == ' ' || c == '\t')) return HeadVerdict::malformed_line;
    if (!kLookedAt[c]) {
      // The bulk of a head: bytes that only pass, skipped a table look each.
      ++i;
      while (i < size && !kLookedAt[bytes[i]]) ++i;
      continue;
    }
    ++i;
    if (c == ':') {
      colon_ = true;
      continue;
    }
    if (c == '\t' || c == '\r') continue;
    if (c != '\n') return HeadVerdict::malformed_line;  // any other control character
    const std::size_t end = i - 1;
    if (end == 0 || bytes[end - 1] != '\r') return HeadVerdict::bare_line_feed;
    if (end - line_start_ == 1) {
      length_ = i;
      return length_ <= kMaxRequestHeadBytes ? HeadVerdict::complete : HeadVerdict::too_large;
    }
    // A header line is a name, a colon and a value; httplib would pass over one without a colon.
    if (lines_ > 0 && !colon_) return HeadVerdict::malformed_line;
    colon_ = false;
    // The request line and then the header lines.
    if (++lines_ > kMaxRequestHeaderLines + 1) return HeadVerdict::too_large;
    line_start_ = i;
  }
  scanned_ = size;
  return size >= kMaxRequestHeadBytes ? HeadVerdict::too_large : HeadVerdict::incomplete;
}

bool is_event_stream_head(std::string_view head) {
  constexpr std::string_view kEvents = "GET /events";
  if (!head.starts_with(kEvents) || head.size() == kEvents.size()) return false;
  const char next = head[kEvents.size()];
  return next == ' ' || next == '?';
}

bool find_header_field(std::string_view head, const std::function<bool(const std::string& name, std::string_view value)>& field) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t begin = at + 2;
    at = head.find("\r\n", begin);
    if (at == std::string_view::npos) break;
    const std::string_view line = head.substr(begin, at - begin);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (field(to_lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)))) return true;
  }
  return false;
}

bool announces_body(std::string_view head) {
  return find_header_field(head, [](const std::string& name, std::string_view value) {
    return name == "transfer-encoding" || (name == "content-length" && value != "0");
  });
}

std::optional<BodyFraming> body_framing(std::string_view head) {
  std::size_t lengths = 0;
  std::size_t codings = 0;
  BodyFraming framing;
  bool plain = true;
  find_header_field(head, [&](const std::string& name, std::string_view value) {
    if (name == "content-length") {
      ++lengths;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), framing.length);
      plain = plain && !value.empty() && ec == std::errc() && end == value.data() + value.size();
    } else if (name == "transfer-encoding") {
      ++codings;
      framing.chunked = true;
      plain = plain && to_lower(value) == "chunked";
    }
    return false;
  });
  if (!plain || lengths + codings != 1 || (lengths == 1 && framing.length == 0)) return std::nullopt;
  return framing;
}

}  // namespace bw::app
