// Launch arguments to checked paths, numbered batches, their JSON form and range reads.
#include "app/incoming_files/incoming_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/shell/app.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

// Turns launch arguments into canonical paths of regular files and keeps them as pending batches.
// Arguments pass through parse_launch_argument to publish_incoming_batch, which filters them,
// stores a batch under the lock and then tells the page. From there the batches are listed as
// JSON, looked up by token and finally removed by an acknowledgement. Files and paths of a batch
// run in parallel by index, and the path stays on this side while the page works with tokens.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape is decoded only when two hex digits follow; otherwise the percent sign is kept as
// text. "a%20b" gives "a b", while "100%" and "%zz" come back unchanged. The result is raw bytes
// and may not be valid UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// URL parsing knows "." and ".." also with their dots percent-encoded.
bool is_dot_segment(std::string_view segment) {
  return segment == "." || to_lower(segment) == "%2e";
}

bool is_double_dot_segment(std::string_view segment) {
  const std::string lower = to_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The local path of a "file:" URL as URL parsing gives it: "\" is a separator, the host is
// compared without letter case (empty or "localhost"), "." and ".." segments are resolved and only
// then are percent escapes decoded.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  // Drops the five characters of "file:", which the caller has already matched.
  std::string rest(url.substr(5));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // Query and fragment are cut while the text is still encoded, so a file name containing "?" or
  // "#" must arrive with it as %3F or %23.
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);
  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string host = to_lower(percent_decode(std::string_view(rest).substr(2, slash - 2)));
    if (!host.empty() && host != "localhost") return std::nullopt;  // a remote server's file
    if (slash == std::string::npos) return std::nullopt;
    rest.erase(0, slash);
  }
  // "file:name" has no slashes; URL parsing roots its path.
  std::string_view segments(rest);
  if (segments.starts_with('/')) segments.remove_prefix(1);
  // The kept segments are views into rest, so rest must not change from here on. "/a/./b/../c%20d"
  // keeps "a", skips ".", adds and removes "b", then keeps "c%20d", which gives "/a/c d".
  std::vector<std::string_view> kept;
  while (true) {
    const std::size_t cut = segments.find('/');
    const std::string_view segment = segments.substr(0, cut);
    const bool last = cut == std::string_view::npos;
    if (is_double_dot_segment(segment)) {
      if (!kept.empty()) kept.pop_back();
      // A dot segment at the end names a folder, so an empty segment keeps the trailing slash:
      // "/a/b/.." becomes "/a/".
      if (last) kept.emplace_back();
    } else if (is_dot_segment(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    segments.remove_prefix(cut + 1);
  }
  std::string path;
  path.reserve(rest.size() + 1);
  for (const std::string_view segment : kept) path.append("/").append(percent_decode(segment));
  if (path.empty()) path = "/";
  // A decoded %00 would end the path early in system calls that take C strings, and so name a
  // different file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(path);
}

// Whole milliseconds since the epoch: 12 s and 345,678,901 ns give 12,345. Times before 1970
// become 0, since a negative value would wrap in the unsigned result.
std::uint64_t modified_ms(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

std::string batch_id_text(std::uint64_t number) { return std::to_string(number); }

}  // namespace

const json::RecordSpec& IncomingLogFile::json_record() {
  using json::field;
  // Built on the first call and shared afterwards. The quoted names are the JSON keys, which need
  // not match the members, as lastModified shows.
  static const json::RecordSpec record_spec("IncomingLogFile", {
      field("token", &IncomingLogFile::token),
      field("name", &IncomingLogFile::name),
      field("size", &IncomingLogFile::size),
      field("lastModified", &IncomingLogFile::last_modified),
  });
  return record_spec;
}

const json::RecordSpec& IncomingLogBatch::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("IncomingLogBatch", {
      field("id", &IncomingLogBatch::id),
      field("files", &IncomingLogBatch::files),
  });
  return record_spec;
}

std::optional<std::filesystem::path> parse_launch_argument(std::string_view argument,
                                                           const std::optional<std::filesystem::path>& cwd) {
  if (argument.starts_with('-')) return std::nullopt;
  if (argument.size() >= 5 && argument.starts_with("file:")) return file_url_to_path(argument);
  if (argument.find("://") != std::string_view::npos) return std::nullopt;
  std::filesystem::path path(argument);
  if (path.is_absolute()) return path;
  if (!cwd) return std::nullopt;
  return *cwd / path;
}

void publish_incoming_batch(App& app, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& path : paths) {
    std::error_code ec;
    // Canonical paths have links and dots resolved, so two spellings of one file compare equal
    // below. A path that does not exist fails here and is skipped, as are folders.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(canonical, ec) || ec) continue;
    candidates.push_back(std::move(canonical));
  }
  if (candidates.empty()) return;
  IncomingFiles* files = app.state<IncomingFiles>();
  if (files == nullptr) return;
  {
    // Checking for duplicates and adding the batch happen under one lock, so two launches at once
    // cannot both queue the same file.
    auto pending = files->pending.lock();
    if (!pending) return;
    std::vector<std::filesystem::path> accepted;
    for (auto& path : candidates) {
      const auto same = [&](const std::filesystem::path& p) { return p == path; };
      if (std::any_of(accepted.begin(), accepted.end(), same)) continue;
      // A file waiting in an earlier batch is not offered again until that batch is acknowledged.
      const bool already = std::any_of((*pending)->begin(), (*pending)->end(), [&](const IncomingLogBatch& b) {
        return std::any_of(b.paths.begin(), b.paths.end(), same);
      });
      if (!already) accepted.push_back(std::move(path));
    }
    if (accepted.empty()) return;
    IncomingLogBatch batch;
    // Reached only with at least one accepted file, so a launch with nothing new uses up no
    // number. The first batch is "0" and its files get the tokens "0:0", "0:1" and so on.
    batch.id = batch_id_text(files->next_batch.fetch_add(1));
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      IncomingLogFile file;
      file.token = batch.id + ":" + std::to_string(i);
      // A Linux file name can hold any bytes, but the JSON needs valid text. This name is for
      // display; the exact path stays in batch.paths.
      file.name = decode_utf8_lossy(accepted[i].filename().native());
      struct stat info {};
      // If the file vanished since the check above, it stays in the batch with size and time 0.
      if (::stat(accepted[i].c_str(), &info) == 0) {
        file.size = static_cast<std::uint64_t>(info.st_size);
        file.last_modified = modified_ms(info);
      }
      batch.files.push_back(std::move(file));
    }
    batch.paths = std::move(accepted);
    (*pending)->push_back(std::move(batch));
  }
  // Sent after the lock is released, so a page that answers by listing the batches does not have
  // to wait. The event carries no data.
  app.emit_all(kIncomingLogsEvent, json::Value());
  app.focus_main_window();
}

void accept_incoming_arguments(App& app, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& cwd) {
  std::vector<std::filesystem::path> paths;
  // Element 0 is skipped because it is the program's own name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (auto path = parse_launch_argument(arguments[i], cwd)) paths.push_back(std::move(*path));
  }
  publish_incoming_batch(app, paths);
  app.focus_main_window();
}

void accept_second_instance(App& app, const std::vector<std::string>& arguments, const std::string& cwd) {
  std::optional<std::filesystem::path> dir;
  // An empty text means the directory is unknown. Relative arguments are then dropped instead of
  // being resolved against this process's own folder.
  if (!cwd.empty()) dir = std::filesystem::path(cwd);
  accept_incoming_arguments(app, arguments, dir);
}

Result<std::string> incoming_log_batches(IncomingFiles& files) {
  auto pending = files.pending.lock();
  if (!pending) return fail("File handoff unavailable");
  return json::write_contract_compact(**pending);
}

Status acknowledge_incoming_logs(IncomingFiles& files, std::string_view id) {
  auto pending = files.pending.lock();
  if (!pending) return fail("File handoff unavailable");
  // An unknown id removes nothing and still succeeds, so a repeated acknowledgement does no harm.
  // Once the batch is gone its tokens stop resolving and its files may be published again.
  std::erase_if(**pending, [&](const IncomingLogBatch& b) { return b.id == id; });
  return {};
}

std::optional<std::filesystem::path> find_incoming_file(const IncomingLogBatch& batch, std::string_view token) {
  for (std::size_t i = 0; i < batch.files.size() && i < batch.paths.size(); ++i) {
    if (batch.files[i].token == token) return batch.paths[i];
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_shared_file_range(const std::filesystem::path& path, std::uint64_t start,
                                                         std::uint64_t end) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("The shared file could not be read. Save it locally and try again.");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Checks the open descriptor, not the path, so type and size belong to the very file that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return fail("Shared file unavailable");
  // A folder opens for reading on Linux but is no file to share.
  if (!S_ISREG(info.st_mode)) return fail("The shared file could not be read. Save it locally and try again.");
  // A file that has grown is accepted; one now too short is refused. With 10 bytes, [8, 10) gives
  // two bytes and an end of 11 fails.
  if (static_cast<std::uint64_t>(info.st_size) < end) return fail("The shared file changed. Share it again.");
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) return fail("Shared file unavailable");
  std::vector<std::uint8_t> bytes(end - start);
  std::size_t filled = 0;
  // A read may give fewer bytes than asked, so it goes on from filled. A signal only repeats the
  // call, while 0 means the file was shortened during the read. An empty range skips the loop and
  // returns no bytes.
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("Shared file read interrupted");
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace bw::app
