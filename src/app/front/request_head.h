// A request head as the door's connection loop reads it: its bounds, a scanner that judges its bytes
// as they come, and the header fields the loop looks at before httplib reads the head.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bw::app {

// Longest request head (request line, header lines and the blank line); a longer one is answered
// 431 as soon as it is passed, before anything else is looked at.
inline constexpr std::size_t kMaxRequestHeadBytes = 65'536;
// Most header lines in one request head; more are answered 431.
inline constexpr std::size_t kMaxRequestHeaderLines = 100;
// What the bytes of a request head seen so far (always from its first byte) amount to.
enum class HeadVerdict {
  incomplete,      // wait for more
  complete,        // the blank line has come within the limits
  too_large,       // past kMaxRequestHeadBytes or kMaxRequestHeaderLines: 431
  bare_line_feed,  // a line ended by LF alone: 400
  malformed_line,  // a bare CR, a control character other than HTAB, a folded header line or a
                   // header line without a colon: 400
};

// Looks at each byte once however often the head is looked at again while it grows.
class RequestHeadScanner {
 public:
  HeadVerdict scan(std::string_view seen);
  // The length of the head once complete.
  std::size_t length() const { return length_; }

 private:
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t lines_ = 0;
  std::size_t length_ = 0;
  bool colon_ = false;  // the current line holds a colon
};

// Whether a request head (its first bytes suffice) asks for the event stream: "GET /events".
bool is_event_stream_head(std::string_view head);
// Calls `field(name, value)` for each header line of a complete request head, the name lower-cased
// and both trimmed, until it returns true; answers whether one did. Lines without a colon are passed.
bool find_header_field(std::string_view head, const std::function<bool(const std::string& name, std::string_view value)>& field);

// Whether a complete request head announces a body (a Content-Length other than 0, or a
// Transfer-Encoding); its framing is checked later, by the door.
bool announces_body(std::string_view head);

// The framing of a body: its announced length, or chunked.
struct BodyFraming {
  bool chunked = false;
  std::size_t length = 0;
};

// A single Content-Length of digits (not 0) or a single chunked coding, and nothing else: the
// framing a body can be read by before the door looks at the head; nothing for any other.
std::optional<BodyFraming> body_framing(std::string_view head);

// The end of a chunked body: the last, empty chunk and no trailer. Bytes ending so may still be
// inside a chunk.
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace bw::app
