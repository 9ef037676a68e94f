// Reply forms and the shell's rejection texts.
#include "app/shell/reply.h"

#include <memory>

#include "brightwake/json/writer.h"

namespace bw::app {

Reply Reply::json_text(std::string text) { return Reply(Form::json, std::move(text), {}); }

Reply Reply::json(const json::Value& value) { return json_text(json::to_compact(value)); }

Reply Reply::json_string(std::string text) {
  // Copies of the writer share this one string, so copying the reply does not copy the text.
  auto kept = std::make_shared<const std::string>(std::move(text));
  return json_writer([kept](json::TextSink& sink, Executor&) { json::write_string(*kept, sink); });
}

Reply Reply::json_writer(Writer write) {
  // A set write_ marks text that is not formed yet; text_ stays empty until formed_text() runs the
  // writer.
  Reply reply(Form::json, {}, {});
  reply.write_ = std::move(write);
  return reply;
}

namespace {

// Adapts a string to the sink interface by appending each piece; the string must outlive the sink.
struct StringSink : json::TextSink {
  std::string& out;
  explicit StringSink(std::string& o) : out(o) {}
  void write(std::string_view piece) override { out.append(piece); }
};

}  // namespace

const std::string& Reply::formed_text(Executor& executor) const {
  // Runs the writer once: clearing write_ makes later calls return the kept text and lets go of
  // whatever the writer held. This changes mutable members without a lock, so threads sharing a
  // reply must not race on the first use.
  if (write_) {
    StringSink sink(text_);
    write_(sink, executor);
    write_ = nullptr;
  }
  return text_;
}

const std::string& Reply::text() const { return formed_text(sequential_executor()); }

std::string Reply::take_text(Executor& executor) {
  formed_text(executor);
  // Leaves text_ moved from with no writer to form it again, so take the text last.
  return std::move(text_);
}

void Reply::write_json(json::TextSink& sink, Executor& executor) const {
  // Streams without filling text_ and keeps write_, so a second call runs the writer again.
  if (write_) write_(sink, executor);
  else sink.write(text_);
}

Reply Reply::bytes(std::vector<std::uint8_t> data) { return Reply(Form::bytes, {}, std::move(data)); }

Reply Reply::bytes(std::shared_ptr<const std::vector<std::uint8_t>> data) {
  Reply reply(Form::bytes, {}, {});
  // data() prefers this pointer; if it is null, data() falls back to the empty data_.
  reply.shared_data_ = std::move(data);
  return reply;
}

Reply Reply::error_contract(std::string object_text) {
  return Reply(Form::error_contract, std::move(object_text), {});
}

Reply Reply::error_contract_writer(Writer write) {
  Reply reply(Form::error_contract, {}, {});
  reply.write_ = std::move(write);
  return reply;
}

Reply Reply::error(std::string message) { return Reply(Form::error_text, std::move(message), {}); }

std::string Reply::error_json() const {
  // A contract is already JSON and goes out as it is. A plain message has to be quoted and
  // escaped: bad "x" becomes "bad \"x\"".
  if (form_ == Form::error_contract) return text();
  std::string out;
  json::write_string(text_, out);
  return out;
}

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string invalid_args_message(std::string_view command, std::string_view argument, std::string_view reason) {
  // With argument path, command open and reason r the text is: invalid args `path` for command
  // `open`: r.
  std::string out = "invalid args `";
  out.append(argument).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view argument) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(argument);
  return out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view argument) {
  std::string out = "command ";
  out.append(command).append(" expected a value for key ").append(argument);
  out.append(" but the IPC call used a bytes payload");
  return out;
}

}  // namespace bw::app
