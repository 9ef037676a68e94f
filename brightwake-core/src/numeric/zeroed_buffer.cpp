#include "brightwake/core/numeric/zeroed_buffer.h"

#include <algorithm>
#include <cstdio>

namespace bw::core {

void* detail::calloc_or_die(std::size_t count, std::size_t size) {
  // calloc itself refuses a count * size that overflows.
  void* p = std::calloc(count, size);
  if (p == nullptr) {
    std::fputs("brightwake: out of memory for a zeroed buffer\n", stderr);
    std::abort();
  }
  return p;
}

ZeroedBuffer<std::uint8_t> zeroed_bytes(std::size_t n) { return ZeroedBuffer<std::uint8_t>(n); }
ZeroedBuffer<double> zeroed_f64s(std::size_t n) { return ZeroedBuffer<double>(n); }

const std::optional<std::vector<std::uint64_t>>* next_changed_entry(ChangedEntryCursor& state) {
  static const std::vector<std::uint64_t> kEmpty;
  const std::size_t length = std::min({state.length, state.first.size(), state.second.size()});
  while (state.cursor < length) {
    const std::size_t i = state.cursor++;
    const auto& partner = state.second[i];
    const std::vector<std::uint64_t>& items = partner ? *partner : kEmpty;
    if (items != state.first[i]) return &partner;
  }
  state.cursor = std::max(state.cursor, state.length);
  return nullptr;
}

}  // namespace bw::core
