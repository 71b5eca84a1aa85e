#include "confine/spawn.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace confine::spawn {

std::string_view display(SpawnError e)
{
    switch (e) {
    case SpawnError::MalformedMeasures:
        return "the confinement measures handed down by the parent are malformed";
    case SpawnError::UnknownMeasure:
        return "the parent named a confinement measure that does not exist";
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

std::expected<role::Report, SpawnError> apply(role::Role)
{
    // Every role reports the same way: the parent's runner applied whatever
    // the role asks for before this program started.
    std::optional<std::string> measures;
    if (const char* value = std::getenv(CONFINEMENT_VARIABLE)) measures = value;
    ::unsetenv(CONFINEMENT_VARIABLE);
    return report_from(measures);
}

} // namespace confine::spawn
