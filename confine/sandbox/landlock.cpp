#include "confine/sandbox/landlock.hpp"

#include "brimtal_base/try.hpp"
#include "confine/unix/descriptors.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace confine::sandbox::landlock {

namespace {

using unix::descriptors::OwnedFd;

// The system headers of the oldest supported system know Landlock up to
// ABI 2; what came later is spelled out here.
constexpr std::uint64_t ACCESS_FS_TRUNCATE = 1ULL << 14;  // ABI 3
constexpr std::uint64_t ACCESS_FS_IOCTL_DEV = 1ULL << 15; // ABI 5
constexpr std::uint64_t ACCESS_NET_BIND_TCP = 1ULL << 0;  // ABI 4
constexpr std::uint64_t ACCESS_NET_CONNECT_TCP = 1ULL << 1;
constexpr int RULE_PATH_BENEATH = 1;
constexpr int RULE_NET_PORT = 2;                                // ABI 4
constexpr std::uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0; // ABI 6
constexpr std::uint64_t SCOPE_SIGNAL = 1ULL << 1;

// The ruleset's attributes as ABI 6 knows them; older kernels take a
// shorter prefix of it.
struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net; // ABI 4
    std::uint64_t scoped;             // ABI 6
};
struct [[gnu::packed]] PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};
struct NetPortAttr {
    std::uint64_t allowed_access;
    std::uint64_t port;
};

constexpr std::uint64_t READ = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// The rights a rule on a file (not a folder) may hold.
constexpr std::uint64_t FILE_RIGHTS = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE
    | LANDLOCK_ACCESS_FS_READ_FILE | ACCESS_FS_TRUNCATE | ACCESS_FS_IOCTL_DEV;

std::uint64_t fs_rights(int abi)
{
    std::uint64_t rights = (1ULL << 13) - 1; // ABI 1: execute to make-symlink
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= ACCESS_FS_TRUNCATE;
    if (abi >= 5) rights |= ACCESS_FS_IOCTL_DEV;
    return rights;
}

std::uint64_t rights_of(plan::Access access, std::uint64_t handled)
{
    switch (access) {
    case plan::Access::Read:
        return READ;
    case plan::Access::ReadExecute:
        return READ | LANDLOCK_ACCESS_FS_EXECUTE;
    case plan::Access::WriteOnly:
        return (LANDLOCK_ACCESS_FS_WRITE_FILE | ACCESS_FS_TRUNCATE) & handled;
    case plan::Access::ReadWrite:
        return handled & ~static_cast<std::uint64_t>(LANDLOCK_ACCESS_FS_EXECUTE);
    }
    std::unreachable();
}

std::expected<void, error::Error> add_path(int ruleset, const plan::PathRule& rule, std::uint64_t handled)
{
    OwnedFd path(::open(rule.path.c_str(), O_PATH | O_CLOEXEC));
    if (!path.is_open()) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return {}; // nothing there to allow
        return std::unexpected(error::Error::system(errno));
    }
    struct stat st { };
    if (::fstat(path.get(), &st) != 0) return std::unexpected(error::Error::system(errno));
    std::uint64_t allowed = rights_of(rule.access, handled);
    if (!S_ISDIR(st.st_mode)) allowed &= FILE_RIGHTS;
    PathBeneathAttr attr { allowed, path.get() };
    if (::syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &attr, 0) != 0)
        return std::unexpected(error::Error::system(errno));
    return {};
}

} // namespace

int abi()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : static_cast<int>(version);
}

std::expected<void, error::Error> restrict_self(const plan::Plan& plan, int abi)
{
    RulesetAttr attr {};
    attr.handled_access_fs = fs_rights(abi);
    std::size_t attr_size = sizeof(std::uint64_t);
    if (abi >= 4) {
        attr_size = 2 * sizeof(std::uint64_t);
        switch (plan.tcp) {
        case plan::Tcp::Unhandled:
            break;
        case plan::Tcp::Denied:
        case plan::Tcp::OnePort:
            attr.handled_access_net = ACCESS_NET_BIND_TCP | ACCESS_NET_CONNECT_TCP;
            break;
        case plan::Tcp::AnyPort:
            attr.handled_access_net = ACCESS_NET_BIND_TCP; // outbound only
            break;
        }
    }
    if (abi >= 6) {
        attr_size = sizeof(RulesetAttr);
        // libxcb gives up, without trying the X server's path socket, when
        // its abstract socket is refused rather than missing.
        attr.scoped = plan.reaches_display ? SCOPE_SIGNAL : SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
    }
    OwnedFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0)));
    if (!ruleset.is_open()) return std::unexpected(error::Error::system(errno));

    for (const auto& rule : plan.paths)
        TRY(add_path(ruleset.get(), rule, attr.handled_access_fs));
    if (abi >= 4 && plan.tcp == plan::Tcp::OnePort) {
        NetPortAttr port { ACCESS_NET_CONNECT_TCP, plan.port };
        if (::syscall(SYS_landlock_add_rule, ruleset.get(), RULE_NET_PORT, &port, 0) != 0)
            return std::unexpected(error::Error::system(errno));
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0)
        return std::unexpected(error::Error::system(errno));
    return {};
}

} // namespace confine::sandbox::landlock
