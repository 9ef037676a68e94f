// The command vocabulary of session mutations and the checks a request passes before it is applied.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"

namespace bw::core {

inline constexpr std::string_view kMutationRequestContractName = "BrightwakeCoreSessionMutationRequest";
inline constexpr std::uint32_t kMutationRequestContractVersion = 1;

// Which logs a command names: one by `logHandle`, none, or several by `logHandles`.
enum class LogSelection : std::uint8_t { one, none, many };

struct MutationCommandInfo {
  std::string_view name;
  LogSelection selection = LogSelection::one;
  bool keyed = false;  // requires a key that normalises to a non-empty text
};

// None for a text that names no command (exact, case-sensitive).
const MutationCommandInfo* mutation_command_info(std::string_view command);
// Every command's name, in the order of the table above's lookup.
std::span<const std::string_view> mutation_command_names();

// The seven annotation keys setWindAnnotations accepts.
bool is_wind_annotation_key(std::string_view key);

// Every problem of the request, level "error", in the fixed order of the checks; empty when it may
// be applied. Changes nothing.
std::vector<SessionDiagnostic> validate_mutation_request(const CoreSessionMutationRequest& request);

}  // namespace bw::core
