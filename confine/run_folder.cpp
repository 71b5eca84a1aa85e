#include "confine/run_folder.hpp"

#include "confine/own_folder.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace confine::run_folder {

namespace {

using unix::descriptors::OwnedFd;

const std::string LOCK(LOCK_NAME);

// A tree deeper than this is left as it is: the views' mount points, the
// deepest folders made here, lie far above it.
constexpr int MAX_DEPTH = 64;

// Whether `fd`, locked, is still the lock file in `folder`: one that a
// sweep removed meanwhile is no lock of anything.
bool still_there(int fd, int folder)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0 && ::fstatat(folder, LOCK.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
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

// Six letters or digits, as mkdtemp's.
std::string unique_suffix()
{
    static constexpr std::string_view LETTERS
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> bytes {};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // Too early in the system's life for its random source: still
        // unique enough with the process and the time, as a name taken
        // is tried again.
        const auto seed
            = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string out;
    for (const unsigned char b : bytes)
        out += LETTERS[b % LETTERS.size()];
    return out;
}

// The names in an open folder that start with `prefix` and go on after it.
std::vector<std::string> names_in(int folder, std::string_view prefix)
{
    std::vector<std::string> out;
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return out;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return out;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.starts_with(prefix) && name.size() > prefix.size()) out.emplace_back(name);
    }
    ::closedir(dir);
    return out;
}

bool remove_below(int parent, const std::string& name, int depth);

// Empties an open folder, following no link.
bool remove_contents(int folder, int depth)
{
    bool all = true;
    for (const auto& inner : names_in(folder, ""))
        all = remove_below(folder, inner, depth + 1) && all;
    return all;
}

// What another process removes meanwhile (two starts sweeping the same
// abandoned folder) is as good as removed here.
bool remove_below(int parent, const std::string& name, int depth)
{
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR || depth >= MAX_DEPTH) return false;
    bool all = false;
    {
        const OwnedFd folder(own_folder::open_folder(parent, name.c_str()));
        if (!folder.is_open()) return errno == ENOENT;
        all = remove_contents(folder.get(), depth);
    }
    return (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && all;
}

} // namespace

bool remove_tree(int parent, const std::string& name)
{
    return remove_below(parent, name, 0);
}

std::expected<Held, error::Error> make(int parent, const std::string& parent_path, std::string_view prefix)
{
    // A sweep of another process may take a new folder's lock first and
    // remove it: then another is made.
    int last_error = EAGAIN;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = std::string(prefix) + unique_suffix();
        if (::mkdirat(parent, name.c_str(), 0700) != 0) {
            if (errno != EEXIST) return std::unexpected(error::Error::system(errno));
            last_error = errno;
            continue;
        }
        const OwnedFd folder(own_folder::open_folder(parent, name.c_str()));
        if (!folder.is_open()) {
            last_error = errno;
            continue;
        }
        OwnedFd lock(
            ::openat(folder.get(), LOCK.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.is_open()) {
            last_error = errno;
            continue;
        }
        if (!locked(lock.get()) || !still_there(lock.get(), folder.get())
            || !own_folder::is_own(folder.get()))
            continue;
        OwnedFd kept(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
        if (!kept.is_open()) {
            const int error = errno;
            (void)remove_tree(parent, name);
            return std::unexpected(error::Error::system(error));
        }
        return Held { parent_path + "/" + name, std::move(kept), std::move(lock) };
    }
    return std::unexpected(error::Error::system(last_error));
}

std::expected<Held, error::Error> make(const std::string& parent, std::string_view prefix)
{
    const OwnedFd folder(own_folder::open_folder(AT_FDCWD, parent.c_str()));
    if (!folder.is_open()) return std::unexpected(error::Error::system(errno));
    return make(folder.get(), parent, prefix);
}

void remove(Held& held)
{
    if (held.path.empty()) return;
    const std::string name = held.path.substr(held.path.rfind('/') + 1);
    (void)remove_tree(held.parent.get(), name);
    held.lock.reset();
    held.parent.reset();
    held.path.clear();
}

std::size_t remove_abandoned(int parent, std::string_view prefix)
{
    std::size_t removed = 0;
    for (const auto& name : names_in(parent, prefix)) {
        const OwnedFd folder(own_folder::open_folder(parent, name.c_str()));
        if (!folder.is_open() || !own_folder::is_own(folder.get())) continue;
        // Made when missing: a process making this folder now finds it
        // there and gives the folder up.
        const OwnedFd lock(
            ::openat(folder.get(), LOCK.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.is_open() || !locked(lock.get()) || !still_there(lock.get(), folder.get())) continue;
        // Emptied through the folder found and checked, then its name
        // removed: rmdir takes an empty folder alone. Another start may be
        // sweeping it too (it took the lock file away, and this one made
        // a new one): the removal is tried whatever the emptying found,
        // and counted by the one that removes the name.
        (void)remove_contents(folder.get(), 0);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    return removed;
}

std::size_t remove_abandoned(const std::string& parent, std::string_view prefix)
{
    const OwnedFd folder(own_folder::open_folder(AT_FDCWD, parent.c_str()));
    if (!folder.is_open()) return 0;
    return remove_abandoned(folder.get(), prefix);
}

} // namespace confine::run_folder
