// Command-line front ends of the command shell; serve is handed to the executable with the front door.
#include "app/front/command_line.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <sstream>

#include "app/front/base64.h"
#include "app/front/describe.h"
#include "app/front/input_lines.h"
#include "app/front/packed_json.h"
#include "app/front/surplus_elements.h"
#include "app/incoming_files/incoming_files.h"
#include "app/lib/startup.h"
#include "app/observability/reporting_switch.h"
#include "app/platform/data_dir.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/version.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {

// "cannot read PATH: " and the system's reason, taken from errno at the failed call.
std::string cannot_read(const std::string& path) {
  const int error = errno;
  return "cannot read " + path + ": " + std::strerror(error != 0 ? error : EIO);
}

// The whole file, read to its end (a pipe too); a folder is refused with the system's reason rather
// than read as a file of a nonsensical size.
Result<std::string> read_file_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(cannot_read(path));
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) errno = EISDIR;
  if (S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  bool ok = !S_ISDIR(st.st_mode);
  char piece[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(piece, static_cast<std::size_t>(n));
  }
  if (!ok) {
    const std::string reason = cannot_read(path);
    ::close(fd);
    return fail(reason);
  }
  ::close(fd);
  return text;
}

// The arguments file read in place: a regular file is mapped from the page cache (no copy, no fresh
// pages); anything else is read into a string.
class ArgumentsText {
 public:
  static Result<ArgumentsText> open(const std::string& path) {
    ArgumentsText out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        out.map_ = map;
        out.size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    if (fd >= 0) ::close(fd);
    if (out.map_ != nullptr) return out;
    auto text = read_file_text(path);
    if (!text) return text.failure();
    out.text_ = std::move(*text);
    return out;
  }
  ArgumentsText() = default;
  ArgumentsText(ArgumentsText&& other) noexcept
      : map_(std::exchange(other.map_, nullptr)), size_(other.size_), text_(std::move(other.text_)) {}
  ArgumentsText& operator=(ArgumentsText&&) = delete;
  ~ArgumentsText() {
    if (map_ != nullptr) ::munmap(map_, size_);
  }

  std::string_view text() const {
    return map_ != nullptr ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(text_);
  }

 private:
  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string text_;
};

struct InvokeOptions {
  std::string command;
  std::string args;
  std::string args_file;
  std::string body_file;
  std::string body_json;
  std::vector<std::string> headers;
  std::string out;
};

struct FileSink : json::TextSink {
  std::FILE* file;
  explicit FileSink(std::FILE* f) : file(f) {}
  void write(std::string_view piece) override { std::fwrite(piece.data(), 1, piece.size(), file); }
};

// The --out file, written through its descriptor. An existing file is written over in place and then
// cut to the reply's length: its pages are reused rather than dropped by truncation and faulted in anew.
// Every write but the last covers whole pages, so a page of the old file is never read back to be
// partly overwritten.
class OutFileSink : public json::TextSink {
 public:
  explicit OutFileSink(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) {
    ok_ = fd_ >= 0;
  }
  ~OutFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  OutFileSink(const OutFileSink&) = delete;
  OutFileSink& operator=(const OutFileSink&) = delete;

  void write(std::string_view piece) override {
    const std::size_t whole = (carried_ + piece.size()) / kPage * kPage;
    if (whole == 0) {
      piece.copy(carry_ + carried_, piece.size());
      carried_ += piece.size();
      return;
    }
    const std::size_t now = whole - carried_;
    write_all(std::string_view(carry_, carried_), piece.substr(0, now));
    carried_ = piece.size() - now;
    piece.substr(now).copy(carry_, carried_);
  }
  // Writes what is carried and cuts a regular file to what was written (a device or pipe keeps its
  // stream); false on any failure.
  bool finish() {
    write_all(std::string_view(carry_, carried_), {});
    carried_ = 0;
    if (!ok_) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != written_ &&
        ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
      return false;
    }
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  static constexpr std::size_t kPage = 4096;

  void write_all(std::string_view first, std::string_view second) {
    iovec parts[2] = {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(second.data()), second.size()}};
    iovec* at = parts;
    int count = 2;
    while (ok_ && count > 0) {
      if (at->iov_len == 0) {
        ++at;
        --count;
        continue;
      }
      const ssize_t n = ::writev(fd_, at, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        return;
      }
      written_ += static_cast<std::uint64_t>(n);
      auto left = static_cast<std::size_t>(n);
      while (count > 0 && left >= at->iov_len) {
        left -= at->iov_len;
        ++at;
        --count;
      }
      if (count > 0) {
        at->iov_base = static_cast<char*>(at->iov_base) + left;
        at->iov_len -= left;
      }
    }
  }

  int fd_;
  bool ok_ = false;
  std::uint64_t written_ = 0;
  char carry_[kPage];
  std::size_t carried_ = 0;
};

// Small pieces are gathered before they go to the stream: a file stream writes every piece of a
// kilobyte or more with a system call of its own. Large ones go as they are, never copied.
struct StreamSink : json::TextSink {
  static constexpr std::size_t kStraightBytes = 16 << 10;
  static constexpr std::size_t kGatherBytes = 256 << 10;
  std::ostream& out;
  std::string gathered;
  explicit StreamSink(std::ostream& o) : out(o) {}
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;
  ~StreamSink() override { flush(); }
  void write(std::string_view piece) override {
    if (piece.size() >= kStraightBytes || gathered.size() + piece.size() > kGatherBytes) flush();
    if (piece.size() >= kStraightBytes) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    } else {
      gathered += piece;
    }
  }
  // Before anything else is written to the stream.
  void flush() {
    if (gathered.empty()) return;
    out.write(gathered.data(), static_cast<std::streamsize>(gathered.size()));
    gathered.clear();
  }
};

// Writes through to the stream and keeps the first bytes written.
struct HeadKeepingSink : StreamSink {
  static constexpr std::size_t kHeadBytes = 64 << 10;
  std::string head;
  using StreamSink::StreamSink;
  void write(std::string_view piece) override {
    if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
    StreamSink::write(piece);
  }
};

// A refusal of an unknown import provider names the ones there are, on stderr beside the reply.
void hint_known_providers(const Reply& reply) {
  if (reply.form() != Reply::Form::error_text || !reply.text().starts_with(core::kUnknownImportProviderPrefix)) return;
  std::string known;
  for (std::string_view id : core::native_import_provider_ids()) known.append(known.empty() ? "" : ", ").append(id);
  std::fprintf(stderr, "brightwake: known providers: %s\n", known.c_str());
}

// A refusal of the request's form is followed, on stderr, by the form the command takes.
void hint_form(std::string_view command, std::string_view refusal) {
  const std::string hint = form_hint(command, refusal);
  if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
}

// The --header options as a map; the first malformed one refuses the call.
Result<std::map<std::string, std::string>> read_headers(const std::vector<std::string>& options) {
  std::map<std::string, std::string> headers;
  for (const auto& header : options) {
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos || colon == 0) return fail("--header wants NAME:VALUE, got " + header);
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    headers[header.substr(0, colon)] = value;
  }
  return headers;
}

// The raw body of --body-file or --body-json (encoded to portable binary).
Result<std::vector<std::uint8_t>> read_body(const InvokeOptions& options) {
  if (!options.body_file.empty()) {
    auto body = read_file_text(options.body_file);
    if (!body) return body.failure();
    return std::vector<std::uint8_t>(body->begin(), body->end());
  }
  auto parsed = json::parse(options.body_json);
  if (!parsed) return fail("invalid --body-json JSON: " + parsed.error());
  return encode_body_json(options.command, std::move(*parsed));
}

int run_invoke(const InvokeOptions& options) {
  tune_allocator_for_one_command();
  // Started first: the arguments are read with their parts on its pool.
  auto runtime = start_runtime();
  if (!runtime) return 1;
  Executor& pool = (*runtime)->app.blocking_pool();
  CommandCall call;
  if (!options.headers.empty() && options.body_file.empty() && options.body_json.empty()) {
    std::fprintf(stderr, "--header goes with --body-file or --body-json\n");
    return 2;
  }
  if (!options.body_file.empty() || !options.body_json.empty()) {
    auto headers = read_headers(options.headers);
    if (!headers) {
      std::fprintf(stderr, "%s\n", headers.error().c_str());
      return 2;
    }
    auto body = read_body(options);
    if (!body) {
      std::fprintf(stderr, "%s\n", body.error().c_str());
      return 2;
    }
    call = make_body_call(options.command, std::move(*body), std::move(*headers));
  } else {
    std::optional<ArgumentsText> file;
    if (!options.args_file.empty()) {
      auto opened = ArgumentsText::open(options.args_file);
      if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 2;
      }
      file.emplace(std::move(*opened));
    }
    const std::string_view text = file ? file->text() : std::string_view(options.args);
    json::Value args = json::Object{};
    const std::string option = file ? "--args-file " + options.args_file : std::string("--args");
    std::optional<std::string> args_text;
    std::optional<bool> repeats_a_key;
    if (!text.empty() && (*runtime)->table.reads_argument_text(options.command)) {
      // Checked as a parse would check it, then handed over as text: the command reads its record
      // straight from it.
      json::TextReader reader(text);
      if (!reader.drop_value_noting_repeated_keys(repeats_a_key.emplace()) || !reader.finish()) {
        std::fprintf(stderr, "invalid %s JSON: %s\n", option.c_str(), reader.error_text().c_str());
        return 2;
      }
      args_text.emplace(text);
    } else if (!text.empty()) {
      auto parsed = json::parse_arguments(text, pool);
      if (!parsed) {
        std::fprintf(stderr, "invalid %s JSON: %s\n", option.c_str(), parsed.error().c_str());
        return 2;
      }
      // Named arguments are one object; anything else would read as none of them.
      if (!parsed->is_object()) {
        std::fprintf(stderr, "%s wants a JSON object of named arguments, got %s; `brightwake describe %s` lists them\n",
                     option.c_str(), json::describe_found(*parsed).c_str(), options.command.c_str());
        return 2;
      }
      args = std::move(*parsed);
    }
    // The text is no longer needed once read.
    file.reset();
    call = make_call(options.command, std::move(args));
    call.args_text = std::move(args_text);
    call.args_repeat_a_key = repeats_a_key;
  }
  // A fault or fatal signal in a command is a native panic here as under serve.
  init_crash_reporting((*runtime)->app);
  const Reply reply = (*runtime)->shell.call(std::move(call));
  if (!reply.ok()) {
    const std::string text = reply.form() == Reply::Form::error_text ? reply.text() : reply.error_json();
    std::fprintf(stdout, "%s\n", text.c_str());
    hint_known_providers(reply);
    hint_form(options.command, text);
    return 1;
  }
  // Written straight from the reply, JSON text a piece at a time as it is formed.
  const bool is_json = reply.form() == Reply::Form::json;
  // A portable binary reply is shown as the JSON it encodes.
  std::optional<json::Value> decoded;
  if (!is_json) decoded = decode_packed_reply(options.command, reply.data());
  if (options.out.empty()) {
    if (is_json) {
      FileSink sink(stdout);
      reply.write_json(sink, pool);
      std::fputc('\n', stdout);
    } else if (decoded) {
      std::fprintf(stdout, "%s\n", json::to_compact(*decoded).c_str());
    } else {
      std::fwrite(reply.data().data(), 1, reply.data().size(), stdout);
    }
    return 0;
  }
  OutFileSink out(options.out);
  if (is_json) {
    reply.write_json(out, pool);
  } else if (decoded) {
    out.write(json::to_compact(*decoded));
  } else {
    out.write(std::string_view(reinterpret_cast<const char*>(reply.data().data()), reply.data().size()));
  }
  if (!out.finish()) {
    std::fprintf(stderr, "cannot write %s\n", options.out.c_str());
    return 2;
  }
  return 0;
}

std::string batch_error(std::string_view message) {
  std::string out = "{\"ok\":false,\"error\":";
  json::write_string(message, out);
  out.push_back('}');
  return out;
}

// Where a batch line's named arguments stand in the line, checked as a parse checks them, and, for a
// command that wants them as a tree, that tree: a long line is walked once for those, and once for a
// command that reads its arguments' text (read from a value, the text itself).
template <bool kTree>
struct BatchArguments {
  std::size_t begin = 0;
  std::size_t length = 0;
  std::optional<std::string> text;
  json::Value tree;
  // Whether the arguments name a key twice in one of their objects, noted as they were checked.
  std::optional<bool> repeats_a_key;
};

}  // namespace
}  // namespace bw::app

namespace bw::json {

template <bool kTree>
struct Codec<app::BatchArguments<kTree>> {
  using Stored = app::BatchArguments<kTree>;
  static bool read_text(Stored& out, TextReader& reader) {
    reader.peek_token();
    out.begin = reader.position();
    if constexpr (kTree) {
      if (!reader.read_value(out.tree)) return false;
    } else if (!reader.drop_value_noting_repeated_keys(out.repeats_a_key.emplace())) {
      return false;
    }
    out.length = reader.position() - out.begin;
    return true;
  }
  static bool read_value(Stored& out, Value&& value, std::string&) {
    out.text = to_compact(value);
    if constexpr (kTree) out.tree = std::move(value);
    return true;
  }
  // Never written: a batch line is only read.
  static void write_text(const Stored&, TextWriter& writer) { writer.null(); }
  static Value to_value(const Stored&) { return Value(); }
};

}  // namespace bw::json

namespace bw::app {
namespace {

// One line of a batch script.
template <bool kTree>
struct BatchLine {
  std::string command;
  std::optional<BatchArguments<kTree>> args;
  std::optional<std::string> body_base64;
  std::optional<json::Value> body_json;
  std::optional<std::map<std::string, std::string>> headers;

  static const json::RecordSpec& json_record() {
    using json::field;
    using L = BatchLine;
    static const json::RecordSpec record_spec("BatchRequest", {
        field("command", &L::command),
        field("args", &L::args),
        field("bodyBase64", &L::body_base64),
        field("bodyJson", &L::body_json),
        field("headers", &L::headers),
    });
    return record_spec;
  }
};

// The command a line names first (as one written by hand does) or last (as one written with its
// keys sorted does), else empty: what it takes to tell, without reading the arguments between.
std::string_view named_command(std::string_view line) {
  constexpr std::string_view kWhitespace = " \t\r\n";
  json::TextReader reader(line);
  std::string_view key;
  std::string_view name;
  if (reader.peek_token() == '{') {
    reader.advance();
    if (reader.read_string_view(key) && key == "command" && reader.peek_token() == ':') {
      reader.advance();
      if (reader.read_string_view(name)) return name;
    }
  }
  // Backwards from the closing brace: a quote not after a backslash stands outside a string, so the
  // two quotes before the brace enclose the last member's value, and the two before them its key.
  const auto before = [&](std::size_t at) {
    const std::size_t found = at == 0 ? std::string_view::npos : line.find_last_not_of(kWhitespace, at - 1);
    return found == std::string_view::npos ? std::size_t{0} : found;
  };
  const std::size_t brace = line.find_last_not_of(kWhitespace);
  if (brace == std::string_view::npos || line[brace] != '}') return {};
  const std::size_t value_end = before(brace);
  if (line[value_end] != '"' || value_end == 0) return {};
  const std::size_t value_begin = line.rfind('"', value_end - 1);
  if (value_begin == std::string_view::npos || value_begin == 0 || line[value_begin - 1] == '\\') return {};
  const std::size_t colon = before(value_begin);
  constexpr std::string_view kKey = "\"command\"";
  if (line[colon] != ':' || colon < kKey.size() + 1) return {};
  const std::size_t key_end = before(colon) + 1;
  if (key_end < kKey.size() + 1 || line.substr(key_end - kKey.size(), kKey.size()) != kKey) return {};
  const char opener = line[before(key_end - kKey.size())];
  if (opener != ',' && opener != '{') return {};
  name = line.substr(value_begin + 1, value_end - value_begin - 1);
  return name.find('\\') == std::string_view::npos ? name : std::string_view();
}

// The reader's refusal of a line, placed where it stood in the line as sent when elements of it
// were dropped as it came (a batch line is one line of text).
std::string batch_line_error(const json::TextReader& reader, const SurplusElements* surplus) {
  if (surplus == nullptr || !surplus->dropped()) return reader.error_text();
  return reader.message() + " at line " + std::to_string(reader.error_line()) + " column " +
         std::to_string(surplus->place_sent(reader.error_column()));
}

template <bool kTree>
Result<CommandCall> read_batch_line(std::string_view line, const CommandTable& table, Executor& executor,
                                    char* lend_from, InputLines* lines, const SurplusElements* surplus) {
  json::TextReader reader(line, json::ByteArrays::packed, executor);
  if (lend_from != nullptr) reader.lend_long_strings(lend_from);
  // The line's own braces are not its arguments' nesting: those nest as deep as through invoke or HTTP.
  reader.spare_outermost_level();
  BatchLine<kTree> request{};
  if (!json::read_contract(request, reader) || !reader.finish()) {
    return fail("invalid batch line: " + batch_line_error(reader, surplus));
  }
  if (request.body_base64 && request.body_json) return fail("invalid batch line: bodyBase64 and bodyJson exclude each other");
  if (request.body_base64 || request.body_json) {
    auto bytes = request.body_base64 ? decode_base64(*request.body_base64)
                                     : encode_body_json(request.command, std::move(*request.body_json));
    if (!bytes) return fail("invalid batch line: " + bytes.error());
    return make_body_call(std::move(request.command), std::move(*bytes),
                          request.headers.value_or(std::map<std::string, std::string>{}));
  }
  CommandCall call = make_call(std::move(request.command));
  if (request.args) {
    BatchArguments<kTree>& args = *request.args;
    if (table.reads_argument_text(call.command)) {
      if (args.text) {
        call.args_text = std::move(args.text);
      } else {
        // A long line's arguments are read where they lie, its pages held by the call, not copied.
        const std::string_view text = line.substr(args.begin, args.length);
        std::shared_ptr<const void> pages = lines != nullptr ? lines->take_long_line() : nullptr;
        if (pages) call.args_text.emplace(text, std::move(pages));
        else call.args_text.emplace(std::string(text));
        call.args_repeat_a_key = args.repeats_a_key;
        if (surplus != nullptr && surplus->dropped_repeat_a_key()) call.args_repeat_a_key = true;
      }
    } else if constexpr (kTree) {
      call.args = std::move(args.tree);
    } else {
      // The text was read through once already: it parses.
      call.args = json::parse_arguments(args.text ? std::string_view(*args.text) : line.substr(args.begin, args.length),
                                        executor)
                      .value_or(json::Value(json::Object{}));
    }
  }
  // Headers go with named arguments too, as over HTTP.
  if (request.headers) call.headers = lower_case_header_names(std::move(*request.headers));
  return call;
}

// The arguments become a tree as the line is read, unless `command` (what the line names, first or
// last) reads their text. `lend_from`, given for a command that takes its long strings lent, is the
// line's own bytes: the strings are unescaped where they lie, and the line must outlive its call.
// `lines`, where given, is what the line was read from: a long line whose command reads its
// arguments' text is taken from it, not copied. `surplus`, where given, watched it come.
Result<CommandCall> read_batch_request(std::string_view line, std::string_view command, const CommandTable& table,
                                       Executor& executor, char* lend_from = nullptr, InputLines* lines = nullptr,
                                       const SurplusElements* surplus = nullptr) {
  if (!command.empty() && table.reads_argument_text(command)) {
    return read_batch_line<false>(line, table, executor, nullptr, lines, surplus);
  }
  return read_batch_line<true>(line, table, executor, lend_from, nullptr, surplus);
}

// Answers the reply, for the caller to drop once its line has gone out: a large answer's records
// (a batch of 10,000 mutations) take a while to free, and the client waits for the line's end.
// `answered` runs once the command has answered, before its reply is written.
std::optional<Reply> write_batch_reply(Runtime& runtime, Result<CommandCall> call, std::ostream& out,
                                       const std::function<void()>& answered = {}) {
  Executor& pool = runtime.app.blocking_pool();
  if (!call) {
    out << batch_error(call.error());
    return std::nullopt;
  }
  const std::string command = call->command;
  std::optional<Reply> kept = runtime.shell.call(std::move(*call));
  if (answered) answered();
  const Reply& reply = *kept;
  // The reply's text goes out in place, not copied into the line first.
  switch (reply.form()) {
    case Reply::Form::json: {
      out << "{\"ok\":true,\"value\":";
      StreamSink sink(out);
      reply.write_json(sink, pool);
      sink.flush();
      out << '}';
      return kept;
    }
    case Reply::Form::bytes:
      if (auto decoded = decode_packed_reply(command, reply.data())) {
        out << "{\"ok\":true,\"value\":" << json::to_compact(*decoded) << '}';
      } else {
        out << "{\"ok\":true,\"bytesBase64\":\"";
        write_base64(reply.data(), out);
        out << "\"}";
      }
      return kept;
    default: {
      out << "{\"ok\":false,\"error\":";
      if (reply.form() == Reply::Form::error_contract) {
        // Written as it is formed (a refusal can list megabytes of diagnostics); its head is enough
        // for the hint.
        HeadKeepingSink sink(out);
        reply.write_json(sink, pool);
        sink.flush();
        out << '}';
        hint_form(command, sink.head);
        return kept;
      }
      out << reply.error_json() << '}';
      hint_known_providers(reply);
      hint_form(command, reply.text());
    }
  }
  return kept;
}

// The files of a launch must be there before they are handed over or served: the running instance
// drops what it cannot open without a word, so the launch would report a handoff of nothing.
Status check_launch_files(const std::vector<std::string>& arguments, const std::optional<std::filesystem::path>& cwd) {
  for (const std::string& argument : arguments) {
    const std::optional<std::filesystem::path> path = parse_launch_argument(argument, cwd);
    if (!path) continue;
    errno = 0;
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) return fail(cannot_read(argument));
    if (!S_ISREG(info.st_mode)) return fail("cannot read " + argument + ": not a regular file");
  }
  return {};
}

// serve where the front door is not linked in: the executable beside this one that has it, found
// through /proc/self/exe (never PATH), started in this process's place with the same arguments.
int exec_serve_executable(char** argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::fprintf(stderr, "brightwake: cannot find %s: /proc/self/exe: %s\n", kServeExecutable, std::strerror(errno));
    return 1;
  }
  self[length] = '\0';
  const std::string path = (std::filesystem::path(self).parent_path() / kServeExecutable).string();
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "brightwake: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

std::string batch_reply_line(Runtime& runtime, const std::string& line) {
  std::ostringstream out;
  write_batch_reply(runtime, read_batch_request(line, named_command(line), runtime.table, runtime.app.blocking_pool()),
                    out);
  return std::move(out).str();
}

namespace {

// A pipe of a megabyte (what the system lets a process ask for unprivileged) carries a line of a
// hundred megabytes with a sixteenth of the wake-ups of both its ends; a descriptor that is not a
// pipe, or a refusal, leaves things as they are.
void widen_pipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

int run_batch(int in, std::ostream& out) {
  tune_allocator_for_one_command_at_a_time();
  auto runtime = start_runtime();
  if (!runtime) return 1;
  init_crash_reporting((*runtime)->app);
  InputLines lines(in);
  const CommandTable& table = (*runtime)->table;
  // A long line's list past its bound is not held whole while the line comes.
  std::vector<std::string> watched;
  for (const std::string& name : table.registered_names()) {
    if (!table.argument_shapes(name).empty()) watched.push_back(name);
  }
  SurplusElements surplus([&table](std::string_view command) { return table.argument_shapes(command); },
                          std::move(watched));
  lines.watch_long_lines(&surplus);
  while (const std::optional<std::span<char>> read = lines.next()) {
    // Where the line was given back whole, that stands for what was read.
    std::string* whole = surplus.whole_line();
    const std::span<char> line = whole != nullptr ? std::span<char>(whole->data(), whole->size()) : *read;
    const std::string_view text(line.data(), line.size());
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
      surplus.clear();
      continue;
    }
    // A command that takes its long strings lent reads them in the line, which it holds till it
    // has answered; any other line is read into its call and not held while its command runs.
    const std::string_view command = named_command(text);
    const bool lends = table.lends_argument_strings(command);
    auto call = read_batch_request(text, command, table, (*runtime)->app.blocking_pool(),
                                   lends ? line.data() : nullptr, whole != nullptr ? nullptr : &lines, &surplus);
    if (!lends) {
      lines.release();
      surplus.clear();
    }
    const std::optional<Reply> sent = write_batch_reply(**runtime, std::move(call), out, [&] { lines.release(); });
    out << '\n' << std::flush;
    lines.release();
    surplus.clear();
  }
  return 0;
}

int run_command_line(int argc, char** argv, ServeEntry serve) {
  CLI::App cli{"Brightwake: sailing-log analysis", "brightwake"};
  cli.footer("`brightwake describe` lists every command; `brightwake describe COMMAND` shows what it takes.");
  cli.set_version_flag("--version", "brightwake " + std::string(kVersion) + " (build " + std::string(kBuildId) + ")");
  cli.allow_extras();
  cli.require_subcommand(0, 1);

  InvokeOptions invoke;
  CLI::App* invoke_cmd = cli.add_subcommand("invoke", "Run one command in this process and print its reply");
  invoke_cmd->add_option("command", invoke.command, "Command name")->required();
  auto* args_opt = invoke_cmd->add_option("--args", invoke.args, "Named arguments as a JSON object");
  auto* args_file_opt = invoke_cmd->add_option("--args-file", invoke.args_file, "File holding the JSON arguments");
  auto* body_opt = invoke_cmd->add_option("--body-file", invoke.body_file, "File sent as the raw body");
  auto* body_json_opt = invoke_cmd->add_option("--body-json", invoke.body_json,
                                               "A packed command's body as JSON, sent encoded as portable binary");
  invoke_cmd->add_option("--header", invoke.headers, "Request header NAME:VALUE of the raw body");
  invoke_cmd->add_option("--out", invoke.out, "Write the reply here instead of standard output");
  args_opt->excludes(args_file_opt)->excludes(body_opt)->excludes(body_json_opt);
  args_file_opt->excludes(body_opt)->excludes(body_json_opt);
  body_opt->excludes(body_json_opt);

  // Only the start-up takes extra arguments (the files); the subcommands refuse unknown options.
  invoke_cmd->allow_extras(false);
  CLI::App* batch_cmd = cli.add_subcommand("batch", "Run one JSON request a line from standard input");
  batch_cmd->allow_extras(false);
  std::string describe_name;
  bool describe_markdown = false;
  CLI::App* describe_cmd =
      cli.add_subcommand("describe", "Print what a command takes and answers, with an example; alone, list every command");
  describe_cmd->add_option("command", describe_name, "Command name");
  describe_cmd->add_flag("--markdown", describe_markdown, "Every command in full, as docs/commands.md");
  describe_cmd->allow_extras(false);
  CLI::App* serve_cmd = cli.add_subcommand("serve", "Start the application with its HTTP front door (default)");
  serve_cmd->prefix_command();

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }
  if (invoke_cmd->parsed()) return run_invoke(invoke);
  if (batch_cmd->parsed()) {
    // A batch line can carry hundreds of megabytes (a saved log in base64): it is read straight from
    // the descriptor, and the replies go out through std::cout only, unsynced from C's stdio.
    std::ios::sync_with_stdio(false);
    widen_pipe(STDIN_FILENO);
    widen_pipe(STDOUT_FILENO);
    return run_batch(STDIN_FILENO, std::cout);
  }
  if (describe_cmd->parsed()) return run_describe(describe_name, describe_markdown);
  // The launch arguments as the operating system would pass them: the program, then the files.
  std::vector<std::string> arguments{argc > 0 ? argv[0] : "brightwake"};
  const std::vector<std::string> rest = serve_cmd->parsed() ? serve_cmd->remaining() : cli.remaining();
  // A flag the command line does not know is refused rather than taken for a file name.
  for (const std::string& argument : rest) {
    if (!argument.starts_with('-')) continue;
    std::fprintf(stderr, "brightwake: unknown option %s\n\n%s", argument.c_str(), cli.help().c_str());
    return 2;
  }
  if (auto checked = check_launch_files(rest, read_working_directory()); !checked) {
    std::fprintf(stderr, "brightwake: %s\n", checked.error().c_str());
    return 1;
  }
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  return serve != nullptr ? serve(arguments) : exec_serve_executable(argv);
}

}  // namespace bw::app
