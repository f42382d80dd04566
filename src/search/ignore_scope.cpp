// Scopes of ignore rules, the work trees they belong to, and the user's
// global excludes file found through the git configuration (read here as
// text, without running anything).
#include "src/search/ignore_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/xalloc.h"
#include "src/search/ignore_rules.h"
#include "src/settings/settings.h"

namespace {

// Read at start-up, before any worker exists; never changed after.
ignore_list *global_excludes;

// The whole of a small file, or false when it cannot be read.
bool read_small_file(int at_fd, std::string const &path, std::string *text) {
  int fd = openat(at_fd, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  text->clear();
  char block[4096];
  for (ssize_t got; regular;) {
    got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text->append(block, size_t(got));
  }
  close(fd);
  return regular;
}

// The value of core.excludesFile in the configuration text, if set: the
// last assignment wins. Section and key names compare without case; a
// value may be quoted, and "#" or ";" outside quotes starts a comment.
bool config_excludes_file(std::string const &text, std::string *value) {
  bool found = false;
  bool in_core = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos) continue;
    if (line[i] == '[') {
      size_t close = line.find(']', i);
      if (close == std::string::npos) continue;
      std::string section = line.substr(i + 1, close - i - 1);
      for (char &c : section) c = char(tolower(static_cast<unsigned char>(c)));
      in_core = section == "core";
      i = line.find_first_not_of(" \t\r", close + 1);
      if (i == std::string::npos) continue;
    }
    if (!in_core || line[i] == '#' || line[i] == ';') continue;
    size_t key_end = i;
    while (key_end < line.size() &&
           (isalnum(static_cast<unsigned char>(line[key_end])) ||
            line[key_end] == '-'))
      key_end++;
    std::string key = line.substr(i, key_end - i);
    for (char &c : key) c = char(tolower(static_cast<unsigned char>(c)));
    if (key != "excludesfile") continue;
    size_t equals = line.find_first_not_of(" \t", key_end);
    if (equals == std::string::npos || line[equals] != '=') continue;
    std::string result;
    bool quoted = false;
    size_t kept = 0;  // length of result up to its last byte not to trim
    for (size_t j = equals + 1; j < line.size(); j++) {
      char c = line[j];
      if (c == '"') {
        quoted = !quoted;
        kept = result.size();
        continue;
      }
      if (!quoted && (c == '#' || c == ';')) break;
      if (c == '\\' && j + 1 < line.size()) {
        char n = line[++j];
        result += n == 'n' ? '\n' : n == 't' ? '\t' : n;
        kept = result.size();
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
        if (!result.empty()) result += c;
        continue;
      }
      result += c;
      kept = result.size();
    }
    result.resize(kept);
    *value = result;
    found = true;
  }
  return found;
}

std::string user_config_home() {
  char const *xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return xdg;
  char const *home = getenv("HOME");
  return home && *home ? std::string(home) + "/.config" : std::string();
}

std::string global_excludes_path() {
  char const *home = getenv("HOME");
  std::string config_home = user_config_home();
  std::string name;
  std::string text;
  bool named = false;
  if (!config_home.empty() &&
      read_small_file(AT_FDCWD, config_home + "/git/config", &text))
    named |= config_excludes_file(text, &name);
  if (home && *home &&
      read_small_file(AT_FDCWD, std::string(home) + "/.gitconfig", &text))
    named |= config_excludes_file(text, &name);
  if (!named) return config_home.empty() ? "" : config_home + "/git/ignore";
  if (name.compare(0, 2, "~/") == 0 && home) name = home + name.substr(1);
  return name;
}

ignore_list *read_reported(int at_fd, std::string const &name,
                           std::string const &shown) {
  ignore_list *list;
  if (ignore_list_read(at_fd, name.c_str(), &list) != 0)
    report_file_error(shown.c_str(), errno);
  return list;
}

// The directory that holds a work tree's administrative files, as named by
// its ".git" (at at_fd, prefix + ".git"): the ".git" directory itself, or
// for a ".git" file the directory it points to, or that directory's common
// one. Empty when there is none.
std::string git_directory(int at_fd, std::string const &prefix) {
  std::string dot_git = prefix + ".git";
  struct stat st;
  if (fstatat(at_fd, dot_git.c_str(), &st, 0) != 0) return "";
  if (S_ISDIR(st.st_mode)) return dot_git;
  std::string text;
  if (!read_small_file(at_fd, dot_git, &text) ||
      text.compare(0, 8, "gitdir: ") != 0)
    return "";
  std::string dir = text.substr(8, text.find_first_of("\r\n") - 8);
  if (dir.empty()) return "";
  if (dir[0] != '/') dir = prefix + dir;
  // A linked work tree shares the exclude file of its main one.
  std::string common;
  if (read_small_file(at_fd, dir + "/commondir", &common)) {
    common = common.substr(0, common.find_first_of("\r\n"));
    if (!common.empty()) dir = common[0] == '/' ? common : dir + "/" + common;
  }
  return dir;
}

ignore_scope *scope_new(ignore_scope *parent, char const *name) {
  auto *s = new ignore_scope{};
  s->users.store(1, std::memory_order_relaxed);
  s->parent = parent;
  if (parent) {
    ignore_scope_hold(parent);
    s->tree_root = parent->tree_root;
    std::string path(parent->path, parent->path_length);
    if (!path.empty()) path += '/';
    path += name;
    s->path = xmemdup0(path.data(), path.size());
    s->path_length = path.size();
  } else {
    s->path = xstrdup("");
  }
  return s;
}

// Reads the lists of the directory at (at_fd, prefix); shown is its name in
// messages, listed what its listing found (all bits when not listed).
void scope_read(ignore_scope *s, int at_fd, std::string const &prefix,
                std::string const &shown, unsigned listed) {
  std::string shown_prefix = shown;
  if (!shown_prefix.empty() && shown_prefix.back() != '/') shown_prefix += '/';
  if (listed & LISTED_GIT) {
    std::string dir = git_directory(at_fd, prefix);
    if (!dir.empty()) {
      s->tree_root = s;
      ignore_list *list;
      // A work tree without an exclude file is the common case: no message.
      if (ignore_list_read(at_fd, (dir + "/info/exclude").c_str(), &list) == 0)
        s->exclude = list;
    }
  }
  if ((listed & LISTED_IGNORE))
    s->dot_ignore =
        read_reported(at_fd, prefix + ".ignore", shown_prefix + ".ignore");
  if ((listed & LISTED_GITIGNORE) && s->tree_root)
    s->gitignore = read_reported(at_fd, prefix + ".gitignore",
                                 shown_prefix + ".gitignore");
  s->any_rules = s->dot_ignore || s->gitignore || s->exclude ||
                 (s->tree_root && global_excludes) ||
                 (s->parent && s->parent->any_rules);
}

// For an operand below the root of a work tree: the scope of its parent
// directory, made with those of every directory from that root down, and
// *name set to the operand's last component. Null for an operand outside
// any work tree or at the root of one.
ignore_scope *scopes_above(char const *operand, std::string *name) {
  char *real = realpath(operand, nullptr);
  if (!real) return nullptr;
  std::string path = real;
  free(real);
  std::string root = path;
  for (;;) {
    struct stat st;
    if (fstatat(AT_FDCWD, (root + "/.git").c_str(), &st, 0) == 0) break;
    if (root == "/") return nullptr;
    root.erase(root.rfind('/'));
    if (root.empty()) root = "/";
  }
  if (root == path) return nullptr;
  std::string dir = root == "/" ? "" : root;
  ignore_scope *s = scope_new(nullptr, "");
  scope_read(s, AT_FDCWD, dir + "/", root, ~0u);
  size_t at = dir.size() + 1;
  for (size_t slash; (slash = path.find('/', at)) != std::string::npos;
       at = slash + 1) {
    std::string component = path.substr(at, slash - at);
    ignore_scope *next = scope_new(s, component.c_str());
    ignore_scope_release(s);  // next holds it
    s = next;
    dir = path.substr(0, slash);
    scope_read(s, AT_FDCWD, dir + "/", dir, ~0u);
  }
  *name = path.substr(at);
  return s;
}

}  // namespace

unsigned ignore_listed_bit(char const *name) {
  if (name[0] != '.') return 0;
  if (strcmp(name, ".git") == 0) return LISTED_GIT;
  if (strcmp(name, ".gitignore") == 0) return LISTED_GITIGNORE;
  if (strcmp(name, ".ignore") == 0) return LISTED_IGNORE;
  return 0;
}

void ignore_setup() {
  std::string path = global_excludes_path();
  if (!path.empty()) global_excludes = read_reported(AT_FDCWD, path, path);
}

ignore_scope *ignore_scope_enter(ignore_scope *parent, int fd,
                                 char const *display, char const *name,
                                 unsigned listed) {
  ignore_scope *s;
  std::string shown = display ? display : ".";
  if (parent) {
    s = scope_new(parent, name);
  } else {
    std::string last;
    ignore_scope *above = scopes_above(shown.c_str(), &last);
    s = scope_new(above, last.c_str());
    ignore_scope_release(above);  // s holds it
  }
  scope_read(s, fd, "", shown, listed);
  return s;
}

void ignore_scope_hold(ignore_scope *scope) {
  scope->users.fetch_add(1, std::memory_order_relaxed);
}

void ignore_scope_release(ignore_scope *scope) {
  while (scope && scope->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ignore_scope *parent = scope->parent;
    ignore_list_free(scope->dot_ignore);
    ignore_list_free(scope->gitignore);
    ignore_list_free(scope->exclude);
    free(scope->path);
    delete scope;
    scope = parent;
  }
}

namespace {

// The verdict of the rules in effect on the entry path[0, length), whose
// name starts at name_offset.
bool scope_excludes(ignore_scope const *scope, char const *path, size_t length,
                    size_t name_offset, bool is_directory) {
  // Each list sees the part of the path below its own directory.
  auto verdict = [&](ignore_list const *list, ignore_scope const *at) {
    size_t skip = at->path_length ? at->path_length + 1 : 0;
    return ignore_list_match(list, path + skip, length - skip,
                             name_offset - skip, is_directory);
  };
  for (ignore_scope const *s = scope; s; s = s->parent)
    if (s->dot_ignore)
      if (int v = verdict(s->dot_ignore, s)) return v > 0;
  ignore_scope const *root = scope->tree_root;
  if (!root) return false;
  for (ignore_scope const *s = scope;; s = s->parent) {
    if (s->gitignore)
      if (int v = verdict(s->gitignore, s)) return v > 0;
    if (s == root) break;
  }
  if (root->exclude)
    if (int v = verdict(root->exclude, root)) return v > 0;
  if (global_excludes)
    if (int v = verdict(global_excludes, root)) return v > 0;
  return false;
}

}  // namespace

bool ignore_scope_excludes(ignore_scope const *scope, char const *name,
                           bool is_directory) {
  if (strcmp(name, ".git") == 0) return true;
  if (!scope->any_rules) return false;
  // The entry's path below the top of the chain, on the stack unless it is
  // longer: no state of this thread outlives the call.
  size_t const name_offset = scope->path_length + (scope->path_length > 0);
  size_t const length = name_offset + strlen(name);
  char stack[512];
  char *path =
      length < sizeof stack ? stack : static_cast<char *>(xmalloc(length + 1));
  if (name_offset > 0) {
    memcpy(path, scope->path, scope->path_length);
    path[name_offset - 1] = '/';
  }
  memcpy(path + name_offset, name, length - name_offset + 1);
  bool const excluded =
      scope_excludes(scope, path, length, name_offset, is_directory);
  if (path != stack) free(path);
  return excluded;
}
