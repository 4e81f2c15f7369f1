/*
 * Decides which paths and addresses the page may reach, and opens the permitted paths. A path is
 * first turned into an absolute, normalised, link-resolved form by resolve_scope_path.
 * allowed_resolved then refuses anything in the data folder and anything matching a deny pattern,
 * and accepts a picked file or an allow pattern. Patterns have $DOWNLOAD, $DOCUMENT or $HOME
 * expanded and are matched by the recursive glob_from. open_in_scope and replace_in_scope open
 * that same resolved string with the no-link functions of file_io, so the path that was checked is
 * the one opened.
 */
#include "file_scope.h"

#include <filesystem>

#include "data_location.h"

namespace kestrune {

namespace {

struct GlobOptions {
  bool literal_separator, literal_leading_dot;
};

// at_start: t begins a path component (the text's start or just after "/").
bool glob_from(std::string_view p, std::string_view t, const GlobOptions& o, bool at_start) {
  // A wildcard may not take the "." that begins a hidden component.
  const auto hidden_at = [&](size_t i) {
    return o.literal_leading_dot && t[i] == '.' && (i == 0 ? at_start : t[i - 1] == '/');
  };
  const auto rest_from = [&](std::string_view rest, size_t i) {
    // The component-start flag for the remainder is recomputed: true right after a "/", and
    // inherited only at offset 0.
    return glob_from(rest, t.substr(i), o, i == 0 ? at_start : t[i - 1] == '/');
  };
  if (p.empty()) return t.empty();
  if (p.starts_with("**") && o.literal_separator) {
    for (size_t i = 0; i <= t.size(); ++i) {
      if (rest_from(p.substr(2), i)) return true;
      if (i < t.size() && hidden_at(i)) return false;
    }
    return false;
  }
  if (p[0] == '*') {
    for (size_t i = 0; i <= t.size(); ++i) {
      if (rest_from(p.substr(1), i)) return true;
      // Example: "*.txt" against ".a.txt" with literal_leading_dot fails at i = 0 and then stops,
      // since "*" may not take the leading dot.
      if (i < t.size() && ((o.literal_separator && t[i] == '/') || hidden_at(i))) return false;
    }
    return false;
  }
  if (t.empty()) return false;
  // "?" is refused for a "/" under literal_separator or for a hidden dot; any other pattern
  // character must equal the text's.
  if (p[0] == '?' ? ((o.literal_separator && t[0] == '/') || hidden_at(0)) : p[0] != t[0]) return false;
  return rest_from(p.substr(1), 1);
}

// "$VAR/rest" with the variable's folder resolved; nothing when it is unknown.
std::optional<std::string> expand_pattern(const std::string& pattern, const ScopeDirs& dirs) {
  const std::pair<std::string_view, const std::string*> vars[] = {
      {"$DOWNLOAD", &dirs.download}, {"$DOCUMENT", &dirs.document}, {"$HOME", &dirs.home}};
  for (const auto& [name, dir] : vars) {
    if (!pattern.starts_with(name)) continue;
    const std::string_view rest = std::string_view(pattern).substr(name.size());
    // A name followed by more letters, as in "$HOMEX", is not this variable.
    if (!rest.empty() && rest[0] != '/') continue;
    // An unknown folder makes the pattern match nothing rather than fall back to a relative form.
    if (dir->empty()) return std::nullopt;
    auto base = resolve_scope_path(*dir);
    if (!base) return std::nullopt;
    return *base + std::string(rest);
  }
  // An unknown "$" variable gives nothing; a pattern without "$" is used as written.
  return pattern.starts_with('$') ? std::nullopt : std::optional<std::string>(pattern);
}

bool any_match(const std::vector<std::string>& patterns, const ScopeDirs& dirs, const std::string& path) {
  for (const std::string& pattern : patterns)
    if (auto expanded = expand_pattern(pattern, dirs); expanded && glob_match(*expanded, path, true, true)) return true;
  return false;
}

// Absolute, lexically normal and symlink-resolved, also for a relative path.
std::string resolved_form(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  // If link resolution fails, the normalised absolute path is used; trailing slashes are dropped
  // so that inside compares like forms.
  std::string out = (ec ? absolute : resolved).string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  // The boundary check keeps "/home/ab" out of "/home/a".
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The data folder, its backups folder and the data file, each as the links
// that lead to them resolve now.
bool in_data_folder(const std::string& resolved) {
  const std::filesystem::path dir = data_dir_location();
  // Each is resolved separately, since the backups folder or the data file may be a link leading
  // elsewhere.
  for (const auto& sealed : {dir, dir / BACKUPS_FOLDER_NAME, dir / DATA_FILE_NAME})
    if (inside(resolved, resolved_form(sealed))) return true;
  return false;
}

bool allowed_resolved(const FileScope& scope, const std::string& resolved) {
  // Refusals come first: the data folder, then deny patterns, which outrank both picked files and
  // allow patterns.
  if (in_data_folder(resolved)) return false;
  if (any_match(scope.patterns.deny, scope.dirs, resolved)) return false;
  for (const std::string& file : scope.picked)
    if (file == resolved) return true;
  return any_match(scope.patterns.allow, scope.dirs, resolved);
}

}  // namespace

bool glob_match(std::string_view p, std::string_view t, bool literal_separator, bool literal_leading_dot) {
  return glob_from(p, t, {literal_separator, literal_leading_dot}, true);
}

std::optional<std::string> resolve_scope_path(std::string_view path) {
  namespace fs = std::filesystem;
  const fs::path p{std::string(path)};
  if (path.empty() || !p.is_absolute()) return std::nullopt;
  // ".." is refused outright rather than normalised away.
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return std::nullopt;
  std::string out = resolved.string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

bool path_allowed(const FileScope& scope, std::string_view path) {
  const auto resolved = resolve_scope_path(path);
  return resolved && allowed_resolved(scope, *resolved);
}

ScopedFile open_in_scope(const FileScope& scope, std::string_view path, int flags, mode_t mode) {
  ScopedFile file;
  const auto resolved = resolve_scope_path(path);
  if (!resolved || !allowed_resolved(scope, *resolved)) {
    // Only forbidden is set; failure stays empty and no descriptor is opened.
    file.forbidden = true;
    return file;
  }
  file.failure = open_no_links(*resolved, flags, mode, file.fd);
  return file;
}

ScopedReplacement replace_in_scope(const FileScope& scope, std::string_view path, mode_t mode) {
  ScopedReplacement replacement;
  const auto resolved = resolve_scope_path(path);
  if (!resolved || !allowed_resolved(scope, *resolved)) {
    replacement.forbidden = true;
    return replacement;
  }
  replacement.failure = begin_replace_no_links(*resolved, mode, replacement.file);
  return replacement;
}

bool opener_scheme(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
    if (url.starts_with(scheme)) return true;
  return false;
}

bool url_allowed(const GlobalScope& url_scope, std::string_view url) {
  const auto matches = [url](const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns)
      if (glob_match(pattern, url, false)) return true;
    return false;
  };
  // The scheme must be one the opener hands outside, then match an allow pattern and no deny
  // pattern; "*" here crosses "/".
  return opener_scheme(url) && matches(url_scope.allow) && !matches(url_scope.deny);
}

std::string forbidden_path_refusal(std::string_view path) { return "forbidden path: " + std::string(path); }
std::string url_refusal(std::string_view url) { return "Not allowed to open url " + std::string(url); }

}  // namespace kestrune
