// The dispatcher: exact names, the index, argument rejections, kinds of handler and abnormal ends.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/lib/startup.h"
#include "app/shell/args.h"
#include "app/shell/guarded.h"
#include "brightwake/json/reader.h"

namespace bw::app {
namespace {

// Drives command dispatch from name to reply: the lookup in the index, the reading of arguments,
// the thread a handler runs on, and what a handler's exception becomes. Tests of the shipped
// behaviour start the whole runtime through this helper, while those that need a handler of their
// own fill an empty CommandTable and, where calls are made, give it to a Shell with a bare App.
// The index decides how a command runs even when the test supplies its handler, so the probes are
// registered under real command names. The Guarded tests stand apart and use no shell.
std::unique_ptr<Runtime> runtime() {
  auto made = make_runtime();
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

TEST(CommandIndex, holds_one_hundred_distinct_names_and_every_handler_is_indexed) {
  const auto index = command_index();
  ASSERT_EQ(index.size(), 100u);
  std::set<std::string_view> names;
  for (const auto& entry : index) names.insert(entry.name);
  EXPECT_EQ(names.size(), 100u);
  // Addresses are compared, not names: the lookup must return this very element, so a lookup that
  // landed on another entry of equal name would fail.
  for (const auto& entry : index) EXPECT_EQ(find_index_entry(entry.name), &entry);

  const CommandTable table = make_command_table();
  EXPECT_TRUE(table.registration_errors().empty());
  // The check runs one way: a registered name must be indexed, but an indexed name without a
  // handler does not fail here.
  for (const auto& name : table.registered_names()) EXPECT_NE(find_index_entry(name), nullptr) << name;
}

// Every name of the list is found (so the list is in byte order and spelt as indexed), and only those.
TEST(CommandIndex, fourteen_commands_take_no_arguments) {
  std::vector<std::string_view> without;
  for (const auto& entry : command_index()) {
    // The walk goes over the index, so a misspelt name in the no-argument list matches no entry
    // and the count falls to 13.
    if (takes_no_arguments(entry.name)) without.push_back(entry.name);
  }
  EXPECT_EQ(without.size(), 14u);
  EXPECT_TRUE(takes_no_arguments("core_session_info"));
  EXPECT_TRUE(takes_no_arguments("open_live_window"));
  EXPECT_FALSE(takes_no_arguments("read_incoming_log"));
  EXPECT_FALSE(takes_no_arguments("core_session_info "));
}

TEST(CommandTable, refuses_names_outside_the_index_and_second_registrations) {
  CommandTable table;
  const auto handler = [](App&, const CommandCall&) { return Reply::json_text("1"); };
  table.add("core_session_info", handler);
  // The repeat is one error and the unknown name below is the other. Both are collected rather
  // than thrown, and the first registration stays as the only name.
  table.add("core_session_info", handler);
  table.add("no_such_command", handler);
  EXPECT_EQ(table.registration_errors().size(), 2u);
  EXPECT_EQ(table.registered_names(), std::vector<std::string>{"core_session_info"});
}

TEST(Dispatcher, rejects_names_that_are_not_commands) {
  auto rt = runtime();
  // Case and trailing space matter.
  for (std::string name : {"no_such_command", "Incoming_log_batches", "incoming_log_batches ", ""}) {
    const Reply reply = rt->shell.call(make_call(name));
    EXPECT_EQ(reply.form(), Reply::Form::error_text) << name;
    // The name is put into the text exactly as it was sent, so the empty one gives "Command", two
    // spaces and "not found".
    EXPECT_EQ(reply.text(), "Command " + name + " not found");
  }
}

TEST(Dispatcher, rejects_bad_arguments_with_the_shell_texts) {
  auto rt = runtime();
  struct Case {
    CommandCall call;
    std::string message;
  };
  // The two number cases differ in kind: -1 is an integer outside u64 and so an invalid value,
  // while 1.5 is no integer at all and so an invalid type. A missing key, a null and a raw body
  // each have their own text too.
  const Case cases[] = {
      {make_call("acknowledge_incoming_logs"),
       "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs missing "
       "required key id"},
      {make_call("acknowledge_incoming_logs", json::make_object({{"id", nullptr}})),
       "invalid args `id` for command `acknowledge_incoming_logs`: invalid type: null, expected a string"},
      {make_call("acknowledge_incoming_logs", json::make_object({{"id", 5}})),
       "invalid args `id` for command `acknowledge_incoming_logs`: invalid type: integer `5`, expected a string"},
      {make_body_call("acknowledge_incoming_logs", {1, 2, 3}),
       "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs expected a "
       "value for key id but the IPC call used a bytes payload"},
      {make_call("read_incoming_log", json::make_object({{"token", "0:0"}, {"start", -1}, {"end", 3}})),
       "invalid args `start` for command `read_incoming_log`: invalid value: integer `-1`, expected u64"},
      {make_call("read_incoming_log", json::make_object({{"token", "0:0"}, {"start", 0}, {"end", 1.5}})),
       "invalid args `end` for command `read_incoming_log`: invalid type: floating point `1.5`, expected u64"},
      {make_call("read_incoming_log", json::make_object({{"token", "0:0"}, {"end", 1}})),
       "invalid args `start` for command `read_incoming_log`: command read_incoming_log missing required key start"},
  };
  for (const Case& c : cases) {
    const Reply reply = rt->shell.call(c.call);
    EXPECT_EQ(reply.form(), Reply::Form::error_text);
    EXPECT_EQ(reply.text(), c.message);
  }
}

TEST(Args, take_reads_and_refuses_as_read_does_and_hands_a_packed_byte_list_over) {
  // Each argument text read as a byte list by `read` from a call and by `take` from an owned copy of it.
  const char* const texts[] = {R"({"b":[1,2,255]})", R"({"b":[]})",       R"({})",          R"({"b":null})",
                               R"({"b":[1,256]})",   R"({"b":[1,{}]})",   R"({"b":"x"})",   R"({"b":{"k":1}})",
                               R"({"b":[-1]})",      R"([1])"};
  for (const char* text : texts) {
    auto parsed = json::parse_arguments(text);
    // All ten texts must parse, even [1] and the list holding 256: the refusals compared below
    // come from reading "b", not from the parser.
    ASSERT_TRUE(parsed.ok()) << text;
    const CommandCall call = make_call("import_log", *parsed);
    // The copy is made before anything is taken, because take may move the value out of its call.
    CommandCall owned = call;
    const auto read = Args(call).read<std::vector<std::uint8_t>>("b");
    const auto taken = Args(owned).take<std::vector<std::uint8_t>>("b");
    // Success is compared first, and fatally, since the branches below dereference both results or
    // ask both for their errors.
    ASSERT_EQ(taken.ok(), read.ok()) << text;
    if (read.ok()) {
      EXPECT_EQ(*taken, *read) << text;
    } else {
      EXPECT_EQ(taken.error(), read.error()) << text;
    }
  }
  // Taken, a packed byte list becomes the result's buffer as it is; read, it is copied.
  auto parsed = json::parse_arguments(R"({"b":[7,8,9]})");
  ASSERT_TRUE(parsed.ok());
  CommandCall owned = make_call("import_log", std::move(*parsed));
  // The address is noted while the call still owns the list; after take it could no longer be
  // asked for here.
  const std::uint8_t* buffer = owned.args.find("b")->packed_bytes()->data();
  // The const view selects the reading form and leaves the list in place. It has to come before
  // take, which carries the buffer off.
  const auto read = Args(std::as_const(owned)).read<std::vector<std::uint8_t>>("b");
  const auto taken = Args(owned).take<std::vector<std::uint8_t>>("b");
  ASSERT_TRUE(read.ok() && taken.ok());
  EXPECT_NE(read->data(), buffer);
  EXPECT_EQ(taken->data(), buffer);
}

TEST(Dispatcher, live_window_always_refuses) {
  auto rt = runtime();
  // Repeated to show that the refusal does not depend on an earlier call.
  for (int i = 0; i < 3; ++i) {
    const Reply reply = rt->shell.call(make_call("open_live_window"));
    EXPECT_EQ(reply.form(), Reply::Form::error_text);
    EXPECT_EQ(reply.text(), "Live is disabled in the desktop app.");
    EXPECT_EQ(reply.error_json(), "\"Live is disabled in the desktop app.\"");
  }
}

TEST(Dispatcher, runs_sync_calls_on_the_command_thread_and_async_ones_in_the_pool) {
  App app(generated_context());
  CommandTable table;
  // The handlers write these without a lock. That works because each call returns with its reply
  // before the test goes on, so no two threads touch them at once.
  std::set<std::thread::id> sync_threads;
  std::thread::id async_thread;
  table.add("core_session_info", [&](App&, const CommandCall&) {  // sync in the index
    sync_threads.insert(std::this_thread::get_id());
    return Reply::json_text("1");
  });
  table.add("incoming_log_batches", [&](App&, const CommandCall&) {  // inline in the index
    sync_threads.insert(std::this_thread::get_id());
    return Reply::json_text("2");
  });
  table.add("open_live_window", [&](App&, const CommandCall&) {  // async in the index
    async_thread = std::this_thread::get_id();
    return Reply::json_text("3");
  });
  // Declared last, the shell is destroyed before the app, the table and the ids that the handlers
  // capture by reference.
  Shell shell(app, table);
  EXPECT_EQ(shell.call(make_call("core_session_info")).text(), "1");
  EXPECT_EQ(shell.call(make_call("incoming_log_batches")).text(), "2");
  EXPECT_EQ(shell.call(make_call("open_live_window")).text(), "3");
  // A sync call after the async one shows that the command thread is still the same.
  EXPECT_EQ(shell.call(make_call("core_session_info")).text(), "1");
  // Three handler runs on one thread leave one id in the set. The check is fatal because the next
  // lines dereference begin().
  ASSERT_EQ(sync_threads.size(), 1u);
  EXPECT_NE(*sync_threads.begin(), std::this_thread::get_id());
  EXPECT_NE(async_thread, *sync_threads.begin());
}

TEST(Dispatcher, turns_an_abnormal_end_into_the_reply_its_command_names) {
  App app(generated_context());
  CommandTable table;
  // The return type is spelt out because a lambda that only throws would be deduced to return
  // void.
  const auto throws = [](App&, const CommandCall&) -> Reply { throw std::runtime_error("boom"); };
  // Three ways to end: a fixed message that drops the reason, a function that builds the reply
  // from the reason, and below, no third argument, which gives the shell's own text.
  table.add("read_incoming_log", throws, abnormal_message("File handoff interrupted"));
  table.add("core_session_prepare_compass_window", throws, [](std::string_view reason) {
    return Reply::error_contract("{\"detail\":\"Compass task failed: " + std::string(reason) + "\"}");
  });
  table.add("core_session_info", throws);
  Shell shell(app, table);
  EXPECT_EQ(shell.call(make_call("read_incoming_log")).text(), "File handoff interrupted");
  // An async command's handler is a task of the runtime: its end is told by the task's number.
  const Reply contract = shell.call(make_call("core_session_prepare_compass_window"));
  EXPECT_EQ(contract.form(), Reply::Form::error_contract);
  const std::string text = contract.text();
  const std::string_view head = "{\"detail\":\"Compass task failed: task ";
  const std::string_view tail = " panicked with message \"boom\"\"}";
  // Strictly longer, so at least one character is left for the number and the subtractions below
  // cannot wrap around.
  ASSERT_GT(text.size(), head.size() + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
  // A sync handler is no task, so its reason is the bare exception text with no task number.
  EXPECT_EQ(shell.call(make_call("core_session_info")).text(), "Command core_session_info ended abnormally: boom");
  // The command thread survives the fault.
  EXPECT_EQ(shell.call(make_call("no_such_command")).text(), "Command no_such_command not found");
}

TEST(Guarded, stays_poisoned_after_a_holder_ends_abnormally) {
  Guarded<int> slot(1);
  {
    auto held = slot.lock();
    ASSERT_TRUE(held);
    **held = 2;
  }
  // Leaving the scope normally, even after a write, does not poison.
  EXPECT_FALSE(slot.poisoned());
  try {
    auto held = slot.lock();
    **held = 3;
    // The lock is still held here, so it is released by the unwinding of the exception and not by
    // a normal end of scope.
    throw std::runtime_error("fault while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot.poisoned());
  EXPECT_FALSE(slot.lock());
  // Asked again because a refused lock must not clear the poison.
  EXPECT_FALSE(slot.lock());
}

TEST(Guarded, a_fault_outside_the_hold_does_not_poison) {
  Guarded<int> slot;
  try {
    { auto held = slot.lock(); }
    // The inner braces have already released the lock, so this exception unwinds past no holder.
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot.lock());
}

}  // namespace
}  // namespace bw::app
