/*
 * Builds crash events and turns them into the text of a Sentry envelope. new_crash_event gives an
 * event its identifier and time, the caller fills in the rest, and serialize_crash_envelope writes
 * it out behind two header lines. What appears in the JSON is decided by the record
 * specifications, one per type, which tie a key to a member and say when it is left out. The types
 * nest: an event holds an exception list, its exceptions hold stack traces, and those hold frames.
 * The functions share no changing state; the specifications are built on first use and then only
 * read.
 */
#include "app/observability/crash_event.h"

#include <sodium.h>

#include "app/observability/observability_log.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

// First line of the envelope. It repeats the event's own identifier, so the two must be equal;
// serialize_crash_envelope copies it from the event.
struct CrashEnvelopeHeader {
  std::string event_id;

  static const json::RecordSpec& json_record();
};

// Second line of the envelope, describing the one item that follows.
struct CrashEnvelopeItemHeader {
  std::string type = "event";
  // Size of the event's JSON in bytes, not characters, and without the line break after it.
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
};

const json::RecordSpec& CrashEnvelopeHeader::json_record() {
  using json::field;
  using S = CrashEnvelopeHeader;
  // A function-local static is initialised once, even when several threads arrive together, and
  // every later call returns the same object. The other json_record functions rely on this too.
  static const json::RecordSpec record_spec("CrashEnvelopeHeader", {
                                                                       field("event_id", &S::event_id),
                                                                   });
  return record_spec;
}

const json::RecordSpec& CrashEnvelopeItemHeader::json_record() {
  using json::field;
  using S = CrashEnvelopeItemHeader;
  static const json::RecordSpec record_spec("CrashEnvelopeItemHeader", {
                                                                           field("type", &S::type),
                                                                           field("length", &S::length),
                                                                       });
  return record_spec;
}

}  // namespace

// The quoted keys are the names the protocol uses. Renaming a member leaves the output unchanged,
// while changing a key changes what the receiver sees.
const json::RecordSpec& CrashFrame::json_record() {
  using json::field;
  using S = CrashFrame;
  // Absent and empty are different cases here. An optional is dropped only when it holds no value,
  // so in_app set to false or a lineno of 0 is still written; the context lines and vars are plain
  // containers and are dropped when they have no elements.
  static const json::RecordSpec record_spec(
      "CrashFrame", {
                        field("function", &S::function).omit_when_absent().defaulted(),
                        field("symbol", &S::symbol).omit_when_absent().defaulted(),
                        field("module", &S::module).omit_when_absent().defaulted(),
                        field("package", &S::package).omit_when_absent().defaulted(),
                        field("filename", &S::filename).omit_when_absent().defaulted(),
                        field("abs_path", &S::abs_path).omit_when_absent().defaulted(),
                        field("context_line", &S::context_line).omit_when_absent().defaulted(),
                        field("addr_mode", &S::addr_mode).omit_when_absent().defaulted(),
                        field("lineno", &S::lineno).omit_when_absent().defaulted(),
                        field("colno", &S::colno).omit_when_absent().defaulted(),
                        field("pre_context", &S::pre_context).omit_when_empty().defaulted(),
                        field("post_context", &S::post_context).omit_when_empty().defaulted(),
                        field("in_app", &S::in_app).omit_when_absent().defaulted(),
                        field("vars", &S::vars).omit_when_empty().defaulted(),
                        field("image_addr", &S::image_addr).omit_when_absent().defaulted(),
                        field("instruction_addr", &S::instruction_addr).omit_when_absent().defaulted(),
                        field("symbol_addr", &S::symbol_addr).omit_when_absent().defaulted(),
                    });
  return record_spec;
}

const json::RecordSpec& CrashStacktrace::json_record() {
  using json::field;
  using S = CrashStacktrace;
  // The frames key has no omit mark, so a trace without frames still writes an empty list, whereas
  // empty registers disappear.
  static const json::RecordSpec record_spec(
      "CrashStacktrace", {
                             field("frames", &S::frames),
                             field("frames_omitted", &S::frames_omitted).omit_when_absent().defaulted(),
                             field("registers", &S::registers).omit_when_empty().defaulted(),
                         });
  return record_spec;
}

const json::RecordSpec& CrashException::json_record() {
  using json::field;
  using S = CrashException;
  // Only the type is required. Both traces use the CrashStacktrace specification, and thread_id
  // and mechanism hold free JSON because their shape is not fixed here.
  static const json::RecordSpec record_spec(
      "CrashException", {
                            field("type", &S::type),
                            field("value", &S::value).omit_when_absent().defaulted(),
                            field("module", &S::module).omit_when_absent().defaulted(),
                            field("stacktrace", &S::stacktrace).omit_when_absent().defaulted(),
                            field("raw_stacktrace", &S::raw_stacktrace).omit_when_absent().defaulted(),
                            field("thread_id", &S::thread_id).omit_when_absent().defaulted(),
                            field("mechanism", &S::mechanism).omit_when_absent().defaulted(),
                        });
  return record_spec;
}

// The protocol wraps the list in an object, so an event reads "exception": {"values": [...]} and
// not a bare array.
const json::RecordSpec& CrashExceptionList::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("CrashExceptionList", {field("values", &CrashExceptionList::values)});
  return record_spec;
}

const json::RecordSpec& CrashEvent::json_record() {
  using json::field;
  using S = CrashEvent;
  // The first three keys have no omit mark. An event fresh from new_crash_event therefore has just
  // these: its identifier, the level "error" and the timestamp. A new member of CrashEvent stays
  // out of the report until it gets a line here.
  static const json::RecordSpec record_spec(
      "CrashEvent", {
                        field("event_id", &S::event_id),
                        field("level", &S::level),
                        field("timestamp", &S::timestamp),
                        field("message", &S::message).omit_when_absent().defaulted(),
                        field("fingerprint", &S::fingerprint).omit_when_empty().defaulted(),
                        field("platform", &S::platform).omit_when_absent().defaulted(),
                        field("release", &S::release).omit_when_absent().defaulted(),
                        field("dist", &S::dist).omit_when_absent().defaulted(),
                        field("environment", &S::environment).omit_when_absent().defaulted(),
                        field("tags", &S::tags).omit_when_empty().defaulted(),
                        field("exception", &S::exception).omit_when_absent().defaulted(),
                        field("culprit", &S::culprit).omit_when_absent().defaulted(),
                        field("server_name", &S::server_name).omit_when_absent().defaulted(),
                        field("user", &S::user).omit_when_absent().defaulted(),
                        field("request", &S::request).omit_when_absent().defaulted(),
                        field("contexts", &S::contexts).omit_when_absent().defaulted(),
                        field("breadcrumbs", &S::breadcrumbs).omit_when_absent().defaulted(),
                        field("extra", &S::extra).omit_when_absent().defaulted(),
                        field("sdk", &S::sdk).omit_when_absent().defaulted(),
                    });
  return record_spec;
}

CrashEvent new_crash_event() {
  // The random source works without initialisation on Linux; the call only fixes the library's choice.
  const bool initialised = sodium_init() >= 0;
  (void)initialised;
  // 16 random bytes give the 32 digits of the identifier, two per byte: 0x0a becomes "0a".
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // 16 * 2 + 1 = 33 characters, the last for the terminating zero that sodium_bin2hex writes and
  // the assignment to event_id below needs.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  CrashEvent event;
  event.event_id = hex;
  // Dividing by 1000.0 keeps the fraction: 1500 milliseconds become 1.5 seconds, where an integer
  // division would give 1.
  event.timestamp = static_cast<double>(now_unix_millis_signed()) / 1000.0;
  return event;
}

std::string serialize_crash_envelope(const CrashEvent& event) {
  // The event is written first, although it comes last in the envelope, because the item header
  // must state its length. Compact JSON escapes line breaks inside strings, so the payload stays
  // on one line.
  const std::string payload = json::write_contract_compact(event);
  std::string out = json::write_contract_compact(CrashEnvelopeHeader{event.event_id});
  out.push_back('\n');
  // This overload appends to out instead of returning a new string. For a payload of 120 bytes the
  // line is {"type":"event","length":120}.
  json::write_contract_compact(CrashEnvelopeItemHeader{"event", payload.size()}, out);
  out.push_back('\n');
  out.append(payload);
  out.push_back('\n');
  return out;
}

}  // namespace bw::app
