// Coordinate texts.
#include "brightwake/core/text/coordinate_text.h"

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::string_view trim_letters_and_space(std::string_view text) {
  // Stripping letters can expose spaces and the reverse, so passes repeat until one removes
  // nothing: "N 12 E" becomes " 12 ", then "12". Text of only letters ends empty.
  for (;;) {
    std::string_view t = trim(text);
    while (!t.empty() && ascii_letter(t.front())) t.remove_prefix(1);
    while (!t.empty() && ascii_letter(t.back())) t.remove_suffix(1);
    if (t.size() == text.size()) return t;
    text = t;
  }
}

}  // namespace bw::core
