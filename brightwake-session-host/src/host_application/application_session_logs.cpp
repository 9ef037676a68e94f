// The open, active and selected logs of the application session.
#include "brightwake/host/host_application/application_session_logs.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/workspace_records.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Keeps the selection within the open logs and moves an active log that closed to the first open one.
void settle_selection_and_active(ApplicationSessionState& session) {
  // Needs the open list in its final form, so callers set that first.
  std::erase_if(session.selected_log_ids,
                [&](const std::string& id) { return !contains_id(session.open_log_ids, id); });
  if (session.active_log_id && !contains_id(session.open_log_ids, *session.active_log_id)) {
    session.active_log_id = session.open_log_ids.empty()
                                ? std::nullopt
                                : std::optional<std::string>(session.open_log_ids.front());
  }
}

}  // namespace

// Consumes the caller's span, as an iterator would: after a match it starts behind the matching
// element, and without one it is empty. next_item_or_finish depends on this.
bool string_slice_iter_contains(std::span<const std::string>& rest, std::string_view text) {
  return string_slice_iter_position(rest, text).found;
}

// Also counts the elements passed before the match. Searching a, b, c for b gives passed 1 and
// leaves c; searching for d gives passed 3 and leaves nothing.
StringSlicePosition string_slice_iter_position(std::span<const std::string>& rest, std::string_view text) {
  StringSlicePosition at;
  while (!rest.empty()) {
    const bool equal = rest.front() == text;
    rest = rest.subspan(1);
    if (equal) {
      at.found = true;
      return at;
    }
    ++at.passed;
  }
  return at;
}

// Takes the span by value, so the search uses up a local copy and the caller's view stays whole.
bool contains_id(std::span<const std::string> ids, std::string_view id) { return string_slice_iter_contains(ids, id); }

// Trims, drops blanks and keeps the first of equal IDs in their order: " a", "b", "a", "" becomes
// a, b.
std::vector<std::string> normalize_id_list(std::span<const std::string> ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  // Holds views into the input strings, not into out, whose elements may move.
  std::unordered_set<std::string_view> taken;
  for (const std::string& raw : ids) {
    std::string_view id = trim(raw);
    if (id.empty() || !taken.insert(id).second) continue;
    out.emplace_back(id);
  }
  return out;
}

// The result is a view into value, so the caller must keep that text alive or copy it.
Result<std::string_view> require_trimmed_id(std::string_view value, std::string_view name) {
  const std::string_view id = trim(value);
  if (id.empty()) return fail(std::string(name) + " must not be empty");
  return id;
}

// Never reports an error: a value that can't be read, or one with another contract name or
// version, gives the default session.
ApplicationSessionState normalize_application_session(json::Value value) {
  auto read = application_session_state_from_value(std::move(value));
  if (!read || read->contract_name != kApplicationSessionContractName ||
      read->contract_version != kApplicationSessionContractVersion) {
    return default_application_session_state();
  }
  ApplicationSessionState session = std::move(read).value();
  session.open_log_ids = normalize_id_list(session.open_log_ids);
  session.selected_log_ids = normalize_id_list(session.selected_log_ids);
  settle_selection_and_active(session);
  return session;
}

// No ID clears the active log. The result tells whether anything changed, and a failure leaves the
// session as it was.
Result<bool> set_active_log(ApplicationSessionState& session, const std::optional<std::string>& log_id) {
  std::optional<std::string> next;
  if (log_id) {
    auto id = require_trimmed_id(*log_id, "active log ID");
    if (!id) return id.failure();
    if (!contains_id(session.open_log_ids, *id)) return fail("active log must be open");
    next = std::string(*id);
  }
  if (next == session.active_log_id) return false;
  session.active_log_id = std::move(next);
  return true;
}

// One ID that isn't open rejects the whole selection. Order counts, so the same logs in another
// order are a change.
Result<bool> set_selected_logs(ApplicationSessionState& session, std::span<const std::string> log_ids) {
  std::vector<std::string> next = normalize_id_list(log_ids);
  for (const std::string& id : next) {
    if (!contains_id(session.open_log_ids, id)) return fail("selected logs must be open");
  }
  if (next == session.selected_log_ids) return false;
  session.selected_log_ids = std::move(next);
  return true;
}

void replace_open_logs(ApplicationSessionState& session, std::span<const std::string> log_ids) {
  session.open_log_ids = normalize_id_list(log_ids);
  settle_selection_and_active(session);
}

}  // namespace bw::host
