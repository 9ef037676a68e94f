// The observability folder, the debug log "observability-debug.log", the text sanitiser every logged
// text passes, and the build identifiers that reports carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"

namespace bw::app {

class App;

inline constexpr std::string_view kObservabilityDirName = "observability";
inline constexpr std::string_view kObservabilityLogFileName = "observability-debug.log";
// A log that has grown past this many bytes is cut back before the next line.
inline constexpr std::uint64_t kObservabilityLogMaxBytes = 1'000'000;
// What a cut keeps: the last bytes of the log.
inline constexpr std::size_t kObservabilityLogKeptBytes = 600'000;
// Longest sanitised text, in Unicode scalar values.
inline constexpr std::size_t kMaxSanitizedChars = 700;

// The folder "observability" of the application data folder, created when missing.
Result<std::filesystem::path> resolve_observability_dir(App& app);

// Appends "<unix ms> <LEVEL> <sanitised message>" as one line, cutting an oversized log first.
Status append_observability_log(App& app, std::string_view level, std::string_view message);

// Keeps paths, file names and coordinates out of a text; one line of at most 700 characters.
std::string sanitize_log_text(std::string_view text);
std::string redact_log_word(std::string_view word, std::string_view home);

std::string platform_identifier();
std::string release_identifier();
std::string release_channel();

// Unix milliseconds now: 0 before 1970, at most 2^63 - 1.
std::int64_t now_unix_millis_signed();

}  // namespace bw::app
