# Sourced by the example scripts: requests to the `brightwake batch` coprocess BW, one line each.
# send REQUEST: the answer's value is left in $value (a session answer's JSON text read as JSON). A
# refusal ends the calling script with its error, named by $script_name.
send() {
  local reply
  [ -n "$1" ] || { echo "$script_name: an empty request" >&2; exit 1; }
  printf '%s\n' "$1" >&"${BW[1]}"
  IFS= read -r reply <&"${BW[0]}" || { echo "$script_name: the batch ended" >&2; exit 1; }
  if [ "$(jq -r .ok <<<"$reply")" != true ]; then
    echo "$script_name: $(jq -r .command <<<"$1") refused: $(jq -c .error <<<"$reply")" >&2
    exit 1
  fi
  value="$(jq -c '.value | if type == "string" then fromjson else . end' <<<"$reply")"
}
# The session's model revision, which mutating requests name as expected.
model_revision() {
  send '{"command":"core_session_info"}'
  jq -r .revisions.modelRevision <<<"$value"
}
