// The open, active and selected logs of the application session: cleaning at load, the commands
// that choose the active and selected logs, and replacing the open logs.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/json/value.h"

namespace bw::host {

// Whether one of the remaining texts of `rest` equals `text` byte for byte. `rest` moves on to
// just after the first equal one, or to its end, so a second call looks only at later texts.
bool string_slice_iter_contains(std::span<const std::string>& rest, std::string_view text);

// The same walk; `passed` counts the texts before the equal one (its index in `rest` as given),
// or every text looked at when none is equal.
struct StringSlicePosition {
  bool found = false;
  std::size_t passed = 0;
};
StringSlicePosition string_slice_iter_position(std::span<const std::string>& rest, std::string_view text);

// Whether the whole list holds the id (the walk above from its start).
bool contains_id(std::span<const std::string> ids, std::string_view id);

// Each id trimmed of Unicode white space, blanks and repeats dropped, first occurrences in order.
std::vector<std::string> normalize_id_list(std::span<const std::string> ids);
// The id trimmed of Unicode white space (a view into `value`), or "<name> must not be empty" when
// nothing is left.
Result<std::string_view> require_trimmed_id(std::string_view value, std::string_view name);

// The session read back from a value and repaired; the default session when it does not read or
// carries another contract. Never fails.
ApplicationSessionState normalize_application_session(json::Value value);

// Whether the active log changed; none clears it.
Result<bool> set_active_log(ApplicationSessionState& session, const std::optional<std::string>& log_id);
// Whether the selection changed in content or order.
Result<bool> set_selected_logs(ApplicationSessionState& session, std::span<const std::string> log_ids);

// The open logs become the cleaned ids; the selection keeps open ids, an active log no longer open
// gives way to the first open one.
void replace_open_logs(ApplicationSessionState& session, std::span<const std::string> log_ids);

}  // namespace bw::host
