#include "confine/run_folder.hpp"

#include "confine/own_folder.hpp"

#include <array>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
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

bool locked(int fd, int how = LOCK_EX)
{
    int result = 0;
    do
        result = ::flock(fd, how | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Opens the folder `name` in `parent` to empty it: without following a
// link, and never on another file system than `parent`'s, such as one
// mounted there (whose contents are not the folder's to remove, even where
// the mount is a bind mount of the same file system). -1 with errno set:
// EXDEV for a mount point, ELOOP for a link, ENOTDIR for a file.
int open_to_empty(int parent, const char* name)
{
    open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long opened = ::syscall(SYS_openat2, parent, name, &how, sizeof how);
    // A kernel without openat2 (before 5.6): the devices alone tell a
    // mount of another file system.
    if (opened < 0 && errno == ENOSYS) opened = own_folder::open_folder(parent, name);
    if (opened < 0) return -1;
    OwnedFd folder(static_cast<int>(opened));
    struct stat inner { };
    struct stat outer { };
    if (::fstat(folder.get(), &inner) != 0 || ::fstat(parent, &outer) != 0) return -1;
    if (inner.st_dev != outer.st_dev) {
        errno = EXDEV;
        return -1;
    }
    return folder.release();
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
        const OwnedFd folder(open_to_empty(parent, name.c_str()));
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
        const OwnedFd folder(open_to_empty(parent, name.c_str()));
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

std::expected<unix::descriptors::OwnedFd, error::Error> share(int folder)
{
    OwnedFd lock(::openat(folder, LOCK.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.is_open()) return std::unexpected(error::Error::system(errno));
    // Refused while a sweep holds it: the folder is being removed.
    if (!locked(lock.get(), LOCK_SH)) return std::unexpected(error::Error::system(errno));
    // A sweep that took it away before this lock was taken.
    if (!still_there(lock.get(), folder)) return std::unexpected(error::Error::system(ENOENT));
    return lock;
}

namespace {

// The folders this process holds with share, each with its lock.
struct Shared {
    std::mutex mutex;
    std::vector<std::pair<OwnedFd, OwnedFd>> held; // (folder, lock)
};

Shared& shared()
{
    static Shared one;
    return one;
}

} // namespace

bool hold_shared(const std::string& path)
{
    OwnedFd folder(own_folder::open_folder(AT_FDCWD, path.c_str()));
    struct stat st { };
    if (!folder.is_open() || ::fstat(folder.get(), &st) != 0 || !own_folder::is_own(st)) return false;
    Shared& s = shared();
    const std::lock_guard guard(s.mutex);
    // A folder removed meanwhile is held no more; one renamed still is.
    std::erase_if(s.held, [](const auto& held) { return !still_there(held.second.get(), held.first.get()); });
    for (const auto& [held, lock] : s.held) {
        struct stat known { };
        if (::fstat(held.get(), &known) == 0 && known.st_dev == st.st_dev && known.st_ino == st.st_ino)
            return true;
    }
    auto lock = share(folder.get());
    if (!lock) return false;
    s.held.emplace_back(std::move(folder), std::move(*lock));
    return true;
}

std::size_t remove_abandoned(const std::string& parent, std::string_view prefix)
{
    const OwnedFd folder(own_folder::open_folder(AT_FDCWD, parent.c_str()));
    if (!folder.is_open()) return 0;
    return remove_abandoned(folder.get(), prefix);
}

} // namespace confine::run_folder
