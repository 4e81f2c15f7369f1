// The platform services the page may call: save dialog, text-file write and
// link opener, each behind the page capability.

#include <gio/gdesktopappinfo.h>

#include <csignal>

#include "file_io.h"
#include "platform_internal.h"
#include "service_args.h"
#include "test_seams.h"

namespace kestrune {

namespace {

bool service_registered(const Platform& p, std::string_view name) {
  if (name == "plugin:dialog|save") return p.has(PlatformService::dialogs);
  if (name == "plugin:fs|write_text_file") return p.has(PlatformService::file_access);
  if (name == "plugin:opener|open_url") return p.has(PlatformService::link_opener);
  return false;
}

BridgeReply refused(std::string text) { return {false, false, std::move(text)}; }

// --- save dialog ---------------------------------------------------------

void accept_path(Platform& p, const std::string& path, const BridgeAnswer& answer) {
  if (auto resolved = resolve_scope_path(path)) p.file_scope.picked.push_back(*resolved);
  answer({true, true, json_quote(path)});
}

void save_dialog(Platform& p, const CommandRequest& req, const BridgeAnswer& answer) {
  std::string error;
  auto options = read_save_dialog_options(req, error);
  if (!options) return answer(refused(error));
  if (auto seam = seam_save_dialog_answer()) {
    if (seam->empty()) return answer({true, true, "null"});
    return accept_path(p, *seam, answer);
  }
  GtkFileChooser* chooser = new_file_chooser(options->title.empty() ? "Save file" : options->title.c_str(),
                                             p.main_window, GTK_FILE_CHOOSER_ACTION_SAVE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!options->default_path.empty()) {
    g_autofree gchar* base = g_path_get_basename(options->default_path.c_str());
    if (g_path_is_absolute(options->default_path.c_str())) {
      g_autofree gchar* dir = g_path_get_dirname(options->default_path.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
    }
    gtk_file_chooser_set_current_name(chooser, base);
  }
  for (const FileFilter& f : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  run_file_chooser(p, chooser, [&p, answer](std::vector<std::string> files) {
    if (files.empty()) return answer({true, true, "null"});
    accept_path(p, files.front(), answer);
  });
}

// --- text-file write ------------------------------------------------------

struct WriteJob {
  Platform* platform;
  std::string path;      // as the page gave it
  FileReplacement file;  // begun on the main thread in the same step as the scope check
  std::string contents;
  BridgeAnswer answer;
  BridgeReply reply;
};

BridgeReply open_refused(const std::string& path, const std::string& error) {
  return refused("failed to open file at path: " + path + " with error: " + error);
}

void write_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<WriteJob*>(data);
  Failure failure = write_all(job->file.fd(), job->contents);
  if (failure)
    job->file.discard();
  else
    failure = job->file.commit();
  if (failure)
    job->reply = refused("failed to write file at path: " + job->path + " with error: " + *failure);
  else
    job->reply = {true, true, "null"};
  g_task_return_boolean(task, TRUE);
}

void write_done(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<WriteJob*>(g_task_get_task_data(G_TASK(result)));
  job->answer(std::move(job->reply));
  Platform& p = *job->platform;
  std::erase_if(p.file_writes, [job](const FileWriteInFlight& write) { return write.job == job; });
  close_work_done(p);
}

// Whole content, the file replaced only whole: written beside it, synced
// and renamed over it, so a failed write leaves the earlier file as it was.
// The path is checked and the replacement begun in one step, so a link
// swapped in after the check cannot redirect the write; the writing itself
// runs off the main thread, and a close waits for it.
void write_text_file(Platform& p, const CommandRequest& req, const BridgeAnswer& answer) {
  std::string error;
  auto path = read_text_arg(req, "path", error);
  if (!path) return answer(refused(error));
  auto contents = read_text_arg(req, "contents", error);
  if (!contents) return answer(refused(error));
  // Past the close's bound nothing new is begun: it could not be made whole.
  if (p.close_state == CloseState::cutting || p.close_state == CloseState::closed)
    return answer(open_refused(*path, "the program is ending"));
  ScopedReplacement target = replace_in_scope(p.file_scope, *path);
  if (target.forbidden) return answer(refused(forbidden_path_refusal(*path)));
  if (target.failure) return answer(open_refused(*path, *target.failure));
  auto* job = new WriteJob{&p, *path, std::move(target.file), std::move(*contents), answer, {}};
  p.file_writes.push_back({job, job->file.stray()});
  GTask* task = g_task_new(nullptr, nullptr, write_done, nullptr);
  g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<WriteJob*>(j); });
  g_task_run_in_thread(task, write_in_thread);
  g_object_unref(task);
}

// --- link opener ----------------------------------------------------------

// In the handler's process before it starts: no signal blocked, as a
// program started from a terminal has it (the host's own block of the
// ending signals is for the web engine's processes).
void unblock_signals_in_child(gpointer) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Hands the address to the system's default handler; "" or the failure. A
// handler the host starts itself gets no signal blocked.
std::string launch_default_handler(const std::string& url) {
  GError* error = nullptr;
  g_autofree gchar* scheme = g_uri_parse_scheme(url.c_str());
  GAppInfo* app = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  bool launched;
  if (app && G_IS_DESKTOP_APP_INFO(app)) {
    GList uris{const_cast<gchar*>(url.c_str()), nullptr, nullptr};
    launched = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                         unblock_signals_in_child, nullptr, nullptr, nullptr, &error);
  } else {
    launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  }
  if (app) g_object_unref(app);
  if (launched) return "";
  std::string text = error ? error->message : "failed to open url";
  g_clear_error(&error);
  return text;
}

void open_url(Platform& p, const CommandRequest& req, const BridgeAnswer& answer) {
  std::string error;
  auto url = read_text_arg(req, "url", error);
  if (!url) return answer(refused(error));
  if (!url_allowed(p.ctx.permissions.capability.opener_url_scope, *url)) return answer(refused(url_refusal(*url)));
  const std::string error_text = launch_default_handler(*url);
  answer(error_text.empty() ? BridgeReply{true, true, "null"} : refused(error_text));
}

}  // namespace

void run_service_command(Platform& p, const CallOrigin& origin, CommandRequest req, BridgeAnswer answer) {
  if (auto refusal = check_command_access(p.ctx.permissions.capability, req.name, origin))
    return answer(refused(*refusal));
  if (!service_registered(p, req.name)) return answer(refused(not_found_refusal(req.name)));
  if (req.name == "plugin:dialog|save") return save_dialog(p, req, answer);
  if (req.name == "plugin:fs|write_text_file") return write_text_file(p, req, answer);
  open_url(p, req, answer);
}

bool open_outside(const Platform& p, const std::string& url) {
  if (!url_allowed(p.ctx.permissions.capability.opener_url_scope, url)) return false;
  const std::string error = launch_default_handler(url);
  if (!error.empty()) g_warning("cannot open %s: %s", url.c_str(), error.c_str());
  return error.empty();
}

ScopeDirs user_scope_dirs() {
  const auto dir = [](GUserDirectory d) {
    const char* path = g_get_user_special_dir(d);
    return std::string(path ? path : "");
  };
  return {dir(G_USER_DIRECTORY_DOWNLOAD), dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir()};
}

std::string downloads_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
}

}  // namespace kestrune
