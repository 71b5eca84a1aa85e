#include "confine/run_folder.hpp"

#include "confine/own_folder.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace confine::run_folder {

namespace {

using unix::descriptors::OwnedFd;

using own_folder::is_own;

std::string lock_path(const std::string& folder)
{
    return folder + "/" + std::string(LOCK_NAME);
}

// Whether `fd`, locked, is still the lock file at `folder`'s place: one
// that a sweep removed meanwhile is no lock of anything.
bool still_there(int fd, const std::string& folder)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0 && ::lstat(lock_path(folder).c_str(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool locked(int fd)
{
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

std::expected<Held, error::Error> make(const std::string& parent, std::string_view prefix)
{
    // A sweep of another process may take a new folder's lock first and
    // remove it: then another is made.
    int last_error = EAGAIN;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = parent + "/" + std::string(prefix) + "XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) return std::unexpected(error::Error::system(errno));
        OwnedFd lock(
            ::open(lock_path(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.is_open()) {
            last_error = errno;
            continue;
        }
        if (!locked(lock.get()) || !still_there(lock.get(), path) || !is_own(path)) continue;
        return Held { std::move(path), std::move(lock) };
    }
    return std::unexpected(error::Error::system(last_error));
}

void remove(Held& held)
{
    if (held.path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(held.path, ignored);
    held.lock.reset();
    held.path.clear();
}

std::size_t remove_abandoned(const std::string& parent, std::string_view prefix)
{
    DIR* dir = ::opendir(parent.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && name.size() > prefix.size())
            candidates.push_back(parent + "/" + std::string(name));
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const auto& folder : candidates) {
        if (!is_own(folder)) continue;
        // Made when missing: a process making this folder now finds it
        // there and gives the folder up.
        OwnedFd lock(::open(lock_path(folder).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.is_open() || !locked(lock.get()) || !still_there(lock.get(), folder)) continue;
        std::error_code failed;
        std::filesystem::remove_all(folder, failed);
        if (!failed) ++removed;
    }
    return removed;
}

} // namespace confine::run_folder
