// Whether the launcher can reach the desktop session's bus (the secret
// store is reached through it), and how the launcher keeps the libraries
// it loads from starting a bus of their own when it cannot.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace brimtal::launcher::session_bus {

// The address that tells the bus libraries there is no bus, so that they
// start none (dbus-launch --autolaunch, whose bus would outlive the
// browser).
inline constexpr std::string_view NO_BUS = "disabled:";

// A bus's address in the environment, or the bus's socket in the runtime
// folder, where the libraries look without one.
[[nodiscard]] inline bool reachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return std::string_view(address) != NO_BUS;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return false;
    struct stat bus { };
    return ::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

// Without a bus to reach, the environment says there is none. Changes the
// environment: call it before the launcher's first thread starts.
inline void tell_libraries_when_there_is_none()
{
    if (reachable() || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", std::string(NO_BUS).c_str(), 0);
}

} // namespace brimtal::launcher::session_bus
