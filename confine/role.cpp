/*
 * Builds a report's readable text from its measures.
 */
#include "confine/role.hpp"

namespace confine::role {

std::string Report::display() const
{
    std::string out;
    for (const auto& measure : measures) {
        // Tests the text, not the position: leading empty measures get no separator.
        if (!out.empty()) out += ", ";
        out += measure;
    }
    return out;
}

} // namespace confine::role
