// The one way a process ends on a fatal error: its executable's name, a
// colon, the message, then exit status 1.
#pragma once

#include <string_view>

namespace brimtal_base {

[[noreturn]] void fatal(std::string_view program, std::string_view message);

} // namespace brimtal_base
