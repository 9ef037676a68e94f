// The shared room of request bodies.
#include "app/front/request_body_budget.h"

#include "brightwake/foundation/large_buffers.h"

namespace bw::app {

bool RequestBodyBudget::take(std::size_t bytes, std::chrono::milliseconds wait, bool (*abandoned)()) {
  std::unique_lock lock(mutex_);
  if (bytes > capacity_) return false;
  const auto given_up = [&] { return closed_ || (abandoned != nullptr && abandoned()); };
  const bool room = freed_.wait_for(lock, wait, [&] { return given_up() || bytes <= capacity_ - in_use_; });
  if (!room || given_up()) return false;
  in_use_ += bytes;
  return true;
}

void RequestBodyBudget::give_back(std::size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  freed_.notify_all();
}

void RequestBodyBudget::wake() {
  // Under the lock, so a waiter between its check and its sleep does not miss it.
  { std::lock_guard lock(mutex_); }
  freed_.notify_all();
}

void RequestBodyBudget::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

BodyRoom::~BodyRoom() {
  budget_.give_back(held_);
  if (held_ >= kLargeBufferBytes) give_back_free_heap();
}

std::size_t RequestBodyBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace bw::app
