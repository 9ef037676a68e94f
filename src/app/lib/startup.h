// Start-up: the generated context, managed state, menu, command table and the setup step.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "app/lib/menu.h"
#include "app/shell/app.h"
#include "app/shell/command_table.h"
#include "app/shell/dispatcher.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// Stack of the context-creation thread (8 MiB).
inline constexpr std::size_t kContextThreadStackBytes = 8'388'608;

// Creates the generated context on a thread of its own with an 8 MiB stack and waits for it.
Result<AppContext> create_context_on_thread();

// Registers the managed state, once each, in start-up order.
void register_managed_state(App& app);

// A table with every handler that exists so far.
CommandTable make_command_table();

// Everything a transport needs: the application handle, the menu, the table and the command thread.
struct Runtime {
  explicit Runtime(AppContext context);
  // Async tasks still running use the table: the pools are joined before it goes.
  ~Runtime();

  App app;
  MenuBar menu;
  CommandTable table;
  Shell shell;
};

// Builds the runtime from the built-in configuration; fails only when the context or the menu cannot be made.
Result<std::unique_ptr<Runtime>> make_runtime();
// make_runtime, its failure printed to standard error.
Result<std::unique_ptr<Runtime>> start_runtime();

// The process's working directory (characters a path cannot show as text become U+FFFD), or the
// system's reason when it cannot be read.
Result<std::filesystem::path> working_directory();
// working_directory without its reason.
std::optional<std::filesystem::path> read_working_directory();

// The setup step: prepares crash reporting (off, panic hook installed), then hands the arguments (the
// first being the program) and the working directory to the incoming files. An unreadable working
// directory is the step's error, and then nothing is handed over.
Status setup_application(App& app, const std::vector<std::string>& arguments,
                         const Result<std::filesystem::path>& cwd);

}  // namespace bw::app
