#include "confine/sandbox/namespaces.hpp"

#include "brimtal_base/try.hpp"
#include "confine/own_folder.hpp"
#include "confine/unix/descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confine::sandbox::namespaces {

namespace {

using unix::descriptors::OwnedFd;

constexpr int NAMESPACES = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET;

// Where the old root stays while the view is made, inside the new root.
constexpr std::string_view OLD_ROOT = "/oldroot";

// The devices every view has, beside what the profile names under /dev.
constexpr std::array<std::string_view, 4> DEVICES { "/dev/null", "/dev/zero", "/dev/random", "/dev/urandom" };

std::unexpected<error::Error> failure(std::string_view what, std::string_view path = {})
{
    std::string text(what);
    if (!path.empty()) {
        text += " ";
        text += path;
    }
    text += ": ";
    text += error::Error::system(errno).display();
    return std::unexpected(error::Error::refused(std::move(text)));
}

bool write_text(const char* path, std::string_view text)
{
    OwnedFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    return fd.is_open() && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Writes the text with the system's calls alone: safe in a child cloned
// from a process with threads.
bool write_raw(const char* path, std::string_view text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Maps the user and group to themselves alone; no supplementary group
// changes inside (those kept stay in force).
bool map_own_user(uid_t uid, gid_t gid)
{
    return write_text("/proc/self/setgroups", "deny")
        && write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1")
        && write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool unavailable(int error)
{
    return error == EPERM || error == EINVAL || error == ENOSPC || error == EUSERS || error == ENOSYS
        || error == EACCES;
}

struct Link {
    std::string path;
    std::string target;
};

// Resolves `path` as the kernel would, keeping every symbolic link met on
// the way so the view can make it again; none when it is not there.
std::optional<std::string> resolve(std::string path, std::vector<Link>& links)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::string done;
        bool again = false;
        std::size_t at = 1;
        while (at <= path.size() && !again) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
                continue;
            }
            const std::string next = done + "/" + part;
            struct stat st { };
            if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
            if (!S_ISLNK(st.st_mode)) {
                done = next;
                continue;
            }
            char target[PATH_MAX];
            const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            if (n <= 0 || n == sizeof target) return std::nullopt;
            const std::string to(target, static_cast<std::size_t>(n));
            links.push_back({ next, to });
            const std::string rest = end < path.size() ? path.substr(end) : "";
            path = to.starts_with('/') ? to + rest : done + "/" + to + rest;
            again = true;
        }
        if (!again) return done.empty() ? "/" : done;
    }
    return std::nullopt;
}

enum class Kind : std::uint8_t {
    ReadOnly,  // bound, read-only
    ReadWrite, // bound, with no devices, set-user-id or programs
    Device,    // a device (or a folder of them), bound with no set-user-id or programs
    Tmpfs,     // a private empty tmpfs
};

struct Mount {
    std::string path; // where it is in the old root and in the view
    Kind kind;
    bool directory = true;
};

bool under(std::string_view path, std::string_view folder)
{
    if (folder == "/") return true;
    return path == folder
        || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The view's mounts, each at its real place, parents first; a path that
// lies under a mount of the same kind needs none of its own.
struct View {
    std::vector<Mount> mounts;
    std::vector<Link> links;

    void add(const std::string& wanted, Kind kind)
    {
        auto real = resolve(wanted, links);
        if (!real && kind != Kind::Tmpfs) return; // nothing there to show
        const std::string path = real ? *real : wanted;
        struct stat st { };
        const bool directory = kind == Kind::Tmpfs || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        mounts.push_back({ path, kind, directory });
    }

    void order()
    {
        std::ranges::stable_sort(mounts, {}, &Mount::path);
        std::vector<Mount> kept;
        for (auto& m : mounts) {
            // The innermost earlier mount holding this path decides.
            Mount* holder = nullptr;
            for (auto& k : kept)
                if (under(m.path, k.path)) holder = &k;
            if (holder != nullptr && holder->path == m.path) {
                // The same place twice: the wider access wins.
                if (m.kind != Kind::ReadOnly) holder->kind = m.kind;
                continue;
            }
            if (holder != nullptr && holder->kind == m.kind && m.kind != Kind::Tmpfs) continue;
            kept.push_back(std::move(m));
        }
        mounts = std::move(kept);
    }
};

std::string old(std::string_view path)
{
    return std::string(OLD_ROOT) + std::string(path);
}

// Makes `path`'s folders in the view where they are missing.
bool make_parents(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::expected<void, error::Error> make_mount_point(const Mount& m)
{
    struct stat st { };
    if (::lstat(m.path.c_str(), &st) == 0) return {}; // there already, inside an earlier mount
    if (!make_parents(m.path)) return failure("cannot make the folders of", m.path);
    if (m.directory) {
        if (::mkdir(m.path.c_str(), 0755) != 0 && errno != EEXIST)
            return failure("cannot make the folder", m.path);
        return {};
    }
    OwnedFd file(::open(m.path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.is_open()) return failure("cannot make the file", m.path);
    return {};
}

// The flags a bind mount inside a user namespace must keep from the mount
// it shows, beside the read-only flag.
unsigned long kept_flags(const std::string& path)
{
    struct statvfs st { };
    if (::statvfs(path.c_str(), &st) != 0) return 0;
    unsigned long flags = 0;
    if (st.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (st.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (st.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (st.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (st.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (st.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

// The mount flags for mount attributes.
unsigned long flags_of(std::uint64_t attributes)
{
    unsigned long flags = 0;
    if (attributes & MOUNT_ATTR_RDONLY) flags |= MS_RDONLY;
    if (attributes & MOUNT_ATTR_NOSUID) flags |= MS_NOSUID;
    if (attributes & MOUNT_ATTR_NODEV) flags |= MS_NODEV;
    if (attributes & MOUNT_ATTR_NOEXEC) flags |= MS_NOEXEC;
    return flags;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, line feed
// and backslash as three octal digits after a backslash.
std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digit = [&](std::size_t k) { return text[i + k] >= '0' && text[i + k] <= '7'; };
            if (digit(1) && digit(2) && digit(3)) {
                out += static_cast<char>(
                    (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The mount points strictly below `path` in this mount namespace, read
// from the old root's /proc while it is still there.
std::vector<std::string> mounts_below(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream info(old("/proc/self/mountinfo"));
    std::string line;
    while (std::getline(info, line)) {
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...: the fifth field.
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', field == 0 ? 0 : at + 1);
        if (at == std::string::npos) continue;
        const std::size_t end = line.find(' ', at + 1);
        const std::string point = unescape(std::string_view(line).substr(at + 1, end - at - 1));
        if (point != path && under(point, path)) out.push_back(point);
    }
    return out;
}

// Sets `attributes` on the mount at `path` and on every mount below it,
// keeping the flags that a mount of another user namespace locks.
std::expected<void, error::Error> limit_tree(const std::string& path, std::uint64_t attributes)
{
    mount_attr attr {};
    attr.attr_set = attributes;
    if (::syscall(SYS_mount_setattr, AT_FDCWD, path.c_str(), AT_RECURSIVE, &attr, sizeof attr) == 0)
        return {};
    if (errno != ENOSYS) return failure("cannot limit", path);
    // A kernel without mount_setattr: each mount by itself, the top first.
    std::vector<std::string> paths { path };
    for (auto& below : mounts_below(path))
        paths.push_back(std::move(below));
    for (const auto& p : paths)
        if (::mount(nullptr, p.c_str(), nullptr, MS_REMOUNT | MS_BIND | kept_flags(p) | flags_of(attributes),
                nullptr)
            != 0)
            return failure("cannot limit", p);
    return {};
}

std::expected<void, error::Error> mount_one(const Mount& m)
{
    TRY(make_mount_point(m));
    if (m.kind == Kind::Tmpfs) {
        if (::mount("tmpfs", m.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=64m")
            != 0)
            return failure("cannot make a private folder at", m.path);
        return {};
    }
    const std::string source = old(m.path);
    if (::mount(source.c_str(), m.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return failure("cannot show", m.path);
    // The bind brings what is mounted below the path along: each of those
    // mounts is limited as the path is, or a file system mounted below a
    // read-only folder would stay writable.
    std::uint64_t attributes = MOUNT_ATTR_NOSUID;
    if (m.kind == Kind::ReadOnly) attributes |= MOUNT_ATTR_RDONLY;
    if (m.kind == Kind::ReadWrite) attributes |= MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC;
    if (m.kind == Kind::Device) attributes |= MOUNT_ATTR_NOEXEC;
    return limit_tree(m.path, attributes);
}

void make_link(const Link& link)
{
    struct stat st { };
    if (::lstat(link.path.c_str(), &st) == 0) return; // shown by a mount
    if (make_parents(link.path)) (void)::symlink(link.target.c_str(), link.path.c_str());
}

View plan_view(const plan::Plan& plan, const Extra& extra)
{
    View view;
    for (const auto& rule : plan.paths) {
        // The minimal /dev below stands for /dev, the private folders for
        // the temporary folder and /dev/shm.
        if (rule.path == "/dev" || rule.path == "/dev/shm") continue;
        if (!extra.temporary.empty() && rule.path == extra.temporary) continue;
        const bool writes = rule.access == plan::Access::WriteOnly || rule.access == plan::Access::ReadWrite;
        const Kind writable = rule.path.starts_with("/dev/") ? Kind::Device : Kind::ReadWrite;
        view.add(rule.path, writes ? writable : Kind::ReadOnly);
    }
    for (const auto device : DEVICES)
        view.add(std::string(device), Kind::Device);
    view.add("/dev/shm", Kind::Tmpfs);
    if (!extra.temporary.empty()) view.add(extra.temporary, Kind::Tmpfs);
    for (const auto& socket : extra.sockets)
        view.add(socket, Kind::ReadWrite);
    view.order();
    return view;
}

// A user that cannot map itself (root without CAP_SETFCAP) makes its
// namespace's root of its own unmapped there, and no file can be made in a
// tmpfs it mounts: its view's folders and files to mount on are made in
// the system's file system instead, one folder per layout of a view, used
// again by the next start of the same layout. They hold nothing. They are
// made in the launcher's folder for its run (`views`), which it removes at
// its end: opened with no link on the way, found to be this user's alone,
// and worked on relative to its descriptor (opened again, and found the
// same, in the new mount namespace).
struct Skeleton {
    std::string views; // the run's folder
    dev_t device = 0;  // and which it is
    ino_t inode = 0;
    std::string name; // the layout's folder in it
};

// The run's folder, with no link anywhere on the way, when it is this
// user's alone.
std::expected<OwnedFd, error::Error> open_views(const std::string& views)
{
    open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    OwnedFd folder(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, views.c_str(), &how, sizeof how)));
    if (!folder.is_open()) return failure("cannot open the view folder", views);
    if (!own_folder::is_own(folder.get()))
        return std::unexpected(error::Error::refused(views + " is not a folder of this user's alone"));
    return folder;
}

std::expected<Skeleton, error::Error> skeleton_for(const View& view, const std::string& views)
{
    std::uint64_t hash = 14'695'981'039'346'656'037ULL;
    const auto mix = [&](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1'099'511'628'211ULL;
        }
        hash ^= 0xff;
        hash *= 1'099'511'628'211ULL;
    };
    for (const auto& m : view.mounts) {
        mix(m.path);
        mix(std::string(1, static_cast<char>('0' + static_cast<int>(m.kind) + (m.directory ? 8 : 0))));
    }
    for (const auto& link : view.links) {
        mix(link.path);
        mix(link.target);
    }
    const OwnedFd folder = TRY(open_views(views));
    struct stat st { };
    if (::fstat(folder.get(), &st) != 0) return failure("cannot open the view folder", views);
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    Skeleton skeleton { views, st.st_dev, st.st_ino, name };
    if (::mkdirat(folder.get(), name, 0700) != 0 && errno != EEXIST)
        return failure("cannot make a folder in", views);
    const OwnedFd layout(own_folder::open_folder(folder.get(), name));
    if (!layout.is_open() || !own_folder::is_own(layout.get()))
        return failure("cannot use a folder in", views);
    return skeleton;
}

} // namespace

bool available()
{
    static const bool answer = [] {
        const bool map = maps_own_user();
        // Everything the child needs is made here: after a clone that is
        // not a thread, a process with threads may find the allocator's
        // lock held by one of them for ever, so the child only opens,
        // writes and ends.
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        const std::string uid_map = uid + " " + uid + " 1";
        const std::string gid_map = gid + " " + gid + " 1";
        // A child in its own namespaces that maps itself and ends.
        const long child = ::syscall(SYS_clone, NAMESPACES | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (child == 0) {
            const bool mapped = !map
                || (write_raw("/proc/self/setgroups", "deny") && write_raw("/proc/self/uid_map", uid_map)
                    && write_raw("/proc/self/gid_map", gid_map));
            ::_exit(mapped ? 0 : 1);
        }
        if (child < 0) return false;
        int status = 0;
        while (::waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return answer;
}

// Root may map itself in a user namespace only while it holds CAP_SETFCAP.
bool maps_own_user()
{
    if (::geteuid() != 0 && ::getegid() != 0) return true;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    static_assert(CAP_SETFCAP < 32);
    return (data[0].effective & (1U << CAP_SETFCAP)) != 0;
}

std::uint64_t thread_limit(plan::Calls calls)
{
    switch (calls) {
    case plan::Calls::Decoder:
        return 16;
    case plan::Calls::Core:
        return 1024;
    case plan::Calls::Interface:
        return 128;
    case plan::Calls::Sound:
        return 64;
    case plan::Calls::Network:
        return 256;
    }
    std::unreachable();
}

bool thread_limit_holds()
{
    return ::getuid() != 0;
}

std::expected<plan::Namespaces, error::Error> enter(const plan::Plan& plan, const Extra& extra)
{
    const bool map = maps_own_user();
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    char cwd[PATH_MAX];
    const bool has_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
    const View view = plan_view(plan, extra);
    std::optional<Skeleton> skeleton;
    if (!map) {
        if (extra.views.empty()) return plan::Namespaces::NoSafeViewFolder;
        skeleton = TRY(skeleton_for(view, extra.views));
    }

    // The roles that use the network keep the system's.
    const int flags = plan.calls == plan::Calls::Network ? NAMESPACES & ~CLONE_NEWNET : NAMESPACES;
    if (::unshare(flags) != 0) {
        if (unavailable(errno)) return plan::Namespaces::NoneForThisUser;
        return failure("cannot make namespaces");
    }
    if (map && !map_own_user(uid, gid)) return failure("cannot map the user in its namespace");
    // Tasks of this user in this namespace: the role's own.
    if (extra.threads != 0) {
        const rlimit limit { extra.threads, extra.threads };
        if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return failure("cannot limit the threads");
    }

    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failure("cannot make the mounts private");
    // The new root: a tmpfs on /tmp, whose own contents stay in the old
    // root beneath it; or the skeleton, mounted on itself, both named from
    // the run's folder (the bind is entered by its name once it is there).
    if (map) {
        if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") != 0)
            return failure("cannot make the view's root");
        if (::chdir("/tmp") != 0) return failure("cannot enter the view's root");
    } else {
        // Opened again in the new mount namespace, as the folder checked.
        const OwnedFd views = TRY(open_views(skeleton->views));
        struct stat st { };
        if (::fstat(views.get(), &st) != 0 || st.st_dev != skeleton->device || st.st_ino != skeleton->inode)
            return std::unexpected(
                error::Error::refused(skeleton->views + " changed while the view was made"));
        const char* name = skeleton->name.c_str();
        if (::fchdir(views.get()) != 0 || ::mount(name, name, nullptr, MS_BIND, nullptr) != 0)
            return failure("cannot make the view's root");
        if (::chdir(name) != 0) return failure("cannot enter the view's root");
    }
    const std::string old_name(OLD_ROOT.substr(1));
    if (::mkdir(old_name.c_str(), 0700) != 0 && (map || errno != EEXIST))
        return failure("cannot make", OLD_ROOT);
    if (::syscall(SYS_pivot_root, ".", old_name.c_str()) != 0) return failure("cannot pivot into the view");
    if (::chdir("/") != 0) return failure("cannot enter the view");

    for (const auto& m : view.mounts)
        TRY(mount_one(m));
    for (const auto& link : view.links)
        make_link(link);

    if (::umount2(std::string(OLD_ROOT).c_str(), MNT_DETACH) != 0)
        return failure("cannot leave the old root");
    // A skeleton's stays: another start may be using it.
    if (map && ::rmdir(std::string(OLD_ROOT).c_str()) != 0) return failure("cannot remove", OLD_ROOT);
    if (::mount(nullptr, "/", nullptr,
            MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | kept_flags("/"), nullptr)
        != 0)
        return failure("cannot make the view read-only");
    if (!has_cwd || ::chdir(cwd) != 0) (void)::chdir("/");
    return plan::Namespaces::Own;
}

} // namespace confine::sandbox::namespaces
