// brimtal-sandbox: starts one program of the browser confined by the
// profile its launcher wrote. Usage (the spawner's own):
//   brimtal-sandbox -p PROFILE [-D NAME=path]... PROGRAM [ARGUMENT]...
// In order it sets no_new_privs, closes every descriptor above 2, applies
// Landlock by the ABI the kernel has, refuses IPv4 and IPv6 sockets where
// the profile denies the network, names the measures it applied in
// BRIMTAL_CONFINEMENT and runs the program. A profile the browser does not
// write is refused, and nothing is run.
#include "brimtal_base/fatal.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/spawn.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view NAME = "brimtal-sandbox";

[[noreturn]] void fail(std::string_view message)
{
    brimtal_base::fatal(NAME, message);
}

void close_descriptors_above_2()
{
    if (::close_range(3, ~0U, 0) == 0) return;
    rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? limit.rlim_cur
        : 65'536;
    for (rlim_t fd = 3; fd < last; ++fd)
        ::close(static_cast<int>(fd));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace confine::sandbox;

    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const char* xauthority = std::getenv("XAUTHORITY");
    auto read = plan::read(arguments, xauthority ? xauthority : "");
    if (!read) fail(read.error().display());
    const plan::Plan& plan = *read;

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail(std::string("cannot set no_new_privs: ") + std::strerror(errno));
    close_descriptors_above_2();
    const int abi = landlock::abi();
    if (abi > 0) {
        if (auto ok = landlock::restrict_self(plan, abi); !ok)
            fail("cannot apply Landlock: " + ok.error().display());
    }
    if (plan.refuses_ip_sockets) {
        if (auto ok = landlock::refuse_ip_sockets(); !ok)
            fail("cannot refuse network sockets: " + ok.error().display());
    }

    std::string applied;
    for (const auto measure : plan::measures(plan, abi)) {
        if (!applied.empty()) applied += ',';
        applied += measure;
    }
    ::setenv(confine::spawn::CONFINEMENT_VARIABLE, applied.c_str(), 1);

    std::vector<char*> program_argv;
    for (const auto& a : plan.argv)
        program_argv.push_back(const_cast<char*>(a.c_str()));
    program_argv.push_back(nullptr);
    ::execv(plan.program.c_str(), program_argv.data());
    fail("cannot run " + plan.program + ": " + std::strerror(errno));
}
