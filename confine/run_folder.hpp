// A folder that one running process makes for itself and holds a lock in,
// so that a later start can tell a folder whose process has ended (killed,
// say, before it could remove it) from one still in use.
//
// The folder is PARENT/PREFIXXXXXXX, made with a unique name for this user
// alone (0700), and holds the lock file LOCK_NAME, locked (flock,
// exclusive) for as long as its process holds it. The system lets the lock
// go however the process ends. A folder whose lock no process holds, or
// that has no lock file, is abandoned; it is removed only when it is this
// user's own: a folder, not a link, with no rights for others.
//
// Everything is done relative to descriptors of folders opened without
// following a link, so that no name another user puts on the way (a link,
// a folder renamed into place) leads the work elsewhere; a removal never
// enters another file system (one mounted in a folder it empties).
#pragma once

#include "confine/error.hpp"
#include "confine/unix/descriptors.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace confine::run_folder {

inline constexpr std::string_view LOCK_NAME = ".lock";

// A folder made and locked by this process; the lock goes with `lock`.
struct Held {
    std::string path;                  // PARENT/NAME, for those who need its place by name
    unix::descriptors::OwnedFd parent; // the folder it lies in
    unix::descriptors::OwnedFd lock;
};

// Makes and locks PREFIXXXXXXX in the open folder `parent`, whose path is
// `parent_path` (taken for Held::path alone). The descriptors are
// close-on-exec: no child holds the lock.
[[nodiscard]] std::expected<Held, error::Error> make(
    int parent, const std::string& parent_path, std::string_view prefix);
// The same in the folder at `parent`, opened without following a link.
[[nodiscard]] std::expected<Held, error::Error> make(const std::string& parent, std::string_view prefix);

// Removes the folder with everything in it and lets its lock go.
void remove(Held& held);

// Removes every abandoned folder PREFIX* in the open folder `parent` that
// is this user's own; returns how many it removed. A folder being made
// right now by another process is either locked by it first, and kept, or
// given up by it.
std::size_t remove_abandoned(int parent, std::string_view prefix);
// The same in the folder at `parent`, opened without following a link
// (none removed when it is a link).
std::size_t remove_abandoned(const std::string& parent, std::string_view prefix);

// A folder that several processes of the user use at once, under a name of
// its own (the private temporary folder brimtal-UID), is held by each of
// them with a shared lock on its lock file (made when missing): a sweep,
// which must lock it alone, removes it under no name it may come to have
// (another user may rename it into PREFIX* where the folder it lies in is
// open to them) while one of them runs. Fails while a sweep holds it, or
// when its lock file went before it was locked.
[[nodiscard]] std::expected<unix::descriptors::OwnedFd, error::Error> share(int folder);

// Holds the folder at `path` (opened without following a link, and this
// user's own) with share for the rest of this process's life, once: a
// folder held already is not locked again. Whether it is held.
[[nodiscard]] bool hold_shared(const std::string& path);

// Removes `name` in the open folder `parent`, a folder with everything in
// it or anything else, following no link. Whether all of it went.
bool remove_tree(int parent, const std::string& name);

} // namespace confine::run_folder
