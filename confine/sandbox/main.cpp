// brimtal-sandbox: starts one program of the browser confined by the
// profile its launcher wrote. Usage (the spawner's own):
//   brimtal-sandbox -p PROFILE [-D NAME=path]... PROGRAM [ARGUMENT]...
// In order it enters namespaces of its own where the system gives them,
// drops every capability, sets
// no_new_privs, closes every descriptor above 2 (but the pipes the sound
// helper takes at 3 and 4), sets the role's resource
// limits, applies Landlock by the ABI the kernel has, loads the role's
// system-call filter, names the measures it applied in BRIMTAL_CONFINEMENT
// (with those the program takes at its start) and runs the program. A
// profile the browser does not write is refused, and nothing is run.
#include "brimtal_base/fatal.hpp"
#include "confine/capabilities.hpp"
#include "confine/sandbox/filter.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/sandbox/limits.hpp"
#include "confine/sandbox/namespaces.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/spawn.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view NAME = "brimtal-sandbox";

[[noreturn]] void fail(std::string_view message)
{
    brimtal_base::fatal(NAME, message);
}

// Closes every descriptor above 2 but the pipes the role takes at 3, 4,
// ...: anything else found there is closed too.
void close_descriptors(std::size_t kept)
{
    for (std::size_t i = 0; i < kept; ++i) {
        const int fd = 3 + static_cast<int>(i);
        struct stat status { };
        if (::fstat(fd, &status) == 0 && !S_ISFIFO(status.st_mode)) ::close(fd);
    }
    const unsigned first = 3 + static_cast<unsigned>(kept);
    if (::close_range(first, ~0U, 0) == 0) return;
    rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? limit.rlim_cur
        : 65'536;
    for (rlim_t fd = first; fd < last; ++fd)
        ::close(static_cast<int>(fd));
}

// The program's ELF interpreter (the dynamic loader), which the kernel
// opens for execution beside the program; none for a static program.
std::optional<std::string> interpreter_of(const std::string& program)
{
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> found;
    Elf64_Ehdr header {};
    if (::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)
        && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < header.e_phnum && !found; ++i) {
            Elf64_Phdr segment {};
            const auto at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
            if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) break;
            if (segment.p_type != PT_INTERP || segment.p_filesz == 0 || segment.p_filesz > 4096) continue;
            std::string path(segment.p_filesz, '\0');
            if (::pread(fd, path.data(), path.size(), static_cast<off_t>(segment.p_offset))
                == static_cast<ssize_t>(path.size()))
                found = std::string(path.c_str());
        }
    }
    ::close(fd);
    return found;
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The X server's socket for a local display (":N", ":N.S" or "unix:N"),
// and the Wayland compositor's.
std::vector<std::string> display_sockets()
{
    std::vector<std::string> out;
    const std::string display_variable = variable("DISPLAY");
    std::string_view display = display_variable;
    if (display.starts_with("unix:")) display.remove_prefix(4);
    if (display.starts_with(':')) {
        display.remove_prefix(1);
        const auto digits = display.substr(0, display.find('.'));
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
            out.push_back("/tmp/.X11-unix/X" + std::string(digits));
    }
    const std::string wayland = variable("WAYLAND_DISPLAY");
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (wayland.starts_with('/'))
        out.push_back(wayland);
    else if (!wayland.empty() && wayland.find('/') == std::string::npos && runtime.starts_with('/'))
        out.push_back(runtime + "/" + wayland);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace confine::sandbox;

    // The launcher's folder for root's views, for the runner alone.
    const std::string view_folder = variable(confine::spawn::VIEW_FOLDER_VARIABLE);
    ::unsetenv(confine::spawn::VIEW_FOLDER_VARIABLE);

    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const char* xauthority = std::getenv("XAUTHORITY");
    auto read = plan::read(arguments, xauthority ? xauthority : "");
    if (!read) fail(read.error().display());
    plan::Plan& plan = *read;
    // Execute is granted on the program alone, and on the loader that the
    // kernel runs it with.
    if (const auto loader = interpreter_of(plan.program))
        plan.paths.push_back({ *loader, plan::Access::ReadExecute });
    // Root reads what root owns whatever its namespace: of /etc it is
    // shown only what its program reads.
    if (::geteuid() == 0 || ::getegid() == 0) plan::keep_etc_to_what_is_read(plan);

    // First, while the runner may still map its own user (root keeps that
    // right only until it drops its capabilities).
    plan::Namespaces own_namespaces = plan::Namespaces::NoneForThisUser;
    // Asked before the user namespace, where root may go unmapped.
    const bool thread_limit = namespaces::thread_limit_holds();
    {
        namespaces::Extra extra;
        extra.temporary = plan.temporary;
        extra.threads = namespaces::thread_limit(plan.calls);
        extra.views = view_folder;
        if (plan.reaches_display) extra.sockets = display_sockets();
        auto entered = namespaces::enter(plan, extra);
        if (!entered) fail("cannot make the program's namespaces: " + entered.error().display());
        own_namespaces = *entered;
        // In its own IPC namespace the window cannot share memory with the
        // X server by a SysV segment's number (the server would look the
        // number up among its own). SDL takes a display named "unix:N" as
        // one it shares no memory with, and sends its pictures over the
        // socket instead.
        if (own_namespaces == plan::Namespaces::Own && plan.reaches_display) {
            const std::string display = variable("DISPLAY");
            if (display.starts_with(':')) ::setenv("DISPLAY", ("unix" + display).c_str(), 1);
        }
    }

    if (auto dropped = confine::capabilities::drop(); !dropped)
        fail("cannot drop capabilities: " + dropped.error().display());
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        fail(std::string("cannot set no_new_privs: ") + std::strerror(errno));
    close_descriptors(plan::passed_descriptors(plan.calls));
    if (auto limited = limits::apply(plan.calls); !limited)
        fail("cannot set resource limits: " + limited.error().display());
#ifdef BRIMTAL_SANDBOX_WITHOUT_LANDLOCK
    const int abi = 0; // a build for the tests alone
#else
    const int abi = landlock::abi();
#endif
    if (abi > 0) {
        if (auto ok = landlock::restrict_self(plan, abi); !ok)
            fail("cannot apply Landlock: " + ok.error().display());
    }
    if (auto ok = filter::load(plan.calls, ::getpid()); !ok)
        fail("cannot load the system-call filter: " + ok.error().display());

    std::string applied;
    for (const auto measure : plan::measures(plan, abi, own_namespaces, thread_limit)) {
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
