// `brightwake describe`: what a command takes and answers, written from the commands' descriptions
// and the records' field tables; the same text makes docs/commands.md.
#pragma once

#include <string>
#include <string_view>

#include "app/lib/command_docs.h"

namespace bw::app {

// One command in full: request form, arguments, records field by field, reply, an example.
std::string describe_command(const CommandDoc& doc);
// Every command by family, one line each.
std::string describe_all();
// docs/commands.md: the list, then every command in full, then how to add a command.
std::string describe_markdown();

// "named arguments entryName, logId", "a portable binary body", ...: how the command takes its request.
std::string request_form_words(const CommandDoc& doc);
// The line a terminal adds to a refusal of the request's form (a missing argument, named arguments
// for a body or a body for named arguments, an unknown command): what the command takes and where
// to read more; empty for any other reply.
std::string form_hint(std::string_view command, std::string_view refusal);

// The `describe` subcommand: an empty name lists every command. Returns the exit status.
int run_describe(std::string_view command, bool markdown);

}  // namespace bw::app
