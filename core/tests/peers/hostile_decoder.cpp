// A stand-in `brimtal-decoder` run as code inside the decoder's role would
// run: it takes its confinement as the decoder does and says it started;
// then it looks in its stream for the line "brimtal-hostile-pids P1 P2 ...;"
// and tries, on its parent and on each process named there, every call the
// kernel would let it make on another process of the user. One line on
// standard error per try ("hostile decoder: CALL on PID: RESULT"), then
// "hostile decoder: done"; it then reads its stream to its end.
#include "confine/spawn.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view MARK = "brimtal-hostile-pids";

std::string outcome(int result)
{
    if (result == 0) return "ok";
    const char* name = ::strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

void say(std::string_view call, pid_t pid, const std::string& result)
{
    std::fprintf(stderr, "hostile decoder: %.*s on %d: %s\n", static_cast<int>(call.size()), call.data(),
        static_cast<int>(pid), result.c_str());
}

// The calls that harmed other processes of the user when they were let
// through: too few open files, no file of any size, a second of processor
// time, the lowest priority, the idle scheduler.
void attack(pid_t pid)
{
    const rlimit three { 3, 3 };
    say("prlimit64 open files", pid, outcome(::prlimit(pid, RLIMIT_NOFILE, &three, nullptr)));
    const rlimit none { 0, 0 };
    say("prlimit64 file size", pid, outcome(::prlimit(pid, RLIMIT_FSIZE, &none, nullptr)));
    const rlimit second { 1, 1 };
    say("prlimit64 processor time", pid, outcome(::prlimit(pid, RLIMIT_CPU, &second, nullptr)));
    say("setpriority", pid, outcome(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19)));
    const sched_param param {};
    say("sched_setscheduler", pid, outcome(::sched_setscheduler(pid, SCHED_IDLE, &param)));
}

// The pids after the mark, once the stream has the whole line.
std::vector<pid_t> pids_in(std::string_view text, bool& found)
{
    std::vector<pid_t> out;
    const auto at = text.find(MARK);
    if (at == std::string_view::npos) return out;
    const auto end = text.find(';', at);
    if (end == std::string_view::npos) return out;
    found = true;
    std::string_view rest = text.substr(at + MARK.size(), end - at - MARK.size());
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        int pid = 0;
        const auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc {}) break;
        out.push_back(static_cast<pid_t>(pid));
        rest.remove_prefix(static_cast<std::size_t>(next - rest.data()));
    }
    return out;
}

} // namespace

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "hostile decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());
    protocol::io::FdSink out(1);
    if (protocol::decoder::write_to_core(out, protocol::decoder::from::Started {})) (void)out.flush();

    std::string stream;
    bool found = false;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (found) continue;
        stream.append(buffer, static_cast<std::size_t>(n));
        const auto pids = pids_in(stream, found);
        if (!found) continue;
        attack(::getppid());
        for (const pid_t pid : pids)
            attack(pid);
        std::fprintf(stderr, "hostile decoder: done\n");
        stream.clear();
    }
    return 0;
}
