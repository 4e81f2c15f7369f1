/*
 * Starts the host. run registers three platform services and the command router on a builder,
 * builds the AppContext on a start-up thread with an 8 MiB stack, ignores SIGXFSZ, removes stale
 * temporary files and hands the builder and context to build_and_run. A failure to start that
 * thread or to run the application ends the process with code 101 through fatal.
 */
#include "startup.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command_request.h"
#include "data_store.h"
#include "platform.h"

namespace kestrune {

namespace {

constexpr size_t startup_stack_size = 8 * 1024 * 1024;

// Passed by pointer to the thread; result stays null until body returns.
struct StartupJob {
  AppContext (*body)();
  std::unique_ptr<AppContext> result;
};

void* startup_thread(void* data) {
  auto* job = static_cast<StartupJob*>(data);
  pthread_setname_np(pthread_self(), "gen-context");
  try {
    // An exception cannot leave the thread's function, so it is caught here, and _Exit ends the
    // process at once without running exit handlers.
    job->result = std::make_unique<AppContext>(job->body());
  } catch (...) {
    std::fputs("kestrune: the generated context failed during creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

}  // namespace

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

AppContext build_context_on_startup_thread(AppContext (*body)()) {
  StartupJob job{body, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  int err = pthread_attr_init(&attr);
  if (!err) err = pthread_attr_setstacksize(&attr, startup_stack_size);
  if (!err) err = pthread_create(&thread, &attr, startup_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread functions return their error code instead of setting errno, so err itself goes to
  // strerror.
  if (err) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  // job lives in this frame, so the thread must be joined before returning. After the join, result
  // is set, because a body that throws never lets the thread return.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

void run() {
  block_ending_signals();
  AppBuilder builder = app_builder_default();
  register_service(builder, PlatformService::link_opener);
  register_service(builder, PlatformService::dialogs);
  register_service(builder, PlatformService::file_access);
  set_command_handler(builder, &command_router_entry);
  AppContext context = build_context_on_startup_thread(&context_thread_main);
  // A write past the file-size limit then fails with its error (the save
  // answers "File too large") instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  remove_stale_temp_files();
  if (auto error = build_and_run(std::move(builder), std::move(context)))
    fatal("error while running kestrune application: " + *error);
}

void host_main() { run(); }

}  // namespace kestrune
