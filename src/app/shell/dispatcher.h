// The dispatcher and the command thread that every transport hands its calls to.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/shell/app.h"
#include "app/shell/call.h"
#include "app/shell/command_table.h"
#include "app/shell/reply.h"

namespace bw::app {

// Takes exactly one reply; may be called from any thread.
using Responder = std::function<void(Reply)>;

// Hands the call to its handler: sync and inline handlers reply before this returns, an async
// handler runs as one task on the async pool. Returns false, replying nothing, for a name that
// is not a registered command.
bool invoke_dispatcher(const CommandTable& table, App& app, CommandCall call, const Responder& respond);

// Runs the dispatcher on one command thread, one call at a time, in arrival order.
class Shell {
 public:
  Shell(App& app, const CommandTable& table);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Queues the call; an unknown name is answered with the not-found rejection.
  void submit(CommandCall call, Responder respond);
  // Submits and waits for the reply (also of an async command).
  Reply call(CommandCall call);

  App& app() { return app_; }
  // Finishes the queued calls and joins the command thread.
  void shutdown();

 private:
  void run();

  App& app_;
  const CommandTable& table_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<CommandCall, Responder>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace bw::app
