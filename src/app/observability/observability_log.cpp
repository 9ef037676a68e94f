// The debug log and the sanitiser. The log is appended under one process-wide lock, so that a cut
// and an append never interleave and lines of concurrent callers never mix.
#include "app/observability/observability_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/shell/app.h"
#include "app/shell/guarded.h"
#include "brightwake/foundation/text.h"

namespace bw::app {

namespace fs = std::filesystem;

namespace {

// The build's texts; the identifiers fall back when one is blank.
constexpr std::string_view kBuildPlatform = "desktop";
constexpr std::string_view kBuildChannel = "beta";
constexpr std::string_view kReleasePrefix = "brightwake-beta@";
// The application version and revision of the release; the revision is that of the embedded front
// end's build, not of this checkout, so that reports name the release the page was built for.
constexpr std::string_view kReleaseVersion = "1.0.37";
constexpr std::string_view kBuildRevision = "10ac9fd";

// Compared with lower-cased words, so a new entry must be in lower case and include its dot.
constexpr auto kRedactedFileExtensions = std::to_array<std::string_view>(
    {".csv", ".kf2", ".bwl", ".fit", ".gpx", ".kml", ".nma", ".nmea", ".zip", ".json", ".xml", ".txt"});

// Carries no data: what the lock guards is the file on disk.
struct LogLockHeld {};
Guarded<LogLockHeld>& debug_log_lock() {
  static Guarded<LogLockHeld> lock;
  return lock;
}

std::string trimmed_or(std::string_view text, std::string_view fallback) {
  const std::string_view kept = trim(text);
  return std::string(kept.empty() ? fallback : kept);
}

// Changes only A to Z, so the bytes of multi-byte characters stay as they are and the length is
// the same as the input's.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Unknown or blank levels become DEBUG, and FATAL is written as ERROR.
std::string_view normalized_level(std::string_view level) {
  const std::string upper = to_upper(trim(level));
  if (upper == "WARN" || upper == "WARNING") return "WARN";
  if (upper == "INFO") return "INFO";
  if (upper == "ERROR" || upper == "FATAL") return "ERROR";
  return "DEBUG";
}

// Cuts the log back to its last bytes when it has grown past the bound, truncating and rewriting
// the file in place: other names of the file see the cut log.
Status cut_oversized_log(const fs::path& log) {
  struct stat info{};
  // A log that cannot be examined, such as one not yet created, counts as nothing to cut; the
  // append then creates it. Exactly 1,000,000 bytes is still within the bound.
  if (::stat(log.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) <= kObservabilityLogMaxBytes) {
    return {};
  }
  auto bytes = read_whole_file(log, "failed to read oversized observability log: ",
                               "failed to buffer oversized observability log: ");
  if (!bytes) {
    // Saved at once, since building the message could change errno.
    const int error_number = errno;
    return fail(bytes.error() + system_error_text(error_number));
  }
  // The cut counts bytes, not lines: a log of 1,000,200 bytes loses its first 400,200, and what is
  // kept may begin in the middle of a line.
  const std::size_t keep = std::min(bytes->size(), kObservabilityLogKeptBytes);
  const int fd = ::open(log.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("failed to trim observability log: " + system_error_text(errno));
  const char* at = reinterpret_cast<const char*>(bytes->data()) + (bytes->size() - keep);
  std::size_t left = keep;
  int error_number = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it.
      error_number = n < 0 ? errno : EIO;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error_number != 0) return fail("failed to trim observability log: " + system_error_text(error_number));
  return {};
}

}  // namespace

std::int64_t now_unix_millis_signed() {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(now_unix_millis(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

Result<fs::path> resolve_observability_dir(App& app) {
  auto data = app.data_dir();
  if (!data) return fail("failed to resolve app data directory: " + data.error());
  fs::path dir = *data / kObservabilityDirName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("failed to create observability directory: " + ec.message());
  return dir;
}

// The lock is held from resolving the folder to the last write, which keeps the size check, the
// cut and the append together. A failed cut ends the call, and the line is not written. Callers
// must not already hold the lock.
Status append_observability_log(App& app, std::string_view level, std::string_view message) {
  auto held = debug_log_lock().lock();
  if (!held) return fail("observability log lock poisoned");
  auto dir = resolve_observability_dir(app);
  if (!dir) return dir.failure();
  const fs::path log = *dir / kObservabilityLogFileName;
  if (auto cut = cut_oversized_log(log); !cut) return cut;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail("failed to open observability log: " + system_error_text(errno));
  // The line is built whole and handed over in one write. Sanitising splits the message at
  // whitespace and joins it with single spaces, so a line break in it does not start a second log
  // line.
  std::string line = std::to_string(now_unix_millis_signed());
  line.push_back(' ');
  line.append(normalized_level(level));
  line.push_back(' ');
  line.append(sanitize_log_text(message));
  line.push_back('\n');
  const ssize_t n = ::write(fd, line.data(), line.size());
  // Taken before close, which may overwrite errno. A short write has no errno of its own and is
  // reported as EIO.
  const int error_number = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) {
    return fail("failed to append observability log: " + system_error_text(n < 0 ? error_number : EIO));
  }
  return {};
}

// The first rule that matches replaces the whole word, so the order decides the marker:
// coordinates, then paths, then file names. A word that matches none only loses its control
// characters.
std::string redact_log_word(std::string_view raw, std::string_view home) {
  const std::string_view word = trim(raw);
  const std::string lower = ascii_lower(word);
  for (std::string_view key : {"lat", "lon", "latitude", "longitude"}) {
    // The "=" must follow the key directly, so "latitude=47.3" fails on "lat" and matches the
    // longer key later. "LAT=47.3" becomes "lat=[coord]", with the key in lower case.
    if (lower.size() > key.size() && lower.compare(0, key.size(), key) == 0 && lower[key.size()] == '=') {
      return std::string(key) + "=[coord]";
    }
  }
  // The empty test matters: an empty home would be found in every word and turn them all into
  // "[path]".
  if (!home.empty() && word.find(home) != std::string_view::npos) return "[path]";
  if (word.find_first_of("/\\") != std::string_view::npos) return "[path]";
  for (std::string_view extension : kRedactedFileExtensions) {
    if (lower.ends_with(extension)) return "[file]";
    // Also catches a quoted name followed by punctuation, where the word does not end in the
    // extension, as in "ride.gpx" with a closing quote and a comma.
    for (std::string_view quote : {"\"", "'"}) {
      if (lower.find(std::string(extension) + std::string(quote)) != std::string::npos) return "[file]";
    }
  }
  // Control characters: U+0000..U+001F, U+007F, and U+0080..U+009F (C2 80..C2 9F in UTF-8).
  std::string kept;
  kept.reserve(word.size());
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < word.size() && static_cast<unsigned char>(word[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(word[i + 1]) <= 0x9F) {
      // Skips the second byte too, so that no stray continuation byte is left behind.
      ++i;
      continue;
    }
    kept.push_back(word[i]);
  }
  return kept;
}

std::string sanitize_log_text(std::string_view text) {
  const char* home_env = std::getenv("HOME");
  std::string_view home = home_env != nullptr ? std::string_view(home_env) : std::string_view();
  // An unset or invalid home only switches off the home test; words with a slash or backslash are
  // still replaced.
  if (!validate_utf8(home)) home = {};
  std::string joined;
  const std::vector<std::string_view> words = split_whitespace(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(redact_log_word(words[i], home));
  }
  // The first 700 scalar values: count the bytes that begin a character.
  std::size_t chars = 0;
  std::size_t end = 0;
  for (; end < joined.size(); ++end) {
    // Continuation bytes have the form 10xxxxxx and are not counted. The loop stops at the first
    // byte of character 701, so character 700 is kept whole: 700 two-byte characters give 1400
    // bytes.
    if ((static_cast<unsigned char>(joined[end]) & 0xC0) != 0x80) {
      if (chars == kMaxSanitizedChars) break;
      ++chars;
    }
  }
  // The cut can fall just after a joining space, hence the final trim.
  return std::string(trim(std::string_view(joined).substr(0, end)));
}

std::string platform_identifier() { return trimmed_or(kBuildPlatform, "desktop"); }

// The version and revision are joined by "+", as in "1.0.37+10ac9fd"; a blank revision would give
// "1.0.37+dev".
std::string release_identifier() {
  return std::string(kReleasePrefix) + std::string(kReleaseVersion) + "+" + trimmed_or(kBuildRevision, "dev");
}

std::string release_channel() { return trimmed_or(kBuildChannel, "development"); }

}  // namespace bw::app
