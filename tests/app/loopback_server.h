// A tiny HTTP server on 127.0.0.1 for the crash-report tests: it records each request and answers
// 200, or holds the connection open without answering. It stops by itself after a few seconds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bw::app::testing {

class LoopbackServer {
 public:
  enum class Mode { answer, hang };

  explicit LoopbackServer(Mode mode = Mode::answer) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "loopback server could not listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Each request as received: request line, headers, blank line and body.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Stops by itself even when a test forgets it or a client never finishes.
  static constexpr std::chrono::seconds kLifetime{15};

  bool expired(std::chrono::steady_clock::time_point until) const {
    return stop_.load() || std::chrono::steady_clock::now() >= until;
  }

  void serve() {
    const auto until = std::chrono::steady_clock::now() + kLifetime;
    std::vector<int> held;
    while (!expired(until)) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request = read_request(connection, until);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      if (mode_ == Mode::hang) {
        held.push_back(connection);
        continue;
      }
      static constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(connection, kAnswer.data(), kAnswer.size());
      ::close(connection);
    }
    for (int connection : held) ::close(connection);
  }

  // Reads the head and a body of Content-Length bytes, at most 1 MiB in all.
  std::string read_request(int connection, std::chrono::steady_clock::time_point until) const {
    std::string request;
    char buffer[4096];
    while (!expired(until) && request.size() < (1u << 20)) {
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t body = 0;
        const std::size_t at = request.find("Content-Length: ");
        if (at != std::string::npos && at < head_end) body = std::stoul(request.substr(at + 16));
        if (request.size() >= head_end + 4 + body) break;
      }
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  Mode mode_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace bw::app::testing
