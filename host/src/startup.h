// Start-up of the host: entry point, start-up thread and fatal errors.
#pragma once

#include <string_view>

#include "app_context.h"

namespace kestrune {

// Prints the message to standard error and ends the process with code 101.
[[noreturn]] void fatal(std::string_view message);

// Runs `body` on a start-up thread with an 8 MiB stack and waits for it.
// A body that ends abnormally ends the process with code 101.
AppContext build_context_on_startup_thread(AppContext (*body)());

void run();
void host_main();

}  // namespace kestrune
