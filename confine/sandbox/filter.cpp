#include "confine/sandbox/filter.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace confine::sandbox::filter {

namespace {

using Names = std::span<const std::string_view>;

// What every program of the browser calls: the C and C++ run-times,
// threads, memory, time, files (where Landlock lets them), pipes and
// polling. The older spellings of calls that have an "at" form are here
// too, for libraries that still use them.
constexpr std::array<std::string_view, 105> COMMON {
    "read",
    "write",
    "readv",
    "writev",
    "pread64",
    "pwrite64",
    "close",
    "close_range",
    "open",
    "openat",
    "stat",
    "lstat",
    "fstat",
    "newfstatat",
    "statx",
    "statfs",
    "fstatfs",
    "lseek",
    "access",
    "faccessat",
    "faccessat2",
    "readlink",
    "readlinkat",
    "getdents64",
    "getcwd",
    "chdir",
    "fchdir",
    "umask",
    "mmap",
    "munmap",
    "mprotect",
    "mremap",
    "madvise",
    "brk",
    "mlock",
    "munlock",
    "mincore",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "rt_sigsuspend",
    "rt_sigtimedwait",
    "sigaltstack",
    "futex",
    "futex_waitv",
    "set_robust_list",
    "get_robust_list",
    "rseq",
    "set_tid_address",
    "exit",
    "exit_group",
    "restart_syscall",
    "getpid",
    "gettid",
    "getppid",
    "getpgrp",
    "getuid",
    "geteuid",
    "getgid",
    "getegid",
    "getresuid",
    "getresgid",
    "getgroups",
    "clock_gettime",
    "clock_getres",
    "clock_nanosleep",
    "nanosleep",
    "gettimeofday",
    "time",
    "times",
    "getrusage",
    "getrandom",
    "fcntl",
    "dup",
    "dup2",
    "dup3",
    "pipe",
    "pipe2",
    "poll",
    "ppoll",
    "select",
    "pselect6",
    "epoll_create1",
    "epoll_ctl",
    "epoll_wait",
    "epoll_pwait",
    "eventfd2",
    "timerfd_create",
    "timerfd_settime",
    "timerfd_gettime",
    "getrlimit",
    "sched_getaffinity",
    "sched_yield",
    "sched_getparam",
    "sched_getscheduler",
    "arch_prctl",
    "uname",
    "sysinfo",
    "prctl",
    "execve",
    // A filter of the program's own (no exec from its start on): a further
    // filter can only refuse more.
    "seccomp",
    "membarrier",
    "capget",
    "fadvise64",
};

// The core keeps its files: it syncs, replaces and removes them in its
// settings folder, and takes the broker's descriptors.
constexpr std::array<std::string_view, 17> CORE {
    "fsync",
    "fdatasync",
    "ftruncate",
    "rename",
    "renameat",
    "renameat2",
    "unlink",
    "unlinkat",
    "mkdir",
    "mkdirat",
    "fchmod",
    "flock",
    "sendmsg",
    "recvmsg",
    "sendto",
    "getsockopt",
    "getpeername",
};

// Talking over the Unix socket the role's program makes, besides
// socket() itself (AF_UNIX only).
constexpr std::array<std::string_view, 11> UNIX_SOCKET {
    "connect",
    "sendto",
    "recvfrom",
    "sendmsg",
    "recvmsg",
    "getsockopt",
    "setsockopt",
    "getsockname",
    "getpeername",
    "shutdown",
    "bind",
};

// The interface: shared memory with the X server, the fonts' caches.
constexpr std::array<std::string_view, 10> INTERFACE {
    "shmget",
    "shmat",
    "shmdt",
    "shmctl",
    "inotify_init1",
    "inotify_add_watch",
    "inotify_rm_watch",
    "getpriority",
    "flock",
    "fsync",
};

// Calls that act on a process named by its first argument: every role may
// make them on itself alone (0 or its own pid); the kernel would let them
// reach any process of the user. The window's priority calls are among
// them.
constexpr std::array<std::string_view, 1> OWN_PROCESS_COMMON { "prlimit64" };
constexpr std::array<std::string_view, 1> OWN_PROCESS_INTERFACE { "sched_setscheduler" };
// Refused on any other process for the roles without an allow-list.
constexpr std::array<std::string_view, 6> OWN_PROCESS_ONLY { "prlimit64", "sched_setscheduler",
    "sched_setattr", "sched_setparam", "sched_setaffinity", "setpriority" };

// Refused for every role, also those without an allow-list: io_uring
// opens sockets and files past this filter; the namespace and mount calls
// undo confinement; tracing, process memory access and descriptor theft
// reach other processes; and the rest are the kernel's widest surfaces.
constexpr std::array<std::string_view, 36> REFUSED {
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "unshare",
    "setns",
    "mount",
    "umount2",
    "pivot_root",
    "chroot",
    "move_mount",
    "open_tree",
    "fsopen",
    "fsmount",
    "fsconfig",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "pidfd_getfd",
    "pidfd_send_signal",
    "kcmp",
    "bpf",
    "perf_event_open",
    "userfaultfd",
    "keyctl",
    "add_key",
    "request_key",
    "memfd_create",
    "execveat",
    "tkill",
    "open_by_handle_at",
    "name_to_handle_at",
    "kexec_load",
    "migrate_pages",
    "move_pages",
    "process_madvise",
    "ioprio_set",
};

// What a sanitizer build's run-time adds to every role (test builds only).
// Its leak checker lists a process's threads with the old getdents call.
constexpr std::array<std::string_view, 7> SANITIZER { "ptrace", "wait4", "waitid", "kill", "tgkill",
    "sched_setaffinity", "getdents" };

constexpr scmp_datum_t NAMESPACE_FLAGS = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
    | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

struct Filter {
    scmp_filter_ctx ctx = nullptr;
    int failed = 0;

    explicit Filter(std::uint32_t default_action)
        : ctx(::seccomp_init(default_action))
    {
    }
    ~Filter() { ::seccomp_release(ctx); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void rule(std::uint32_t action, int call, unsigned count = 0, scmp_arg_cmp a = {})
    {
        if (failed != 0 || call == __NR_SCMP_ERROR) return;
        failed = count == 0 ? ::seccomp_rule_add(ctx, action, call, 0)
                            : ::seccomp_rule_add(ctx, action, call, 1, a);
    }
    void rule(std::uint32_t action, std::string_view name, unsigned count = 0, scmp_arg_cmp a = {})
    {
        // Names this libseccomp does not know are calls this machine lacks.
        rule(action, ::seccomp_syscall_resolve_name(std::string(name).c_str()), count, a);
    }
    void allow(Names names)
    {
        for (const auto name : names)
            rule(SCMP_ACT_ALLOW, name);
    }
};

// The terminal ioctls that type into or select on the user's terminal,
// which standard error may be: every other request is allowed.
void allow_ioctl(Filter& f)
{
    static_assert(TIOCSTI < TIOCLINUX);
    f.rule(SCMP_ACT_ALLOW, "ioctl", 1, SCMP_A1_32(SCMP_CMP_LT, TIOCSTI));
    f.rule(SCMP_ACT_ALLOW, "ioctl", 1, SCMP_A1_32(SCMP_CMP_GT, TIOCLINUX));
    for (unsigned request = TIOCSTI + 1; request < TIOCLINUX; ++request)
        f.rule(SCMP_ACT_ALLOW, "ioctl", 1, SCMP_A1_32(SCMP_CMP_EQ, request));
}

// Calls refused whatever the role's own filter allows, in a filter of
// their own that allows everything else: the kernel runs every filter and
// takes the strictest answer. Each compares the low 32 bits of an argument
// that the kernel reads as a 32-bit number, so that high bits set cannot
// slip past: prctl making the process dumpable again (it makes itself
// non-dumpable at its start, with 0), the terminal ioctls that type into
// or select on the user's terminal, and resizing a pipe in every role: the
// buffers of every pipe count against one allowance for all of the user's
// programs (/proc/sys/fs/pipe-user-pages-soft), which roles growing their
// pipes to 1 MiB each would soon use up, leaving the user's other programs
// the smallest pipes and none they could grow; and the sound helper's pipe
// to the player would hold seconds of sound ahead of the output, which
// would no longer pace the mixer. No role's program resizes a pipe.
std::expected<void, error::Error> load_refusals()
{
    Filter f(SCMP_ACT_ALLOW);
    if (f.ctx == nullptr) return std::unexpected(error::Error::other("cannot make a system-call filter"));
    constexpr scmp_datum_t LOW = 0xffff'ffff;
    if constexpr (!plan::SANITIZER_BUILD) {
        // The leak checker of a sanitizer build makes the process dumpable
        // to trace its threads.
        f.failed = ::seccomp_rule_add(f.ctx, SCMP_ACT_ERRNO(EPERM), ::seccomp_syscall_resolve_name("prctl"),
            2, SCMP_A0(SCMP_CMP_MASKED_EQ, LOW, PR_SET_DUMPABLE), SCMP_A1(SCMP_CMP_NE, 0));
    }
    for (const scmp_datum_t request : { scmp_datum_t { TIOCSTI }, scmp_datum_t { TIOCLINUX } })
        f.rule(SCMP_ACT_ERRNO(EPERM), "ioctl", 1, SCMP_A1(SCMP_CMP_MASKED_EQ, LOW, request));
    f.rule(SCMP_ACT_ERRNO(EPERM), "fcntl", 1, SCMP_A1(SCMP_CMP_MASKED_EQ, LOW, F_SETPIPE_SZ));
    if (f.failed == 0) f.failed = ::seccomp_load(f.ctx);
    if (f.failed != 0) return std::unexpected(error::Error::system(-f.failed));
    return {};
}

// Threads, never processes or namespaces; clone3 keeps its flags in memory
// where the filter cannot read them, so it is "not there" and the C
// library falls back to clone.
void allow_threads(Filter& f)
{
    f.rule(SCMP_ACT_ALLOW, "clone", 1,
        SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | NAMESPACE_FLAGS, CLONE_THREAD));
    f.rule(SCMP_ACT_ERRNO(ENOSYS), "clone3");
}

void allow_own_signals(Filter& f, pid_t self)
{
    const auto pid = static_cast<scmp_datum_t>(self);
    for (const auto name : { "kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo" })
        f.rule(SCMP_ACT_ALLOW, name, 1, SCMP_A0(SCMP_CMP_EQ, pid));
}

// `names` on the calling process alone: the process named by the first
// argument must be 0 (the caller) or `self`. Compared in all 64 bits: a
// pid with high bits set is another value and refused.
void allow_on_self(Filter& f, Names names, pid_t self)
{
    for (const auto name : names) {
        f.rule(SCMP_ACT_ALLOW, name, 1, SCMP_A0(SCMP_CMP_EQ, 0));
        f.rule(SCMP_ACT_ALLOW, name, 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self)));
    }
}

// A priority of the process itself, never of a process group or a user's
// processes.
void allow_own_priority(Filter& f, pid_t self)
{
    for (const scmp_datum_t who : { scmp_datum_t { 0 }, static_cast<scmp_datum_t>(self) }) {
        const scmp_arg_cmp which = SCMP_A0(SCMP_CMP_EQ, PRIO_PROCESS);
        const scmp_arg_cmp whom = SCMP_A1(SCMP_CMP_EQ, who);
        if (f.failed != 0) return;
        const int call = ::seccomp_syscall_resolve_name("setpriority");
        f.failed = ::seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, call, 2, which, whom);
    }
}

// The refusals of the roles without an allow-list, whose programs may use
// the network and start processes.
void refuse_escapes(Filter& f)
{
    // Calls on a process: on the caller (0) alone. A filter that allows by
    // default cannot also let the own pid through (one comparison per
    // argument and rule), and these programs never name it.
    for (const auto name : OWN_PROCESS_ONLY)
        if (name != "setpriority") f.rule(SCMP_ACT_ERRNO(EPERM), name, 1, SCMP_A0(SCMP_CMP_NE, 0));
    // setpriority names the kind of target first: a process, never a
    // group or a user's processes; then the process, 0 for the caller.
    static_assert(PRIO_PROCESS == 0);
    f.rule(SCMP_ACT_ERRNO(EPERM), "setpriority", 1, SCMP_A0(SCMP_CMP_NE, PRIO_PROCESS));
    f.rule(SCMP_ACT_ERRNO(EPERM), "setpriority", 1, SCMP_A1(SCMP_CMP_NE, 0));
    for (const auto name : REFUSED)
        f.rule(SCMP_ACT_ERRNO(EPERM), name);
    f.rule(SCMP_ACT_ERRNO(ENOSYS), "clone3");
    for (const scmp_datum_t flag : { CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER,
             CLONE_NEWPID, CLONE_NEWNET })
        f.rule(SCMP_ACT_ERRNO(EPERM), "clone", 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
    f.rule(SCMP_ACT_ERRNO(EPERM), "ioctl", 1, SCMP_A1_32(SCMP_CMP_EQ, TIOCSTI));
    f.rule(SCMP_ACT_ERRNO(EPERM), "ioctl", 1, SCMP_A1_32(SCMP_CMP_EQ, TIOCLINUX));
    // Sockets of the internet families, and Unix sockets for the name
    // service; no packet, netlink, vsock or other family.
    static_assert(AF_UNIX == 1 && AF_INET == 2 && AF_INET6 == 10);
    for (const auto name : { "socket", "socketpair" }) {
        f.rule(SCMP_ACT_ERRNO(EACCES), name, 1, SCMP_A0(SCMP_CMP_GT, AF_INET6));
        for (scmp_datum_t family = 0; family < AF_INET6; ++family)
            if (family != AF_UNIX && family != AF_INET)
                f.rule(SCMP_ACT_ERRNO(EACCES), name, 1, SCMP_A0(SCMP_CMP_EQ, family));
    }
}

std::vector<Names> pieces(plan::Calls calls)
{
    switch (calls) {
    case plan::Calls::Decoder:
        return { COMMON };
    case plan::Calls::Core:
        return { COMMON, CORE };
    case plan::Calls::Interface:
        return { COMMON, UNIX_SOCKET, INTERFACE };
    case plan::Calls::Sound:
        // It mixes, and writes the mix to the pipe it was given: no socket.
        return { COMMON };
    case plan::Calls::Network:
        return {};
    }
    std::unreachable();
}

bool uses_unix_sockets(plan::Calls calls)
{
    return calls == plan::Calls::Interface;
}

// The role's calls allowed whatever their arguments, each once.
std::vector<std::string_view> unconditional(plan::Calls calls)
{
    std::vector<std::string_view> out;
    for (const Names piece : pieces(calls))
        for (const auto name : piece)
            if (std::ranges::find(out, name) == out.end()) out.push_back(name);
    return out;
}

} // namespace

std::vector<std::string_view> allowed(plan::Calls calls)
{
    std::vector<std::string_view> out = unconditional(calls);
    if (calls == plan::Calls::Network) return out;
    for (const auto name : { "ioctl", "clone", "kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo" })
        out.push_back(name);
    out.insert(out.end(), OWN_PROCESS_COMMON.begin(), OWN_PROCESS_COMMON.end());
    if (calls == plan::Calls::Interface) {
        out.insert(out.end(), OWN_PROCESS_INTERFACE.begin(), OWN_PROCESS_INTERFACE.end());
        out.push_back("setpriority");
    }
    if (uses_unix_sockets(calls)) out.push_back("socket");
    return out;
}

std::expected<void, error::Error> load(plan::Calls calls, pid_t self)
{
    TRY(load_refusals());
    if (calls == plan::Calls::Network) {
        Filter f(SCMP_ACT_ALLOW);
        if (f.ctx == nullptr) return std::unexpected(error::Error::other("cannot make a system-call filter"));
        refuse_escapes(f);
        if (f.failed == 0) f.failed = ::seccomp_load(f.ctx);
        if (f.failed != 0) return std::unexpected(error::Error::system(-f.failed));
        return {};
    }
    Filter f(SCMP_ACT_ERRNO(EPERM));
    if (f.ctx == nullptr) return std::unexpected(error::Error::other("cannot make a system-call filter"));
    f.allow(unconditional(calls));
    allow_on_self(f, OWN_PROCESS_COMMON, self);
    if (calls == plan::Calls::Interface) {
        allow_on_self(f, OWN_PROCESS_INTERFACE, self);
        allow_own_priority(f, self);
    }
    allow_ioctl(f);
    if constexpr (plan::SANITIZER_BUILD) {
        // The leak checker stops the program's threads from a task of its
        // own that it starts with clone and that traces them, after making
        // the process dumpable so that it may.
        f.allow(SANITIZER);
        f.rule(SCMP_ACT_ALLOW, "clone", 1, SCMP_A0(SCMP_CMP_MASKED_EQ, NAMESPACE_FLAGS, 0));
        f.rule(SCMP_ACT_ERRNO(ENOSYS), "clone3");
    } else {
        allow_threads(f);
        allow_own_signals(f, self);
    }
    if (uses_unix_sockets(calls))
        f.rule(SCMP_ACT_ALLOW, "socket", 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(AF_UNIX)));
    if (f.failed == 0) f.failed = ::seccomp_load(f.ctx);
    if (f.failed != 0) return std::unexpected(error::Error::system(-f.failed));
    return {};
}

} // namespace confine::sandbox::filter
