// Folders of this user alone: the test that a folder is one, and where the
// views' folder of this user is. Header only: the sandbox runner, linked
// statically, takes these without the rest of the library.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace confine::own_folder {

// A folder (not a link to one) owned by this user, with no rights for
// others.
[[nodiscard]] inline bool is_own(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

// The folder, one for each user, in which a runner started by root makes
// its views' mount points.
[[nodiscard]] inline std::string views_parent()
{
    return "/dev/shm/brimtal-views-" + std::to_string(::geteuid());
}

} // namespace confine::own_folder
