/*
 * Finds which known confinement measures are named in reports and words them as one notice for the
 * user. in_reports picks the measures out of the report texts, and notice turns its result into
 * sentences by way of words. All of them compare against the same constants of the sandbox plan,
 * so a new measure needs an entry both in words and in the list in in_reports.
 */
#include "core/confinement_gaps.hpp"

#include "confine/sandbox/plan.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace brimtal::confinement_gaps {

namespace plan = confine::sandbox::plan;

std::optional<std::string_view> words(std::string_view measure)
{
    if (measure == plan::FILES_NOT_CONFINED)
        return "this system has no Landlock, so the browser's processes are not kept from your files";
    if (measure == plan::PORTS_NOT_CONFINED)
        return "this system's Landlock is too old to keep the updater to its one port";
    if (measure == plan::ABSTRACT_SOCKETS_NOT_CONFINED)
        return "this system's Landlock is too old to keep the sound helper from other programs' abstract "
               "sockets";
    if (measure == plan::SOCKETS_NOT_CONFINED)
        return "no user namespaces here (none on this system, or, run as root, none for the sound helper), "
               "so "
               "not all of brimtal's processes are kept from the session bus, your terminals and other "
               "programs' "
               "shared memory";
    if (measure == plan::VIEWS_NOT_SAFE)
        return "run as root, brimtal found no folder for its processes' views that no other user could have "
               "made or changed (they are made in /run/brimtal-views-0), so not all of brimtal's processes "
               "are kept from the session bus, your terminals and other programs' shared memory";
    // An unknown measure is no error; notice leaves it out.
    return std::nullopt;
}

std::vector<std::string_view> in_reports(std::span<const std::string> reports)
{
    std::vector<std::string_view> out;
    // This list sets the order of the result, and each gap appears at most once however many
    // reports name it.
    for (const std::string_view gap : { plan::FILES_NOT_CONFINED, plan::PORTS_NOT_CONFINED,
             plan::ABSTRACT_SOCKETS_NOT_CONFINED, plan::SOCKETS_NOT_CONFINED, plan::VIEWS_NOT_SAFE }) {
        const bool named = std::ranges::any_of(reports, [&](std::string_view report) {
            for (std::size_t at = report.find(gap); at != std::string_view::npos;
                 at = report.find(gap, at + 1)) {
                // A gap counts only as a whole item of a list separated by ", ". For a gap "a b",
                // the report "x a b, a b" fails at position 2 and matches at 7, which is why the
                // search goes on after a failed place.
                const bool starts = at == 0 || report.substr(0, at).ends_with(", ");
                const auto rest = report.substr(at + gap.size());
                if (starts && (rest.empty() || rest.starts_with(", "))) return true;
            }
            return false;
        });
        if (named) out.push_back(gap);
    }
    return out;
}

std::optional<std::string> notice(std::span<const std::string_view> gaps)
{
    std::string sentences;
    for (const auto gap : gaps) {
        const auto said = words(gap);
        if (!said) continue;
        if (!sentences.empty()) sentences += "; ";
        sentences += *said;
    }
    // With no gaps, or only unknown ones, there is nothing to tell; this also ensures that
    // sentences[0] exists below.
    if (sentences.empty()) return std::nullopt;
    // The sentences start in lower case so that they can follow a semicolon; only the first is
    // raised. The cast is needed because toupper is undefined for negative char values.
    sentences[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentences[0])));
    return fmt::format(
        "{}. Start brimtal with {} to have it refuse to start instead.", sentences, REQUIRE_OPTION);
}

} // namespace brimtal::confinement_gaps
