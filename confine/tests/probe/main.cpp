// A program the confinement tests start under each role. Each argument is
// one trial; each prints one line "TRIAL: RESULT" on standard output, the
// result being "ok", a number or the error's name (EACCES ...).
//   report          the confinement report, then whether the variable is gone
//   read:PATH       open for reading      list:PATH   open a folder
//   write:PATH      create or truncate, write one byte
//   commit:FOLDER   create, write, fsync and rename a file inside FOLDER
//   tcp:PORT        connect to 127.0.0.1:PORT      udp   make an IPv4 UDP socket
//   nnp             no_new_privs           fds   the open descriptors below 1024
//   signal-parent   kill(parent, 0)
//   sigpipe         how SIGPIPE is handled: "default" or "ignored"
#include "confine/spawn.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string outcome(int result)
{
    if (result >= 0) return "ok";
    const char* name = ::strerrorname_np(errno);
    return name ? name : std::to_string(errno);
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
    for (int i = 1; i < argc; ++i) {
        const std::string_view trial = argv[i];
        const auto colon = trial.find(':');
        const std::string op(trial.substr(0, colon));
        const std::string arg(colon == std::string_view::npos ? "" : trial.substr(colon + 1));
        std::string result;
        if (op == "report") {
            auto report = confine::spawn::apply({ confine::role::Kind::Decoder });
            result = report ? report->display() : std::string(confine::spawn::display(report.error()));
            result += std::getenv(confine::spawn::CONFINEMENT_VARIABLE) ? " | variable kept"
                                                                        : " | variable gone";
        } else if (op == "read") {
            result = outcome(try_read(arg));
        } else if (op == "list") {
            result = outcome(try_list(arg));
        } else if (op == "write") {
            result = outcome(try_write(arg));
        } else if (op == "commit") {
            result = outcome(try_commit(arg));
        } else if (op == "tcp") {
            result = outcome(try_tcp(arg));
        } else if (op == "udp") {
            result = outcome(try_udp());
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
