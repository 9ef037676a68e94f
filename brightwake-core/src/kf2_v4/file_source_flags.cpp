// Mark-recording detection from metadata texts reduced to lower-case ASCII letters and digits.
#include "brightwake/core/kf2_v4/file_source_flags.h"

#include <string>
#include <string_view>

namespace bw::core {
namespace {

std::string reduced(const json::Value* v) {
  std::string out;
  if (v == nullptr || !v->is_string()) return out;
  for (char c : v->as_string()) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// The first present spelling of a field.
const json::Value* first_of(const json::Value& meta, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const json::Value* v = meta.find(key)) return v;
  }
  return nullptr;
}

// The reduced text of the first spelling that is a string with a letter or digit left: an empty
// "logName" must not hide a "headerTitle".
std::string first_reduced(const json::Value& meta, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string text = reduced(meta.find(key));
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

bool read_kf2_file_source_flags(const json::Value& meta) {
  const json::Value* projection = first_of(meta, {"isVtkRtkMarkProjection", "is_vtk_rtk_mark_projection"});
  if (projection != nullptr) {
    if (projection->is_bool() && projection->as_bool()) return true;
    double d;
    if (projection->is_number() && projection->to_double(d) && d == 1.0) return true;
  }
  const std::string source = first_reduced(meta, {"fileSource", "file_source"});
  const std::string sailing_class = first_reduced(meta, {"sailingClass", "sailing_class"});
  const std::string title = first_reduced(meta, {"logName", "log_name", "headerTitle", "header_title", "title"});
  const std::string team = first_reduced(meta, {"teamName", "team_name"});
  return source == "velocitekrtkmark" || source == "racesensemark" || sailing_class == "racesensemark" ||
         (source == "vakarosapi" && sailing_class == "mark") ||
         (title == "velocitekmarks" && (team == "rc" || team == "pin"));
}

}  // namespace bw::core
