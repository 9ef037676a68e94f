// The saved-log attach command: a cache entry read, unwrapped and attached to the resident session
// in one call, answered with the attach result in portable binary.
#pragma once

#include <cstdint>

namespace bw::app {

class CommandTable;

// Decoded-data budget of the saved-log reader when the page names none, and its ceiling.
inline constexpr std::uint64_t kDefaultAttachDecodedCacheBudget = 134'217'728;
inline constexpr std::uint64_t kMaxAttachDecodedCacheBudget = 536'870'912;

void register_attach_commands(CommandTable& table);

}  // namespace bw::app
