// The lines of a confinement profile, shared by the spawner that writes
// them and the sandbox runner that reads them back: the runner accepts a
// profile only when it is made of these lines.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace confine::sandbox::profile_lines {

// Every profile starts with these six lines, in this order.
inline constexpr std::array<std::string_view, 6> BASE {
    "(version 1)",
    "(deny default)",
    "(import \"system.sb\")",
    "(allow process-exec (literal (param \"PROGRAM\")))",
    "(allow file-read* (literal (param \"PROGRAM\")))",
    "(allow file-write-data (literal \"/dev/null\"))",
};

inline constexpr std::string_view DENY_NETWORK = "(deny network*)";

// The network piece of fetchers and the phone keyboard; the updater's
// differs only in its second line, which names one port.
inline constexpr std::string_view SYSTEM_NETWORK = "(system-network)";
inline constexpr std::string_view ANY_TCP
    = "(allow network-outbound (remote tcp \"*:*\") (literal \"/private/var/run/mDNSResponder\"))";
inline constexpr std::string_view PORT_TCP_BEFORE = "(allow network-outbound (remote tcp \"*:";
inline constexpr std::string_view PORT_TCP_AFTER = "\") (literal \"/private/var/run/mDNSResponder\"))";
inline constexpr std::string_view NAME_LOOKUP = "(allow mach-lookup (global-name "
                                                "\"com.apple.system.opendirectoryd.libinfo\") (global-name "
                                                "\"com.apple.system.DirectoryService.libinfo_v1\"))";
inline constexpr std::string_view RESOLVER_FILES
    = "(allow file-read* (literal \"/private/etc/hosts\") (literal \"/private/etc/resolv.conf\") (literal "
      "\"/private/var/run/resolv.conf\"))";
inline constexpr std::string_view DENY_LOCALHOST = "(deny network-outbound (remote ip \"localhost:*\"))";

inline constexpr std::string_view WRITABLE = "(allow file-read* file-write* (subpath (param \"WRITABLE\")))";

// The system-read piece.
inline constexpr std::string_view READ_METADATA = "(allow file-read-metadata)";
inline constexpr std::string_view SYSTEM_READS
    = "(allow file-read* (subpath \"/System\") (subpath \"/Library\") (subpath \"/usr\") (subpath "
      "\"/private/var/db\") (subpath (param \"USER_CACHE\")) (subpath (param \"USER_TEMP\")) (subpath "
      "\"/private/etc\") (subpath \"/dev\"))";

// The program-location piece.
inline constexpr std::string_view BUNDLE_READS
    = "(allow file-read* (literal (param \"BUNDLE\")) (literal (param \"BUNDLE_CONTENTS\")) (literal (param "
      "\"BUNDLE_PROGRAMS\")) (literal (param \"BUNDLE_INFORMATION\")))";
inline constexpr std::string_view PROGRAM_FOLDER_READS
    = "(allow file-read* (literal (param \"PROGRAM_FOLDER\")))";

// The window-server piece: "(allow mach-lookup", one line per
// name, the last closed by one more parenthesis.
inline constexpr std::array<std::string_view, 20> WINDOW_SERVER_NAMES {
    "com.apple.windowserver.active",
    "com.apple.CARenderServer",
    "com.apple.CoreDisplay.master",
    "com.apple.coreservices.launchservicesd",
    "com.apple.lsd.mapdb",
    "com.apple.FontObjectsServer",
    "com.apple.fonts",
    "com.apple.FontServer",
    "com.apple.tsm.uiserver",
    "com.apple.tsm.portname",
    "com.apple.inputmethodkit.launcher",
    "com.apple.TextInput",
    "com.apple.pasteboard.1",
    "com.apple.distributed_notifications@Uv3",
    "com.apple.system.notification_center",
    "com.apple.cfprefsd.daemon",
    "com.apple.cfprefsd.agent",
    "com.apple.dock.server",
    "com.apple.dock.fullscreen",
    "com.apple.windowmanager.server",
};

// The home-folder pieces: each parameter, its folder under HOME, and the
// line that grants reading it.
struct HomeFolder {
    std::string_view parameter;
    std::string_view sub_path;
    std::string_view line;
};
// clang-format off
inline constexpr std::array<HomeFolder, 4> HOME_FOLDERS { {
    { "FONTS",            "Library/Fonts",            "(allow file-read* (subpath (param \"FONTS\")))" },
    { "PREFERENCES",      "Library/Preferences",      "(allow file-read* (subpath (param \"PREFERENCES\")))" },
    { "KEYBOARD_LAYOUTS", "Library/Keyboard Layouts", "(allow file-read* (subpath (param \"KEYBOARD_LAYOUTS\")))" },
    { "INPUT_METHODS",    "Library/Input Methods",    "(allow file-read* (subpath (param \"INPUT_METHODS\")))" },
} };
// clang-format on

// The lines of a mach-lookup piece, each without its line feed.
template <std::size_t N>
[[nodiscard]] std::array<std::string, N + 1> mach_lookup(const std::array<std::string_view, N>& names)
{
    std::array<std::string, N + 1> lines;
    lines[0] = "(allow mach-lookup";
    for (std::size_t i = 0; i < N; ++i) {
        lines[i + 1] = "  (global-name \"" + std::string(names[i]) + "\")";
        if (i + 1 == N) lines[i + 1] += ")";
    }
    return lines;
}

} // namespace confine::sandbox::profile_lines
