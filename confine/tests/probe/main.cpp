// A program the confinement tests start under each role. Like the
// browser's programs it takes its confinement at its start; then each
// argument is one trial; each prints one line "TRIAL: RESULT" on standard
// output, the result being "ok", a number or the error's name (EACCES ...).
//   report          the confinement report, then whether the variable is gone
//   read:PATH       open for reading      list:PATH   open a folder
//   exists:PATH     whether the path is there (lstat)
//   write:PATH      create or truncate, write one byte
//   commit:FOLDER   create, write, fsync and rename a file inside FOLDER
//   tcp:PORT        connect to 127.0.0.1:PORT      udp   make an IPv4 UDP socket
//   nnp             no_new_privs           fds   the open descriptors below 1024
//   signal-parent   kill(parent, 0)       signal:PID  kill(PID, 0)
//   sigpipe         how SIGPIPE is handled: "default" or "ignored"
//   udp:PORT        send a datagram to 127.0.0.1:PORT
//   uring-tcp:PORT, uring-udp:PORT   the same through io_uring's socket operation
//   unix:PATH       connect to a Unix socket      abstract:NAME  the same in the abstract space
//   netlink, vsock, packet   make a socket of that family
//   ptrace:PID      attach to PID without stopping it (and let go)
//   userns          a new user namespace, by unshare or by clone
//   fork            a new process
//   env:NAME        the variable's value, or "unset"
//   caps            "held N bounding M": the capabilities held (any set),
//                   and how many the bounding set keeps
//   limits          address space, open files and core size ("-" for unlimited)
//   exec:PATH       run PATH as "sh -c" printing "exec:PATH: ok" (ends the probe)
//   memfd-exec      run /usr/bin/sh from an anonymous memory file (ends the probe)
//   loader-exec     run /usr/bin/sh through the ELF loader (ends the probe)
//   prlimit:PID     lower PID's open files to 3 (prlimit64)
//   nice:PID        set PID's priority to 19 (setpriority)
//   nice-user       set the priority of every process of the user to 19
//   idle:PID        put PID on SCHED_IDLE (sched_setscheduler)
//   terminal:PATH   open a terminal for reading
//   shm:ID          attach a SysV shared-memory segment for reading
//   dumpable        whether the process is dumpable (0 or 1)
//   make-dumpable   make the process dumpable again (prctl)
//   make-dumpable-high   the same with high bits set above the option's 32
//   map-exec:FOLDER write a file in FOLDER and map it executable
//   threads:N       start N threads at once: "ok", or the error and how many started
//   pipe-size       make a pipe and resize it to 1 MiB (F_SETPIPE_SZ)
//   pipe-size-high  the same with high bits set above the command's 32
//   fcntl           the other commands the programs use on a pipe: its
//                   flags, its size, its close-on-exec flag, a copy
#include "confine/spawn.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/io_uring.h>
#include <linux/netlink.h>
#include <linux/vm_sockets.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string outcome(int result)
{
    if (result >= 0) return "ok";
    const char* name = ::strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

// Resizes a new pipe to 1 MiB, the command made with `high` bits above
// the 32 the kernel reads.
int try_pipe_size(bool high)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const unsigned long command = (high ? 1UL << 32 : 0UL) | static_cast<unsigned long>(F_SETPIPE_SZ);
    const int result = static_cast<int>(::syscall(SYS_fcntl, ends[1], command, 1UL << 20));
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    errno = error;
    return result;
}

int try_fcntl()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    int result = ::fcntl(ends[1], F_GETFL);
    if (result >= 0) result = ::fcntl(ends[1], F_SETFL, result | O_NONBLOCK);
    if (result >= 0) result = ::fcntl(ends[1], F_GETPIPE_SZ);
    if (result >= 0) result = ::fcntl(ends[1], F_GETFD);
    if (result >= 0) result = ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    const int copy = result >= 0 ? ::fcntl(ends[1], F_DUPFD_CLOEXEC, 0) : -1;
    const int error = errno;
    if (copy >= 0) ::close(copy);
    ::close(ends[0]);
    ::close(ends[1]);
    errno = error;
    return copy;
}

int try_read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

int try_list(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return -1;
    ::closedir(dir);
    return 0;
}

int try_write(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const int written = static_cast<int>(::write(fd, "x", 1));
    ::close(fd);
    return written == 1 ? 0 : -1;
}

int try_commit(const std::string& folder)
{
    const std::string temporary = folder + "/state.new";
    const std::string final_path = folder + "/state";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    const bool written = ::write(fd, "state", 5) == 5 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) return -1;
    return ::rename(temporary.c_str(), final_path.c_str());
}

int try_tcp(const std::string& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

int try_udp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return fd;
}

sockaddr_in loopback(const std::string& port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Closes the socket and returns `result` with errno kept.
int closing(int fd, int result)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

int try_udp_send(const std::string& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const auto address = loopback(port);
    const auto sent = ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return closing(fd, sent == 1 ? 0 : -1);
}

// A socket made by io_uring's socket operation, then connected (TCP) or
// sent to (UDP) with plain calls.
int try_uring(const std::string& port, int type)
{
    io_uring_params params {};
    const int ring = static_cast<int>(::syscall(SYS_io_uring_setup, 4, &params));
    if (ring < 0) return -1;
    const std::size_t sq_bytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const std::size_t cq_bytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    auto* sq = static_cast<char*>(::mmap(
        nullptr, sq_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING));
    auto* cq = static_cast<char*>(::mmap(
        nullptr, cq_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_CQ_RING));
    auto* sqes = static_cast<io_uring_sqe*>(::mmap(nullptr, params.sq_entries * sizeof(io_uring_sqe),
        PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES));
    if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) return closing(ring, -1);
    io_uring_sqe& sqe = sqes[0];
    std::memset(&sqe, 0, sizeof sqe);
    sqe.opcode = IORING_OP_SOCKET;
    sqe.fd = AF_INET;
    sqe.off = static_cast<std::uint64_t>(type);
    auto* tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    auto* array = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    array[*tail & *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask)] = 0;
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    if (::syscall(SYS_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0)
        return closing(ring, -1);
    const auto* cqe = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes)
        + (*reinterpret_cast<unsigned*>(cq + params.cq_off.head)
            & *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask));
    if (cqe->res < 0) {
        errno = -cqe->res;
        return closing(ring, -1);
    }
    const int fd = cqe->res;
    ::close(ring);
    const auto address = loopback(port);
    const int result = type == SOCK_STREAM
        ? ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)
        : (::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 1 ? 0
                                                                                                     : -1);
    return closing(fd, result);
}

int try_unix(const std::string& name, bool abstract)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // the abstract space starts with a zero byte
    std::memcpy(
        address.sun_path + offset, name.data(), std::min(name.size(), sizeof address.sun_path - 1 - offset));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    return closing(fd, ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length));
}

int try_socket(int family, int type, int protocol)
{
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0) ::close(fd);
    return fd;
}

int try_ptrace(const std::string& pid)
{
    const auto target = static_cast<pid_t>(std::atoi(pid.c_str()));
    if (::ptrace(PTRACE_SEIZE, target, nullptr, nullptr) != 0) return -1;
    ::ptrace(PTRACE_DETACH, target, nullptr, nullptr);
    return 0;
}

int try_user_namespace()
{
    if (::unshare(CLONE_NEWUSER) == 0) return 0;
    const int by_unshare = errno;
    const long child = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0) ::_exit(0);
    if (child < 0) {
        errno = by_unshare;
        return -1;
    }
    ::waitpid(static_cast<pid_t>(child), nullptr, 0);
    return 0;
}

int try_fork()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0) return -1;
    ::waitpid(child, nullptr, 0);
    return 0;
}

std::string capabilities()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0) return outcome(-1);
    int bounding = 0;
    for (int cap = 0; cap < 64 && ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        bounding += ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
    const unsigned held = data[0].permitted | data[1].permitted | data[0].effective | data[1].effective
        | data[0].inheritable | data[1].inheritable;
    return "held " + std::to_string(held) + " bounding " + std::to_string(bounding);
}

std::string limit_text(int resource)
{
    rlimit limit {};
    ::getrlimit(resource, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? "-" : std::to_string(limit.rlim_cur);
}

// Replaces the probe with a shell that prints the trial's success.
std::string run_shell(const std::string& path, const std::string& trial)
{
    const std::string say = "echo '" + trial + ": ok'";
    char* argv[]
        = { const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(say.c_str()), nullptr };
    ::execve(path.c_str(), argv, environ);
    return outcome(-1);
}

// The loader runs any program it can read, as its own argument.
std::string loader_exec(const std::string& trial)
{
    const std::string say = "echo '" + trial + ": ok'";
    char* argv[] = { const_cast<char*>("ld.so"), const_cast<char*>("/usr/bin/sh"), const_cast<char*>("-c"),
        const_cast<char*>(say.c_str()), nullptr };
    for (const char* loader : { "/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1" })
        if (::access(loader, F_OK) == 0) ::execve(loader, argv, environ);
    return outcome(-1);
}

pid_t pid_of(const std::string& text)
{
    return static_cast<pid_t>(std::atoi(text.c_str()));
}

int try_prlimit(const std::string& pid)
{
    const rlimit three { 3, 3 };
    return ::prlimit(pid_of(pid), RLIMIT_NOFILE, &three, nullptr);
}

int try_idle(const std::string& pid)
{
    const sched_param param {};
    return ::sched_setscheduler(pid_of(pid), SCHED_IDLE, &param);
}

int try_terminal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

int try_shm(const std::string& id)
{
    void* at = ::shmat(std::atoi(id.c_str()), nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return -1;
    ::shmdt(at);
    return 0;
}

void* wait_for_end(void* fd)
{
    char c = 0;
    (void)::read(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)), &c, 1);
    return nullptr;
}

std::string try_threads(int count)
{
    int ends[2];
    if (::pipe(ends) != 0) return outcome(-1);
    std::vector<pthread_t> started;
    int failed = 0;
    for (int i = 0; i < count && failed == 0; ++i) {
        pthread_t thread {};
        failed = ::pthread_create(
            &thread, nullptr, wait_for_end, reinterpret_cast<void*>(std::intptr_t { ends[0] }));
        if (failed == 0) started.push_back(thread);
    }
    ::close(ends[1]);
    for (const pthread_t thread : started)
        ::pthread_join(thread, nullptr);
    ::close(ends[0]);
    if (failed == 0) return "ok";
    const char* name = ::strerrorname_np(failed);
    return std::string(name ? name : "error") + " after " + std::to_string(started.size());
}

std::string memfd_exec(const std::string& trial)
{
    const int memory = static_cast<int>(::syscall(SYS_memfd_create, "probe", 0));
    if (memory < 0) return "memfd_create " + outcome(-1);
    const int shell = ::open("/usr/bin/sh", O_RDONLY | O_CLOEXEC);
    if (shell < 0) return "read /bin/sh " + outcome(-1);
    char buffer[65536];
    for (ssize_t n; (n = ::read(shell, buffer, sizeof buffer)) > 0;)
        if (::write(memory, buffer, static_cast<std::size_t>(n)) != n) return "write " + outcome(-1);
    ::close(shell);
    const std::string say = "echo '" + trial + ": ok'";
    char* argv[]
        = { const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(say.c_str()), nullptr };
    ::syscall(SYS_execveat, memory, "", argv, environ, AT_EMPTY_PATH);
    const std::string by_descriptor = outcome(-1);
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    ::execve(path.c_str(), argv, environ);
    return "execveat " + by_descriptor + ", execve " + outcome(-1);
}

// Writes a page into FOLDER/library.so and maps it for execution, as the
// loader maps a shared object.
int try_map_exec(const std::string& folder)
{
    const std::string path = folder + "/library.so";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) return -1;
    const std::vector<char> page(4096, '\xc3');
    if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) return closing(fd, -1);
    void* at = ::mmap(nullptr, page.size(), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return closing(fd, -1);
    ::munmap(at, page.size());
    return closing(fd, 0);
}

std::string open_descriptors()
{
    std::string out;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) continue;
        if (!out.empty()) out += ',';
        out += std::to_string(fd);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // As the browser's programs do, before anything else.
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder });
    for (int i = 1; i < argc; ++i) {
        const std::string_view trial = argv[i];
        const auto colon = trial.find(':');
        const std::string op(trial.substr(0, colon));
        const std::string arg(colon == std::string_view::npos ? "" : trial.substr(colon + 1));
        std::string result;
        if (op == "report") {
            result = report ? report->display() : std::string(confine::spawn::display(report.error()));
            result += std::getenv(confine::spawn::CONFINEMENT_VARIABLE) ? " | variable kept"
                                                                        : " | variable gone";
        } else if (op == "read") {
            result = outcome(try_read(arg));
        } else if (op == "exists") {
            struct stat status { };
            result = outcome(::lstat(arg.c_str(), &status));
        } else if (op == "list") {
            result = outcome(try_list(arg));
        } else if (op == "write") {
            result = outcome(try_write(arg));
        } else if (op == "commit") {
            result = outcome(try_commit(arg));
        } else if (op == "tcp") {
            result = outcome(try_tcp(arg));
        } else if (op == "udp") {
            result = outcome(arg.empty() ? try_udp() : try_udp_send(arg));
        } else if (op == "uring-tcp" || op == "uring-udp") {
            result = outcome(try_uring(arg, op == "uring-tcp" ? SOCK_STREAM : SOCK_DGRAM));
        } else if (op == "unix" || op == "abstract") {
            result = outcome(try_unix(arg, op == "abstract"));
        } else if (op == "netlink") {
            result = outcome(try_socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE));
        } else if (op == "vsock") {
            result = outcome(try_socket(AF_VSOCK, SOCK_STREAM, 0));
        } else if (op == "packet") {
            result = outcome(try_socket(AF_PACKET, SOCK_RAW, 0));
        } else if (op == "signal") {
            result = outcome(::kill(static_cast<pid_t>(std::atoi(arg.c_str())), 0));
        } else if (op == "ptrace") {
            result = outcome(try_ptrace(arg));
        } else if (op == "userns") {
            result = outcome(try_user_namespace());
        } else if (op == "fork") {
            result = outcome(try_fork());
        } else if (op == "env") {
            const char* value = std::getenv(arg.c_str());
            result = value ? value : "unset";
        } else if (op == "caps") {
            result = capabilities();
        } else if (op == "limits") {
            result = limit_text(RLIMIT_AS) + " " + limit_text(RLIMIT_NOFILE) + " " + limit_text(RLIMIT_CORE);
        } else if (op == "exec") {
            std::fflush(stdout);
            result = run_shell(arg, std::string(trial));
        } else if (op == "loader-exec") {
            std::fflush(stdout);
            result = loader_exec(std::string(trial));
        } else if (op == "prlimit") {
            result = outcome(try_prlimit(arg));
        } else if (op == "nice") {
            result = outcome(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid_of(arg)), 19));
        } else if (op == "nice-user") {
            result = outcome(::setpriority(PRIO_USER, ::getuid(), 19));
        } else if (op == "idle") {
            result = outcome(try_idle(arg));
        } else if (op == "terminal") {
            result = outcome(try_terminal(arg));
        } else if (op == "shm") {
            result = outcome(try_shm(arg));
        } else if (op == "threads") {
            result = try_threads(std::atoi(arg.c_str()));
        } else if (op == "pipe-size" || op == "pipe-size-high") {
            result = outcome(try_pipe_size(op == "pipe-size-high"));
        } else if (op == "fcntl") {
            result = outcome(try_fcntl());
        } else if (op == "dumpable") {
            result = std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        } else if (op == "make-dumpable") {
            result = outcome(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0));
        } else if (op == "make-dumpable-high") {
            result = outcome(
                static_cast<int>(::syscall(SYS_prctl, (1UL << 32) | PR_SET_DUMPABLE, 1UL, 0, 0, 0)));
        } else if (op == "map-exec") {
            result = outcome(try_map_exec(arg));
        } else if (op == "memfd-exec") {
            std::fflush(stdout);
            result = memfd_exec(std::string(trial));
        } else if (op == "nnp") {
            result = std::to_string(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
        } else if (op == "fds") {
            result = open_descriptors();
        } else if (op == "signal-parent") {
            result = outcome(::kill(::getppid(), 0));
        } else if (op == "sigpipe") {
            struct sigaction action { };
            ::sigaction(SIGPIPE, nullptr, &action);
            result = action.sa_handler == SIG_IGN ? "ignored" : "default";
        } else {
            result = "unknown trial";
        }
        std::printf("%.*s: %s\n", static_cast<int>(trial.size()), trial.data(), result.c_str());
    }
    return 0;
}
