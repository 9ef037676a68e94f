// Display identity of a saved log's metadata.
#include "brightwake/core/metadata/display_identity.h"

#include <string_view>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// False both for a missing key and for a value of another type, so callers need no separate null
// test.
bool is_string(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v && v->is_string();
}

// "racesense mark" with white space around it allowed, in any ASCII letter case.
bool names_racesense_mark(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v && v->is_string() && ascii_iequals(bw::trim(v->as_string()), "racesense mark");
}

// An explicit logKind wins over every other hint, but only as exactly "mark" or "boat"; "Mark"
// falls through to the checks below. Without any hint the log is a boat.
const char* decide_log_kind(const json::Object& o) {
  if (const json::Value* kind = o.find("logKind"); kind && kind->is_string()) {
    if (kind->as_string() == "mark") return "mark";
    if (kind->as_string() == "boat") return "boat";
  }
  if (const json::Value* v = o.find("isVkxRaceSenseMark"); v && v->is_bool() && v->as_bool()) return "mark";
  if (const json::Value* v = o.find("sourceFormat"); v && v->is_string() && v->as_string() == "vakaros_vkx_racesense_mark") {
    return "mark";
  }
  if (names_racesense_mark(o, "sailingClass") || names_racesense_mark(o, "fileSource")) return "mark";
  return "boat";
}

}  // namespace

// Works on its own copy of the metadata and hands it back; anything but an object is returned
// unchanged.
json::Value derive_log_display_identity(json::Value metadata) {
  if (!metadata.is_object()) return metadata;
  json::Object& o = metadata.as_object();
  for (auto [target, source] : {std::pair<std::string_view, std::string_view>{"logName", "headerTitle"},
                                {"comments", "headerComments"}}) {
    // A target that is already a string is kept, even when it is empty.
    if (!is_string(o, target) && is_string(o, source)) {
      // The text is copied out first, so nothing refers into the object while the insert changes
      // it.
      std::string copy = o.find(source)->as_string();
      o.insert(std::string(target), json::Value(std::move(copy)));
    }
  }
  o.insert("logKind", json::Value(decide_log_kind(o)));
  return metadata;
}

}  // namespace bw::core
