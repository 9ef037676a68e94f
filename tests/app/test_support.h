// Small fixtures of the application tests: a private temporary folder and files in it, child
// processes and raw loopback connections.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::app::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bw-app-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// An environment variable set for the life of the object, then put back as it was, so no later
// test of the same process reads or writes a folder that an earlier test has removed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

// Read in one piece (real exports run to megabytes); empty when the file cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::string text;
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return text;
  text.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(text.data(), size);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A file's bytes as a command argument in the form the command surface reads them (packed), so
// the real-data sweeps do not build a Value per byte.
inline json::Value packed_byte_argument(std::string_view text) {
  return json::Value(json::PackedBytes{std::vector<std::uint8_t>(text.begin(), text.end())});
}

}  // namespace bw::app::testing

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

extern char** environ;

namespace bw::app::testing {

// A child process of the executable with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) ADD_FAILURE() << "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) ADD_FAILURE() << "spawn failed";
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
    if (stdin_ >= 0) close(stdin_);
    close(stdout_);
  }

  void write_stdin(const std::string& text) {
    if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "write";
  }
  void close_stdin() {
    close(stdin_);
    stdin_ = -1;
  }
  // One line of standard output without its line feed; false at the end of the output, or when
  // `timeout_ms` (when not negative) passes with nothing more to read.
  bool read_line(std::string& line, int timeout_ms = -1) {
    for (std::size_t scanned = 0;;) {
      if (const std::size_t end = pending_.find('\n', scanned); end != std::string::npos) {
        line.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      scanned = pending_.size();
      if (timeout_ms >= 0) {
        pollfd ready{stdout_, POLLIN, 0};
        if (::poll(&ready, 1, timeout_ms) <= 0) return false;
      }
      char buf[65536];
      const ssize_t n = ::read(stdout_, buf, sizeof(buf));
      if (n <= 0) break;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    line = std::move(pending_);
    pending_.clear();
    return !line.empty();
  }
  std::string read_all() {
    std::string all = std::move(pending_);
    pending_.clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(stdout_, buf, sizeof(buf))) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  pid_t pid() const { return pid_; }
  // Exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;  // read past the last line handed out
};

// A raw loopback connection to an HTTP server, for clients that httplib's client cannot play.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect";
    }
    const timeval wait{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the door no longer takes what is sent.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Whether the other end has closed the connection (nothing more will arrive).
  bool closed() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Whether the door has sent something or closed the connection.
  bool answered_or_closed() {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Whether the door sends something or closes the connection within `wait`.
  bool answered_within(std::chrono::milliseconds wait) {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
  }
  // What arrives until the door closes or the receive timeout passes.
  std::string receive_to_end() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }
  // What arrives until `wanted` is in it, the door closes or the receive timeout passes.
  std::string receive_until(std::string_view wanted) {
    std::string out;
    char buffer[4096];
    while (out.find(wanted) == std::string::npos) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
};

struct Run {
  int status;
  std::string out;
};

inline Run run_executable(std::vector<std::string> arguments, const std::string& input = {}) {
  arguments.insert(arguments.begin(), BW_EXECUTABLE);
  Child child(arguments);
  child.write_stdin(input);
  child.close_stdin();
  std::string out = child.read_all();
  return {child.wait(), out};
}

// One request line of `brightwake batch` and what its answer must hold: whether it succeeds and
// texts found in the answer's JSON text (or in the error line).
struct BatchStep {
  std::string command;
  json::Value args;
  bool ok;
  std::vector<std::string> contains;
};

// Runs the steps in one batch process and checks each answer in turn; returns the answers' texts.
inline std::vector<std::string> run_batch_steps(const std::vector<BatchStep>& steps) {
  std::string input;
  for (const BatchStep& step : steps) {
    input += json::to_compact(json::make_object({{"command", step.command}, {"args", step.args}})) + "\n";
  }
  const Run run = run_executable({"batch"}, input);
  EXPECT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  std::vector<std::string> answers;
  for (const BatchStep& step : steps) {
    SCOPED_TRACE(step.command);
    std::string line;
    if (!std::getline(lines, line)) {
      ADD_FAILURE() << "no answer";
      break;
    }
    auto reply = json::parse(line);
    if (!reply.ok() || reply->find("ok") == nullptr) {
      ADD_FAILURE() << line;
      break;
    }
    EXPECT_EQ(*reply->find("ok"), json::Value(step.ok)) << line;
    // A session answer is JSON text carried as a string; an error is the error object itself.
    const json::Value* value = reply->find("value");
    const std::string text = step.ok && value != nullptr && value->is_string() ? value->as_string() : line;
    for (const std::string& part : step.contains) EXPECT_NE(text.find(part), std::string::npos) << text;
    answers.push_back(text);
  }
  return answers;
}

}  // namespace bw::app::testing
