// The one process-wide handler of native panics: a fault escaping a command (or any other fatal
// internal error that the program reports) reaches it on the failing thread. It can be replaced
// while keeping the previous one.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace bw::app {

struct NativePanic {
  // The panic message; none when the fault carried no text.
  std::optional<std::string> message;
  // Where it was raised, as "file:line:column" or a short place name.
  std::string location;

  // "panicked at <location>" and, when there is a message, ":\n<message>".
  std::string description() const;
};

using PanicHook = std::function<void(const NativePanic&)>;

// Removes the current hook and hands it back (an empty function when none is installed).
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the installed hook, if any, on the calling thread.
void raise_native_panic(const NativePanic& panic);

}  // namespace bw::app
