// The comparison rules of the user-facing lists.
#include "brightwake/core/session/list_orderings.h"

#include <cmath>
#include <cstdio>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_ascii_insensitive(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(ascii_lower_char(a[i]));
    const unsigned char cb = static_cast<unsigned char>(ascii_lower_char(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return three_way(a.size(), b.size());
}

// Rows with a value before rows without, in either direction; values compared in the direction.
int compare_present_first(const std::optional<double>& a, const std::optional<double>& b, bool descending) {
  if (a.has_value() != b.has_value()) return a ? -1 : 1;
  if (!a) return 0;
  const int c = three_way(*a, *b);
  return descending ? -c : c;
}

std::optional<double> finite_ordering_number(const json::Value* value) {
  double d = 0;
  if (value == nullptr || !value->to_double(d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string member_text(const json::Value* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->as_string();
  if (value->is_bool()) return value->as_bool() ? "true" : "false";
  if (value->is_number()) return json::to_compact(*value);
  return {};
}

}  // namespace

bool is_descending_text(std::string_view direction) { return ascii_iequals(direction, "desc"); }

bool table_row_before(const TableRowSortKey& a, const TableRowSortKey& b, bool descending) {
  if (const int c = compare_present_first(a.value, b.value, descending); c != 0) return c < 0;
  int tie = a.team_name.compare(b.team_name);
  if (tie == 0) tie = a.log_id.compare(b.log_id);
  // Equal values follow the direction in their tie-break too; rows without a value never do.
  if (a.value && descending) tie = -tie;
  return tie < 0;
}

bool start_row_before(const StartRowSortKey& a, const StartRowSortKey& b, std::string_view sort_key, bool descending) {
  int c = 0;
  if (sort_key == "distanceBasisLabel") {
    c = compare_ascii_insensitive(a.distance_basis_label, b.distance_basis_label);
    if (descending) c = -c;
  } else if (sort_key == "team") {
    c = compare_ascii_insensitive(a.team_name, b.team_name);
    if (descending) c = -c;
  } else {
    c = compare_present_first(a.value, b.value, descending);
  }
  if (c != 0) return c < 0;
  if (const int t = a.team_name.compare(b.team_name); t != 0) return t < 0;
  return a.log_id < b.log_id;
}

bool maneuver_row_before(const ManeuverRowSortKey& a, const ManeuverRowSortKey& b, std::string_view sort_key,
                         bool descending) {
  int c = 0;
  if (sort_key == "boat") {
    c = compare_ascii_insensitive(a.boat_label, b.boat_label);
  } else if (sort_key == "count" || sort_key == "time") {
    c = three_way(a.count, b.count);
  } else {
    const auto* na = std::get_if<double>(&a.cell);
    const auto* nb = std::get_if<double>(&b.cell);
    if ((na != nullptr) != (nb != nullptr)) {
      c = na == nullptr ? -1 : 1;  // absent and text cells before numbers
    } else if (na != nullptr) {
      c = compare_total(*na, *nb);
    } else {
      const auto text = [](const OrderingCell& cell) {
        const auto* s = std::get_if<std::string_view>(&cell);
        return s != nullptr ? *s : std::string_view();
      };
      c = text(a.cell).compare(text(b.cell));
    }
  }
  if (descending) c = -c;
  if (c != 0) return c < 0;
  return a.boat_label < b.boat_label;
}

bool values_export_row_before(const json::Value& a, const json::Value& b, std::string_view column, bool descending) {
  std::string_view member = column;
  bool numeric = true;
  if (column == "points") member = "points";
  else if (column == "memory") member = "memoryBytes";
  else if (column == "logs") member = "logCount";
  else if (column == "stored") member = "storedCount";
  else numeric = false;
  if (!numeric) {
    if (column == "mode") member = "pointMode";
    else if (column == "display") member = "displayName";
  }
  int c = 0;
  bool compared = false;
  if (numeric) {
    std::optional<double> va = finite_ordering_number(a.find(member)), vb = finite_ordering_number(b.find(member));
    if (column == "stored") {
      va = va.value_or(-1.0);
      vb = vb.value_or(-1.0);
    }
    if (va && vb) {
      c = compare_total(*va, *vb);
      compared = true;
    }
  }
  if (!compared) c = ascii_lower(member_text(a.find(member))).compare(ascii_lower(member_text(b.find(member))));
  if (c == 0) c = member_text(a.find("key")).compare(member_text(b.find("key")));
  if (descending) c = -c;
  return c < 0;
}

bool video_medium_before(const json::Value& a, const json::Value& b, const json::Value& groups,
                         std::optional<std::string_view> current_group_id) {
  const auto group_id = [](const json::Value& medium) { return member_text(medium.find("groupId")); };
  const std::string ga = group_id(a), gb = group_id(b);
  if (current_group_id) {
    const bool ca = ga == *current_group_id, cb = gb == *current_group_id;
    if (ca != cb) return ca;
  }
  const auto position = [&groups](const std::string& id) -> std::size_t {
    if (groups.is_array()) {
      const json::Array& list = groups.as_array();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const json::Value* gid = list[i].find("id");
        if (gid != nullptr && gid->is_string() && gid->as_string() == id) return i;
      }
    }
    return SIZE_MAX;  // an unlisted group after all others
  };
  if (const int c = three_way(position(ga), position(gb)); c != 0) return c < 0;
  double ta = 0, tb = 0;
  const json::Value* sa = a.find("mappedStartTsMs");
  const json::Value* sb = b.find("mappedStartTsMs");
  if (sa != nullptr) sa->to_double(ta);
  if (sb != nullptr) sb->to_double(tb);
  if (const int c = compare_total(ta, tb); c != 0) return c < 0;
  return member_text(a.find("id")) < member_text(b.find("id"));
}

bool race_file_line_group_before(std::size_t size_a, std::string_view text_a, std::size_t size_b,
                                 std::string_view text_b) {
  if (size_a != size_b) return size_a > size_b;
  return text_a < text_b;
}

bool polar_metric_before(std::string_view key_a, std::string_view label_a, std::string_view key_b,
                         std::string_view label_b) {
  const auto rank = [](std::string_view key) { return key == "atw" ? 0 : (key.starts_with("metric:") ? 1 : 2); };
  if (const int c = three_way(rank(key_a), rank(key_b)); c != 0) return c < 0;
  return label_a < label_b;
}

bool offset_mark_evidence_before(std::string_view log_a, double value_a, std::string_view log_b, double value_b) {
  if (const int c = log_a.compare(log_b); c != 0) return c < 0;
  return compare_total(value_a, value_b) < 0;
}

std::string segments_boat_label(std::optional<std::uint64_t> boat_number, std::string_view team_name) {
  std::string label;
  if (boat_number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%03llu", static_cast<unsigned long long>(*boat_number));
    label = digits;
  }
  const std::string_view team = trim(team_name);
  label += ' ';
  label += team.empty() ? std::string_view("Unnamed") : team;
  return label;
}

bool segments_row_before(const SegmentsRowSortKey& a, const SegmentsRowSortKey& b, std::string_view sort_key,
                         bool descending) {
  if (sort_key == "boat") {
    int c = a.boat_label.compare(b.boat_label);
    if (c == 0) c = a.log_id.compare(b.log_id);
    return descending ? c > 0 : c < 0;
  }
  if (const int c = compare_present_first(a.value, b.value, descending); c != 0) return c < 0;
  if (a.row_number != b.row_number) return a.row_number < b.row_number;
  return a.log_id < b.log_id;
}

bool values_log_option_before(std::string_view name_a, std::string_view id_a, std::string_view name_b,
                              std::string_view id_b) {
  if (const int c = compare_ascii_insensitive(name_a, name_b); c != 0) return c < 0;
  return id_a < id_b;
}

}  // namespace bw::core
