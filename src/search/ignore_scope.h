// The ignore rules in effect while a tree is walked (--exclude-ignored).
//
// Every directory the walk lists gets a scope: the rules of its own
// ignore files plus a link to its parent's scope. An entry's verdict comes
// from, in decreasing precedence: the ".ignore" files of its directory and
// every directory above it up to the top of the chain, deeper first; then,
// inside a work tree (a directory holding ".git", a directory or a file),
// the ".gitignore" files from the entry's directory up to the work tree's
// root, deeper first; the work tree's info/exclude; the user's global
// excludes file. Within one file the last matching rule decides
// (src/search/ignore_rules.h). A directory holding ".git" met while
// walking starts a work tree of its own, whose rules replace those of the
// outer one; ".ignore" files keep applying across it.
//
// The top of the chain is the operand, or the root of the work tree the
// operand lies in: the ignore files of the directories from that root down
// to the operand are read when the operand is, so that a search of a
// subdirectory sees what a search of the whole tree would. The operand
// itself is never tested.
//
// Each ignore file is read and compiled once, when its directory is
// listed. A scope never changes once made and is shared by the units of
// its entries; a count of users frees it (and its lists) when the last
// entry and the last scope below it are done.
#pragma once

#include <atomic>
#include <cstddef>

struct ignore_list;

struct ignore_scope {
  std::atomic<int> users;  // > 0 while the scope is reachable
  ignore_scope *parent;    // counts as a user of it; null at the top
  // The scope of the innermost enclosing work tree's root: this scope or
  // an ancestor; null outside any work tree.
  ignore_scope *tree_root;
  ignore_list *dot_ignore;  // this directory's ".ignore", or null
  ignore_list *gitignore;   // this directory's ".gitignore" (in a work tree)
  ignore_list *exclude;     // at a work tree's root: its info/exclude
  // True when this scope or one above it holds a list, or the global
  // excludes apply: false lets an entry through without a test.
  bool any_rules;
  // This directory relative to the top of the chain: "" at the top,
  // otherwise names joined by "/", no trailing "/". Owned, NUL-terminated.
  char *path;
  size_t path_length;
};

// Bits of the names a directory listing found among all its entries,
// before any filter: the names that make a scope.
inline constexpr unsigned LISTED_GIT = 1;        // ".git"
inline constexpr unsigned LISTED_GITIGNORE = 2;  // ".gitignore"
inline constexpr unsigned LISTED_IGNORE = 4;     // ".ignore"

// The bit of LISTED_* for an entry name, 0 for any other.
unsigned ignore_listed_bit(char const *name);

// Reads the user's global excludes file, once, before any walk: the file
// named by core.excludesFile in $XDG_CONFIG_HOME/git/config (or
// ~/.config/git/config) and ~/.gitconfig, the later one winning, else
// $XDG_CONFIG_HOME/git/ignore (or ~/.config/git/ignore). A file that cannot
// be read is reported through report_file_error and left out.
void ignore_setup();

// The scope of the directory open on fd, whose listing found `listed`;
// display is its name as shown (for messages). With parent null the
// directory is an operand: the work tree above it, if any, is found and
// the scopes of the directories between are made. Ignore files that
// cannot be read are reported through report_file_error and left out.
// The caller holds the one user count of the result.
ignore_scope *ignore_scope_enter(ignore_scope *parent, int fd,
                                 char const *display, char const *name,
                                 unsigned listed);

void ignore_scope_hold(ignore_scope *scope);
// Drops one user count; null is allowed.
void ignore_scope_release(ignore_scope *scope);

// True when the rules of scope (the directory's) ignore its entry name.
// Names ".git" are always ignored.
bool ignore_scope_excludes(ignore_scope const *scope, char const *name,
                           bool is_directory);
