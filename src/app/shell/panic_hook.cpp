#include "app/shell/panic_hook.h"

#include <memory>
#include <mutex>

namespace bw::app {

namespace {

struct HookCell {
  std::mutex mutex;
  std::shared_ptr<const PanicHook> hook;
};

// Never destroyed: a thread may fail while the process is ending.
HookCell& hook_cell() {
  static HookCell* cell = new HookCell;
  return *cell;
}

}  // namespace

std::string NativePanic::description() const {
  std::string text = "panicked at " + location;
  if (message) {
    text.append(":\n");
    text.append(*message);
  }
  return text;
}

PanicHook take_panic_hook() {
  HookCell& cell = hook_cell();
  std::lock_guard lock(cell.mutex);
  std::shared_ptr<const PanicHook> hook = std::move(cell.hook);
  return hook ? *hook : PanicHook{};
}

void set_panic_hook(PanicHook hook) {
  auto shared = std::make_shared<const PanicHook>(std::move(hook));
  HookCell& cell = hook_cell();
  std::lock_guard lock(cell.mutex);
  cell.hook = std::move(shared);
}

void raise_native_panic(const NativePanic& panic) {
  std::shared_ptr<const PanicHook> hook;
  {
    // The hook runs outside the lock, so several threads may panic at once.
    HookCell& cell = hook_cell();
    std::lock_guard lock(cell.mutex);
    hook = cell.hook;
  }
  if (hook && *hook) (*hook)(panic);
}

}  // namespace bw::app
