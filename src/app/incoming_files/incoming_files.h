// Files handed over by the operating system (launch arguments, second launches), kept as numbered
// batches until the page acknowledges them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/guarded.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

class App;
class CommandTable;

inline constexpr std::string_view kIncomingLogsEvent = "bw:incoming-logs";
// The largest byte range one read of a handed-over file returns (8 MiB).
inline constexpr std::uint64_t kMaxIncomingRangeBytes = 8'388'608;

struct IncomingLogFile {
  std::string token;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  static const json::RecordSpec& json_record();
};

struct IncomingLogBatch {
  std::string id;
  std::vector<IncomingLogFile> files;
  // Index for index with files; never sent to the page.
  std::vector<std::filesystem::path> paths;
  // The page's form: id and files only.
  static const json::RecordSpec& json_record();
};

struct IncomingFiles {
  std::atomic<std::uint64_t> next_batch{0};
  Guarded<std::vector<IncomingLogBatch>> pending;  // oldest first
};

// One launch argument as a path, or nothing when it is dropped. Without a working directory
// (it could not be read) only absolute paths and file URLs are kept.
std::optional<std::filesystem::path> parse_launch_argument(std::string_view argument,
                                                           const std::optional<std::filesystem::path>& cwd);

// Checks, de-duplicates and stores the paths as one new batch, emits the event and focuses "main".
void publish_incoming_batch(App& app, const std::vector<std::filesystem::path>& paths);

// Every argument after the first, then publish, then focus "main" in every case.
void accept_incoming_arguments(App& app, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& cwd);
// The same for the arguments and working directory of a second launch.
void accept_second_instance(App& app, const std::vector<std::string>& arguments, const std::string& cwd);

// The pending batches as JSON text, oldest first.
Result<std::string> incoming_log_batches(IncomingFiles& files);
Status acknowledge_incoming_logs(IncomingFiles& files, std::string_view id);

std::optional<std::filesystem::path> find_incoming_file(const IncomingLogBatch& batch, std::string_view token);
// Exactly the bytes [start, end) of the file (end >= start checked by the caller).
Result<std::vector<std::uint8_t>> read_shared_file_range(const std::filesystem::path& path, std::uint64_t start,
                                                         std::uint64_t end);

void register_incoming_file_commands(CommandTable& table);

}  // namespace bw::app
