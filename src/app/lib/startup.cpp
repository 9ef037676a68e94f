// Start-up order of the application and the setup step.
#include "app/lib/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/core_session/session_commands.h"
#include "app/incoming_files/incoming_files.h"
#include "app/lib/commands.h"
#include "app/observability/native_panic.h"
#include "app/observability/reporting_switch.h"
#include "app/video_media/video_media_registry.h"
#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// Thread entry: the result goes through the pointer into the caller's context, so the return value
// carries nothing.
void* build_context(void* out) {
  *static_cast<AppContext*>(out) = generated_context();
  return nullptr;
}

}  // namespace

// The new thread writes to a local of this function, which is valid only because the join comes
// before the return.
Result<AppContext> create_context_on_thread() {
  AppContext context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread;
  // pthread_create returns its error number instead of setting errno, hence strerror(rc) below.
  const int rc = pthread_create(&thread, &attr, build_context, &context);
  // A started thread no longer needs the attributes; destroying them before the test covers both
  // outcomes.
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  // The name must be set before the join, after which the thread handle is no longer valid.
  pthread_setname_np(thread, "bw-context");
  pthread_join(thread, nullptr);
  return context;
}

void register_managed_state(App& app) {
  app.managed().manage<IncomingFiles>();
  app.managed().manage<CoreSessionHostState>();
  app.managed().manage<VideoMediaRegistryState>();
}

CommandTable make_command_table() {
  CommandTable table;
  register_all_commands(table);
  return table;
}

// Members are built in declaration order: app and table exist before shell takes them. The menu
// stays empty until make_runtime fills it.
Runtime::Runtime(AppContext context) : app(std::move(context)), table(make_command_table()), shell(app, table) {}

// The body runs before any member is destroyed, so app and table still exist during all three
// calls.
Runtime::~Runtime() {
  shell.shutdown();
  app.shutdown();
  release_native_panic_hook(app);
}

Result<std::unique_ptr<Runtime>> make_runtime() {
  auto context = create_context_on_thread();
  if (!context) return context.failure();
  // The product name is read here because the context is moved into the Runtime below.
  auto menu = build_app_menu(context->product_name);
  if (!menu) return fail("error while building Brightwake beta: " + menu.error());
  // On the heap, the app and table handed to shell keep their addresses when the pointer is moved.
  auto runtime = std::make_unique<Runtime>(std::move(*context));
  register_managed_state(runtime->app);
  runtime->menu = std::move(*menu);
  return runtime;
}

Result<std::unique_ptr<Runtime>> start_runtime() {
  auto runtime = make_runtime();
  if (!runtime) std::fprintf(stderr, "%s\n", runtime.error().c_str());
  return runtime;
}

std::optional<std::filesystem::path> read_working_directory() {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing.
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return std::filesystem::path(decode_utf8_lossy(cwd.native()));
}

void setup_application(App& app, const std::vector<std::string>& arguments,
                       const std::optional<std::filesystem::path>& cwd) {
  init_crash_reporting(app);
  accept_incoming_arguments(app, arguments, cwd);
}

}  // namespace bw::app
