// The host's web-view platform: an application builder with services and a
// page-command handler, built into one window with a web view over GTK 3 and
// WebKitGTK. No GTK type appears in this header.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_context.h"
#include "command_request.h"

namespace kestrune {

enum class PlatformService { link_opener, dialogs, file_access };

// The handler of every page command that no platform service takes.
using PageCommandHandler = bool (*)(CommandRequest);

struct AppBuilder {
  std::vector<PlatformService> services;
  PageCommandHandler handler = nullptr;
};

// A builder with no services and a handler that handles no command.
AppBuilder app_builder_default();
void register_service(AppBuilder& builder, PlatformService service);
void set_command_handler(AppBuilder& builder, PageCommandHandler handler);

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so that every
// thread and process started from it (the web engine's among them) inherits
// the block and a signal sent to the whole process group, as a terminal
// sends Ctrl+C, reaches only the program's close. Called first, before any
// thread starts.
void block_ending_signals();

// Builds the application from the builder and the context, opens its window
// and runs the event loop on this thread until the window closes. Returns a
// description of the failure when the application cannot be built or run.
std::optional<std::string> build_and_run(AppBuilder builder, AppContext context);

}  // namespace kestrune
