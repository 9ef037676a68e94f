// What a command answers: JSON text, raw bytes, or a rejection in contract or text form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"

namespace bw::app {

class Reply {
 public:
  enum class Form : std::uint8_t { json, bytes, error_contract, error_text };

  // JSON text written by the caller (records keep their declaration order this way).
  static Reply json_text(std::string text);
  static Reply json(const json::Value& value);
  // One JSON string of `text`, kept once and escaped a slice at a time as it is sent: never held
  // escaped whole beside itself.
  static Reply json_string(std::string text);
  // A record's JSON text, written when the reply is sent: a transport that takes pieces gets it a
  // piece at a time (a large reply is never held whole), any other use of text() forms it once.
  template <class T>
  static Reply json_record(T record) {
    return json_writer(record_writer(std::move(record)));
  }
  using Writer = std::function<void(json::TextSink&, Executor&)>;
  static Reply json_writer(Writer write);
  static Reply bytes(std::vector<std::uint8_t> data);
  // Bytes shared with the one who keeps them: it writes them again only once no reply holds them.
  static Reply bytes(std::shared_ptr<const std::vector<std::uint8_t>> data);
  // The command error contract, as the JSON text of its object.
  static Reply error_contract(std::string object_text);
  // The command error contract of a record, written when the reply is sent: a refusal can list
  // megabytes of diagnostics, and is never held as text beside them. Any use of text() forms it once.
  template <class T>
  static Reply serialize_command_error(T record) {
    return error_contract_writer(record_writer(std::move(record)));
  }
  static Reply error_contract_writer(Writer write);
  static Reply error(std::string message);

  Form form() const { return form_; }
  bool ok() const { return form_ == Form::json || form_ == Form::bytes; }
  // JSON text for json and error_contract; the message for error_text.
  const std::string& text() const;
  // Hands the text over (a transport sending a large reply without copying it); a text written on
  // sending is formed with its parts on `executor`.
  std::string take_text(Executor& executor = sequential_executor());
  // The JSON text of a json reply to `sink`, in pieces when it is written on sending (its parts on
  // `executor`).
  void write_json(json::TextSink& sink, Executor& executor = sequential_executor()) const;
  const std::vector<std::uint8_t>& data() const { return shared_data_ ? *shared_data_ : data_; }
  // Every rejection as JSON text: the contract object, or the message as a JSON string.
  std::string error_json() const;

 private:
  // Writes the record's JSON text when the reply is sent; the record is kept until then.
  template <class T>
  static Writer record_writer(T record) {
    auto kept = std::make_shared<const T>(std::move(record));
    return [kept](json::TextSink& sink, Executor& executor) { json::write_contract_compact(*kept, sink, executor); };
  }

  Reply(Form form, std::string text, std::vector<std::uint8_t> data)
      : form_(form), text_(std::move(text)), data_(std::move(data)) {}
  const std::string& formed_text(Executor& executor) const;

  Form form_;
  // Formed from write_ at the first use of text().
  mutable std::string text_;
  mutable Writer write_;
  std::vector<std::uint8_t> data_;
  std::shared_ptr<const std::vector<std::uint8_t>> shared_data_;
};

// The shell's own rejection texts, built in one place.
std::string command_not_found_message(std::string_view command);
std::string invalid_args_message(std::string_view command, std::string_view argument, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view argument);
std::string bytes_payload_reason(std::string_view command, std::string_view argument);

}  // namespace bw::app
