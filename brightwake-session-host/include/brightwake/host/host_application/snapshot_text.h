// The snapshot's text for the transitions: each workspace profile, the feature settings and the
// picker state keep their written text for as long as they stay equal, so a command that changes
// one panel rewrites one profile rather than the whole workspace.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "brightwake/host/host_application/workspace_records.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::host {

// JSON text already written by a record or value writer, written again as it is.
struct PrewrittenJson {
  const std::string* text = nullptr;
};

class SnapshotTextCache {
 public:
  // Byte for byte the text `serialize_host_snapshot` writes.
  std::string write(const HostApplicationSnapshot& snapshot);

 private:
  template <class T>
  struct Kept {
    std::optional<T> value;
    std::string text;
  };
  template <class T>
  static const std::string& text_of(Kept<T>& kept, const T& value);

  std::map<std::string, Kept<WorkspaceProfileState>, std::less<>> profiles_;
  Kept<json::Value> feature_settings_;
  Kept<json::Value> picker_state_;
};

}  // namespace bw::host

namespace bw::json {

template <>
struct Codec<host::PrewrittenJson> {
  using Stored = host::PrewrittenJson;
  // Written only: the views that hold it are never read.
  static bool read_text(Stored&, TextReader& r) { return r.fail_here("prewritten JSON is not read"); }
  static bool read_value(Stored&, Value&&, std::string& error) {
    error = "prewritten JSON is not read";
    return false;
  }
  static void write_text(const Stored& v, TextWriter& w) {
    if (v.text != nullptr) w.compact_text(*v.text);
    else w.null();
  }
  static Value to_value(const Stored& v) {
    if (v.text == nullptr) return Value();
    auto parsed = parse(*v.text);
    return parsed ? std::move(parsed).value() : Value();
  }
};

}  // namespace bw::json
