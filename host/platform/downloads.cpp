// The page's downloads: their files in the Downloads folder, retries of unknown blobs, failures told to the page.
#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "download_path.h"
#include "file_io.h"
#include "local_origin.h"
#include "platform_internal.h"
#include "test_seams.h"

namespace kestrune {

namespace {

// What the host keeps with a download it started for the page: the object
// URL, the file name the page gave it, and how often it has been asked for.
struct PageDownload {
  std::string address, name;
  int tries;
};
constexpr const char* page_download_key = "kestrune-page-download";
// The file in the Downloads folder that a download was given, or why none.
constexpr const char* download_file_key = "kestrune-download-file";

const PageDownload* page_download_of(WebKitDownload* download) {
  return static_cast<const PageDownload*>(g_object_get_data(G_OBJECT(download), page_download_key));
}

const DownloadDestination* download_file_of(WebKitDownload* download) {
  return static_cast<const DownloadDestination*>(g_object_get_data(G_OBJECT(download), download_file_key));
}

struct HeldDownload {
  Platform* platform;
  WebKitDownload* download;  // referenced
  std::string uri;
};

// The download goes on into its file, unless it has ended meanwhile.
gboolean release_download(gpointer data) {
  std::unique_ptr<HeldDownload> held(static_cast<HeldDownload*>(data));
  const auto& downloads = held->platform->downloads;
  if (std::find(downloads.begin(), downloads.end(), held->download) != downloads.end())
    webkit_download_set_destination(held->download, held->uri.c_str());
  g_object_unref(held->download);
  return G_SOURCE_REMOVE;
}

// Downloads land in the Downloads folder (made when missing) under their
// suggested names (or the name the page gave its object URL), never over an
// existing file. When no file can be taken the download ends as failed.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const std::string dir = downloads_dir();
  g_mkdir_with_parents(dir.c_str(), 0700);
  const PageDownload* page = page_download_of(download);
  const std::string wanted = page ? page->name : suggested ? suggested : "";
  auto* file = new DownloadDestination(reserve_download_destination(dir, wanted));
  g_object_set_data_full(G_OBJECT(download), download_file_key, file,
                         [](gpointer data) { delete static_cast<DownloadDestination*>(data); });
  if (file->path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree gchar* uri = g_filename_to_uri(file->path.c_str(), nullptr, nullptr);
  // The empty file just taken is the one to fill.
  webkit_download_set_allow_overwrite(download, TRUE);
  if (const guint hold = seam_download_hold_ms()) {
    g_timeout_add(hold, release_download,
                  new HeldDownload{static_cast<Platform*>(data), WEBKIT_DOWNLOAD(g_object_ref(download)), uri});
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// The page's object URL is known to the network process only once the page's
// own message about it has arrived there; a download asked for before that
// fails as a missing blob and is asked for again a little later.
constexpr int download_tries = 100;
constexpr guint download_retry_ms = 50;

void download_finished(WebKitDownload* download, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  if (std::erase(p.downloads, download)) g_object_unref(download);
  close_work_done(p);
}

// A close waits for the download from now until it finishes (or fails).
void track_download(Platform& p, WebKitDownload* download) {
  if (std::find(p.downloads.begin(), p.downloads.end(), download) != p.downloads.end()) return;
  p.downloads.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  g_signal_connect(download, "finished", G_CALLBACK(download_finished), &p);
}

void start_page_download(Platform& p, WebKitWebView* view, PageDownload page) {
  WebKitDownload* download = webkit_web_view_download_uri(view, page.address.c_str());
  g_object_set_data_full(G_OBJECT(download), page_download_key, new PageDownload(std::move(page)),
                         [](gpointer data) { delete static_cast<PageDownload*>(data); });
  track_download(p, download);
  g_object_unref(download);
}

struct DownloadRetry {
  Platform* platform;
  GWeakRef view;
  PageDownload page;
};

// Asks again for one of the page's downloads that found no blob (before or
// after its name was taken); false when it is not to be tried again.
bool retry_page_download(Platform& p, WebKitDownload* download, GError* error) {
  const PageDownload* page = page_download_of(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!page || !view || page->tries >= download_tries || p.close_state == CloseState::cutting ||
      std::strcmp(g_quark_to_string(error->domain), "WebKitBlobResource") != 0)
    return false;
  auto* retry = new DownloadRetry{&p, {}, {page->address, page->name, page->tries + 1}};
  g_weak_ref_init(&retry->view, view);
  ++p.download_retries;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, download_retry_ms,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<DownloadRetry*>(data);
        if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&r->view))) {
          start_page_download(*r->platform, v, r->page);
          g_object_unref(v);
        }
        return G_SOURCE_REMOVE;
      },
      retry,
      [](gpointer data) {
        auto* r = static_cast<DownloadRetry*>(data);
        g_weak_ref_clear(&r->view);
        --r->platform->download_retries;
        close_work_done(*r->platform);
        delete r;
      });
  return true;
}

// Removes what a failed download left of the file it took: only that file
// (the same one it created), never one another download has taken since.
void remove_unfinished_file(const DownloadDestination* file) {
  GStatBuf st;
  if (file && !file->path.empty() && g_lstat(file->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_dev == file->device && st.st_ino == file->inode)
    g_unlink(file->path.c_str());
}

// The page's error notice for a download that did not arrive.
void tell_page_download_failed(WebKitWebView* view, const std::string& name, const std::string& reason) {
  g_autofree gchar* valid_name = g_utf8_make_valid(name.c_str(), -1);
  g_autofree gchar* valid_reason = g_utf8_make_valid(reason.c_str(), -1);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", valid_name);
  g_variant_dict_insert(&args, "reason", "s", valid_reason);
  webkit_web_view_call_async_javascript_function(
      view, "if (typeof showDownloadFailure === 'function') showDownloadFailure(name, reason);", -1,
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Quirk: WebKitGTK ends a download whose file it could not write (a full
// disk, a write error) as cancelled, without the system's error; only the
// host cancels downloads, and only when no file was taken. Less free space
// in the folder than the file's length tells a full disk. Can go once
// WebKitGTK reports the system's error of a download's write.
std::string unwritten_download_reason(WebKitDownload* download, const DownloadDestination& file) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
  g_autofree gchar* dir = g_path_get_dirname(file.path.c_str());
  struct statvfs fs {};
  if (::statvfs(dir, &fs) == 0 && static_cast<guint64>(fs.f_bavail) * fs.f_frsize < length)
    return os_error_text(ENOSPC);
  return "The file could not be written";
}

// Why a download failed: the system's error when no file could be taken,
// the end of the program when the close's bound cut it, else WebKit's (a
// blob still missing after every try comes with no message).
std::string download_failure_reason(const Platform& p, WebKitDownload* download, const DownloadDestination* file,
                                    GError* error) {
  if (file && !file->failure.empty()) return file->failure;
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (cancelled && p.close_state == CloseState::cutting) return "the program ended before it was done";
  if (file && cancelled) return unwritten_download_reason(download, *file);
  if (error->message && *error->message) return error->message;
  return "its data could not be read";
}

// A failed download leaves nothing behind under the name it took; one of the
// page's that found no blob is tried again, silently; any other is told to
// the page and on the program's standard error, and a close waiting for it
// brings the window back to show that.
void download_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  const DownloadDestination* file = download_file_of(download);
  remove_unfinished_file(file);
  if (retry_page_download(p, download, error)) return;
  const std::string reason = download_failure_reason(p, download, file, error);
  const PageDownload* page = page_download_of(download);
  const std::string name = file ? file->name : page ? page->name : "download";
  std::fprintf(stderr, "kestrune: download of %s failed: %s\n", name.c_str(), reason.c_str());
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view) tell_page_download_failed(view, name, reason);
  bring_windows_back(p);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), &p);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed), &p);
  track_download(p, download);
  if (p.close_state == CloseState::cutting) webkit_download_cancel(download);
}

}  // namespace

void cut_downloads(Platform& p) {
  const std::vector<WebKitDownload*> downloads = p.downloads;
  for (WebKitDownload* download : downloads) {
    g_object_ref(download);  // its finish, as the cancel may emit it, lets go of it
    webkit_download_cancel(download);
    remove_unfinished_file(download_file_of(download));
    g_object_unref(download);
  }
}

void connect_downloads(Platform& p) { g_signal_connect(p.web, "download-started", G_CALLBACK(download_started), &p); }

// A link to one of the page's object URLs whose fragment names the file is
// downloaded by the host itself: as a navigation of the page, a second
// download clicked right after it could cancel it before it began. Other
// object URLs go the web view's own way.
bool download_object_url(Platform& p, WebKitWebView* view, const char* uri) {
  const std::string own_blob = std::string("blob:") + local_origin + "/";
  const char* hash = std::strchr(uri, '#');
  if (!g_str_has_prefix(uri, own_blob.c_str()) || !hash) return false;
  g_autofree gchar* name = g_uri_unescape_string(hash + 1, nullptr);
  if (!name || !*name) return false;
  start_page_download(p, view, {std::string(uri, hash), name, 1});
  return true;
}

}  // namespace kestrune
