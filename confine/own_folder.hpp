// Folders of this user alone: the test that a folder is one, opening one
// without following a link, and where the views' folder of this user is.
// Header only: the sandbox runner, linked statically, takes these without
// the rest of the library.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace confine::own_folder {

// A folder owned by this user, with no rights for others.
[[nodiscard]] inline bool is_own(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The same for a path, whose last part is not followed: a link to a folder
// is none.
[[nodiscard]] inline bool is_own(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && is_own(st);
}

// The same for an open folder.
[[nodiscard]] inline bool is_own(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 && is_own(st);
}

// Opens the folder `name` in `at` (a descriptor, or AT_FDCWD) without
// following a link at its last part: -1 with errno set (ELOOP for a link,
// ENOTDIR for a file) when there is no folder there. Close-on-exec.
[[nodiscard]] inline int open_folder(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Where the views' folders of a user who cannot map itself (root) are
// made: /run, in which only root can make names.
inline constexpr const char* VIEWS_PLACE = "/run";

// The views' folder of this user in VIEWS_PLACE, one for each user.
[[nodiscard]] inline std::string views_name()
{
    return "brimtal-views-" + std::to_string(::geteuid());
}

} // namespace confine::own_folder
