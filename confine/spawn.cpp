#include "confine/spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <seccomp.h>
#include <sys/prctl.h>
#include <utility>

namespace confine::spawn {

std::string_view display(SpawnError e)
{
    switch (e) {
    case SpawnError::MalformedMeasures:
        return "the confinement measures handed down by the parent are malformed";
    case SpawnError::UnknownMeasure:
        return "the parent named a confinement measure that does not exist";
    case SpawnError::ExecNotRefused:
        return "cannot refuse to run other programs from here on";
    case SpawnError::StillDumpable:
        return "cannot make this process non-dumpable";
    }
    std::unreachable();
}

std::expected<role::Report, SpawnError> report_from(std::optional<std::string_view> measures)
{
    if (!measures) return role::Report { { "not confined" } };
    role::Report report;
    std::string_view rest = *measures;
    while (true) {
        const auto comma = rest.find(',');
        const auto name = rest.substr(0, comma);
        if (name.empty()) return std::unexpected(SpawnError::MalformedMeasures);
        if (std::ranges::find(KNOWN_MEASURES, name) == KNOWN_MEASURES.end())
            return std::unexpected(SpawnError::UnknownMeasure);
        if (std::ranges::find(report.measures, name) != report.measures.end())
            return std::unexpected(SpawnError::MalformedMeasures);
        report.measures.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    report.measures.emplace_back("by its parent");
    return report;
}

namespace {

// From here on, this process and every thread and child it makes fail
// execve and execveat with EPERM. The runner needed exec once to start the
// program; the program never does.
bool refuse_exec()
{
    // A filter needs no_new_privs without CAP_SYS_ADMIN; the runner set it.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const scmp_filter_ctx ctx = ::seccomp_init(SCMP_ACT_ALLOW);
    if (ctx == nullptr) return false;
    int failed = ::seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    for (const int call : { SCMP_SYS(execve), SCMP_SYS(execveat) })
        if (failed == 0) failed = ::seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
    if (failed == 0) failed = ::seccomp_load(ctx);
    ::seccomp_release(ctx);
    return failed == 0;
}

bool names(const role::Report& report, std::string_view measure)
{
    return std::ranges::find(report.measures, measure) != report.measures.end();
}

} // namespace

std::expected<role::Report, SpawnError> apply(role::Role)
{
    // Every role reports the same way: the parent's runner applied whatever
    // the role asks for before this program started, but for the measures
    // that only the program can take at its own start, which it takes here.
    std::optional<std::string> measures;
    if (const char* value = std::getenv(CONFINEMENT_VARIABLE)) measures = value;
    ::unsetenv(CONFINEMENT_VARIABLE);
    auto report = report_from(measures);
    if (!report) return report;
    // An exec makes a process dumpable again: this one stays not.
    if (names(*report, NOT_DUMPABLE) && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return std::unexpected(SpawnError::StillDumpable);
    if (names(*report, NO_EXEC) && !refuse_exec()) return std::unexpected(SpawnError::ExecNotRefused);
    return report;
}

} // namespace confine::spawn
