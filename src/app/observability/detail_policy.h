// The diagnostic detail policy: what a diagnostic text may carry when it leaves the machine. Only
// listed words survive in messages, and stack frames name only the application's own functions.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/observability/crash_event.h"

namespace bw::app {

// Marks an exception record as a native panic.
inline constexpr std::string_view kNativePanicExceptionType = "BrightwakeNativePanic";
inline constexpr std::string_view kRedactedWord = "redacted";
inline constexpr std::size_t kMaxSummaryTokens = 72;
inline constexpr std::size_t kMaxReportedFrames = 64;
inline constexpr std::size_t kMaxFunctionBytes = 512;

// The text entries of the built-in policy's "words"; read once, shared by all threads.
const std::unordered_set<std::string>& diagnostic_words();

std::vector<std::string> split_diagnostic_words(std::string_view text,
                                                const std::unordered_set<std::string>& words);
CrashFrame sanitize_stack_frame(const CrashFrame& frame);
CrashException sanitize_diagnostic_detail(CrashException record);

}  // namespace bw::app
