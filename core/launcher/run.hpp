// `brimtal` started without "--core": the launcher. It starts this same
// executable as the confined trusted core and serves the core's requests
// until the core ends.
#pragma once

#include "core/launcher/services.hpp"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brimtal::launcher {

// "--core", then the launcher's arguments after the program's name.
[[nodiscard]] std::vector<std::string> core_arguments(std::span<const char* const> arguments);

// Success, or the one text that ended the launcher. The services keep
// `limits`; the program itself never changes them.
[[nodiscard]] std::expected<void, std::string> run(
    std::span<const char* const> arguments, const ServiceLimits& limits = {});

} // namespace brimtal::launcher
