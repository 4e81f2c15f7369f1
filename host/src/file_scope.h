// The scopes of the page's services: which paths a write may reach and which
// addresses the link opener hands outside.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.h"

namespace kestrune {

struct GlobalScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// "*" and "?" with "**" crossing "/" when literal_separator is set; with
// literal_leading_dot no wildcard matches the "." that begins a component
// (hidden files and folders need it written in the pattern).
bool glob_match(std::string_view pattern, std::string_view text, bool literal_separator,
                bool literal_leading_dot = false);

// The folders behind $DOWNLOAD, $DOCUMENT and $HOME ("" when unknown).
struct ScopeDirs {
  std::string download, document, home;
};

// The file-access scope: path patterns over the folders, and the files picked
// in the save dialog during the run (held in resolved form).
struct FileScope {
  GlobalScope patterns;
  ScopeDirs dirs;
  std::vector<std::string> picked;
};

// Absolute, lexically normalised and symlink-resolved form of a path, or
// nothing for a relative path or one with a ".." segment.
std::optional<std::string> resolve_scope_path(std::string_view path);

// Whether a write may reach the path: inside the scope's patterns, or one of
// its picked files. Never the data folder, its backups folder or the data
// file, wherever they lie and whatever links lead to them: only the data
// store's own save writes them.
bool path_allowed(const FileScope& scope, std::string_view path);

// A path of the scope, checked and opened in one step: the checked path
// (symlink-resolved) is the one opened, with no link followed on the way.
struct ScopedFile {
  Fd fd;
  bool forbidden = false;  // outside the scope: nothing was opened
  Failure failure;         // the system's error when the open failed
};
ScopedFile open_in_scope(const FileScope& scope, std::string_view path, int flags, mode_t mode = 0644);

// A whole-file replacement of a path of the scope, checked and begun in one
// step as open_in_scope opens: the checked path (symlink-resolved) is the
// one replaced, its folder reached with no link followed, the new file made
// beside it there (see begin_replace_no_links). A new file takes `mode`
// under the umask.
struct ScopedReplacement {
  FileReplacement file;
  bool forbidden = false;  // outside the scope: nothing was opened
  Failure failure;         // the system's error when the replacement could not begin
};
ScopedReplacement replace_in_scope(const FileScope& scope, std::string_view path, mode_t mode = 0644);

// The schemes whose addresses the link opener may hand outside.
bool opener_scheme(std::string_view url);
bool url_allowed(const GlobalScope& url_scope, std::string_view url);

std::string forbidden_path_refusal(std::string_view path);
std::string url_refusal(std::string_view url);

}  // namespace kestrune
