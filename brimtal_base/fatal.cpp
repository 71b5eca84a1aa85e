/*
 * Reports on standard error, then ends the process.
 */
#include "brimtal_base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace brimtal_base {

void fatal(std::string_view program, std::string_view message)
{
    // The precision bounds each view, which may lack a terminating null.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
        static_cast<int>(message.size()), message.data());
    // Runs static destructors, but not those of callers' locals.
    std::exit(1);
}

} // namespace brimtal_base
