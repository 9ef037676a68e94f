// The bytes of request bodies the front door holds in memory at once, across all its connections:
// a body takes its room before it is read and gives it back when it is let go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace bw::app {

class RequestBodyBudget {
 public:
  explicit RequestBodyBudget(std::size_t capacity) : capacity_(capacity) {}

  // Takes `bytes` of room, waiting up to `wait` for other bodies to give theirs back; false when
  // the room did not come in time, can never come, the budget is closed or, woken, the waiter is
  // `abandoned`.
  bool take(std::size_t bytes, std::chrono::milliseconds wait, bool (*abandoned)() = nullptr);
  void give_back(std::size_t bytes);
  // Wakes every waiter, to see whether it is abandoned.
  void wake();
  // Wakes every waiter with a refusal and refuses from now on (the door is stopping).
  void close();
  std::size_t in_use() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t in_use_ = 0;
  bool closed_ = false;
};

// The room of one body, given back whole when it goes, after the body itself. A large body's free
// pages then go back to the system too, so a door that served one does not hold them while it idles.
class BodyRoom {
 public:
  explicit BodyRoom(RequestBodyBudget& budget) : budget_(budget) {}
  ~BodyRoom();
  BodyRoom(const BodyRoom&) = delete;
  BodyRoom& operator=(const BodyRoom&) = delete;

  bool grow(std::size_t bytes, std::chrono::milliseconds wait, bool (*abandoned)() = nullptr) {
    if (!budget_.take(bytes, wait, abandoned)) return false;
    held_ += bytes;
    return true;
  }

 private:
  RequestBodyBudget& budget_;
  std::size_t held_ = 0;
};

}  // namespace bw::app
