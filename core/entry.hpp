// The one entry of the `brimtal` program: the launcher, or with "--core" as
// the second argument the confined trusted core.
#pragma once

#include <span>

namespace brimtal {

// The process's exit status; every error text is printed once as "brimtal: {}".
[[nodiscard]] int main(std::span<const char* const> arguments);

} // namespace brimtal
