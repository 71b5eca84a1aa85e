/*
 * Turns a command line (a profile text, its parameters and the program to run) into a Plan of
 * paths, TCP rule and system-call class, refusing what it does not recognise. read() takes the
 * parameters first, then the fixed base lines, then hands the remaining lines to read_item(),
 * which fills the plan through one shared Reader. Checks that span several lines wait until the
 * whole profile has been taken. keep_etc_to_what_is_read() then narrows the paths of a finished
 * plan; it looks at plan.calls, so it belongs after read(). measures() and gaps() change nothing
 * and report what holds for a given Landlock ABI and namespace result.
 */
#include "confine/sandbox/plan.hpp"

#include "confine/sandbox/profile_lines.hpp"
#include "confine/spawn.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <optional>

namespace confine::sandbox::plan {

namespace lines = profile_lines;

std::string PlanError::display() const
{
    std::string out(text.view());
    if (line != 0) out += " (profile line " + std::to_string(line) + ")";
    return out;
}

namespace {

// Every parameter a profile may define.
constexpr std::array<std::string_view, 13> KNOWN_PARAMETERS {
    "PROGRAM",
    "USER_CACHE",
    "USER_TEMP",
    "BUNDLE_PROGRAMS",
    "BUNDLE_INFORMATION",
    "BUNDLE_CONTENTS",
    "BUNDLE",
    "PROGRAM_FOLDER",
    "FONTS",
    "PREFERENCES",
    "KEYBOARD_LAYOUTS",
    "INPUT_METHODS",
    "WRITABLE",
};

// The system's own libraries and programs, as the base profile's import
// gives them.
constexpr std::array<std::string_view, 5> SYSTEM_CODE { "/usr", "/lib", "/lib32", "/lib64", "/libx32" };
// What name lookups and TLS read.
constexpr std::array<std::string_view, 6> RESOLVER_FILES {
    "/etc/hosts",
    "/etc/resolv.conf",
    "/etc/nsswitch.conf",
    "/etc/host.conf",
    "/etc/gai.conf",
    "/run/systemd/resolve",
};
constexpr std::string_view SYSTEM_FONT_CACHE = "/var/cache/fontconfig";
constexpr std::string_view CERTIFICATES = "/etc/ssl";
constexpr std::array<std::string_view, 3> CERTIFICATE_FILES { CERTIFICATES, "/etc/ca-certificates",
    "/etc/ca-certificates.conf" };
// Of the certificates' folder, what a client reads: not the private keys.
constexpr std::array<std::string_view, 2> CERTIFICATES_READ { "/etc/ssl/certs", "/etc/ssl/openssl.cnf" };
// Of the system-read piece's /etc, what the interface reads (beside the
// loader's cache, which every profile's base gives): fontconfig's files,
// X's, the cursor theme that /usr/share/icons/default names (through its
// link), the locale names' aliases and the time zone; the sound helper
// reads nothing there.
constexpr std::array<std::string_view, 5> INTERFACE_SYSTEM_FILES { "/etc/fonts", "/etc/X11",
    "/etc/alternatives/x-cursor-theme", "/etc/locale.alias", "/etc/localtime" };
// The devices the system-read piece's /dev stands for: the ones programs
// read, never the user's terminals.
constexpr std::array<std::string_view, 4> READ_DEVICES { "/dev/null", "/dev/zero", "/dev/random",
    "/dev/urandom" };

// The profile's items after its base, each allowed once.
enum Item : std::size_t {
    // The values are bit positions in Reader::seen, counted from 0.
    DenyNetwork,
    SystemNetwork,
    AnyTcp,
    PortTcp,
    NameLookup,
    ResolverFiles,
    DenyLocalhost,
    Writable,
    ReadMetadata,
    SystemReads,
    BundleReads,
    ProgramFolderReads,
    WindowServer,
    // This is 13, so the folder at index 1 of HOME_FOLDERS has bit 14. A new item must go above
    // this line, since the values after it belong to the folders.
    HomeFolder0, // one per home folder
    ItemCount = HomeFolder0 + lines::HOME_FOLDERS.size(),
};

// The state of one read(). Its views point into the caller's arguments and into constants, so it
// must not outlive that call; paths are copied into strings when they enter the plan.
struct Reader {
    Plan plan;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;
    std::vector<std::string_view> referenced;
    std::bitset<ItemCount> seen;
    std::string_view xauthority;

    // Notes the name even when it was not given and then returns an empty view. The caller may go
    // on with that empty path because read() compares `referenced` with the given parameters at
    // the end and refuses the whole plan.
    std::string_view parameter(std::string_view name)
    {
        referenced.push_back(name);
        for (const auto& [n, v] : parameters)
            if (n == name) return v;
        return {};
    }
    // Appends without merging. A profile with the system-read line has /usr twice, and /dev/null
    // once as WriteOnly and once as Read, so a path's full access is spread over its entries.
    void add(std::string_view path, Access access) { plan.paths.push_back({ std::string(path), access }); }
    void add_parameter(std::string_view name, Access access) { add(parameter(name), access); }
};

// The text must be empty or end with a line feed, which read() checks beforehand. Without one,
// find() gives npos, npos + 1 wraps to 0, and the loop would never advance. "a\n\nb\n" gives "a",
// "" and "b": empty lines are kept, so that line numbers stay true.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return out;
}

// Takes one NAME=value definition. The split is at the first '=', so a path may itself contain
// that sign.
std::expected<void, PlanError> read_parameter(Reader& r, std::string_view definition)
{
    const auto equals = definition.find('=');
    if (equals == std::string_view::npos) return std::unexpected(PlanError { "a parameter without a value" });
    const auto name = definition.substr(0, equals);
    const auto value = definition.substr(equals + 1);
    if (std::ranges::find(KNOWN_PARAMETERS, name) == KNOWN_PARAMETERS.end())
        return std::unexpected(PlanError { "a parameter the browser never defines" });
    if (value.empty() || value[0] != '/')
        return std::unexpected(PlanError { "a parameter that is not an absolute path" });
    for (const auto& [n, v] : r.parameters)
        if (n == name) return std::unexpected(PlanError { "a parameter defined twice" });
    // True for the first definition when it is not PROGRAM, and for a later one when it is. read()
    // relies on this when it takes parameters[0] as the program's path.
    if (r.parameters.empty() != (name == "PROGRAM"))
        return std::unexpected(PlanError { "the parameter PROGRAM does not come first" });
    r.parameters.emplace_back(name, value);
    return {};
}

// Accepts just the one spelling of a number that has no leading zeros: "80" is a port, "080" and
// "" are not. The limit of five digits keeps the value within 32 bits, so 99999 is parsed and then
// refused by the range check.
[[nodiscard]] std::optional<std::uint16_t> port_of(std::string_view line)
{
    if (!line.starts_with(lines::PORT_TCP_BEFORE) || !line.ends_with(lines::PORT_TCP_AFTER))
        return std::nullopt;
    const auto digits = line.substr(lines::PORT_TCP_BEFORE.size(),
        line.size() - lines::PORT_TCP_BEFORE.size() - lines::PORT_TCP_AFTER.size());
    if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::uint32_t port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc {} || end != digits.data() + digits.size() || port > 65'535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// Compares the front of `rest` with a block that spans several lines. The result is the number of
// lines to skip, or 0 for no match, which lets the caller test it as a condition.
template <std::size_t N>
[[nodiscard]] std::size_t matches_block(
    std::span<const std::string_view> rest, const std::array<std::string, N>& block)
{
    if (rest.size() < N) return 0;
    for (std::size_t i = 0; i < N; ++i)
        if (rest[i] != block[i]) return 0;
    return N;
}

// The Linux places of a home-folder parameter: the home is what precedes
// the folder's own sub-path.
void add_home_folder(Reader& r, const lines::HomeFolder& folder, std::string_view value)
{
    if (!value.ends_with(folder.sub_path)) return; // a place with no Linux counterpart
    // The home keeps its final slash. If the sub-path were "a/b", "/home/u/a/b" would leave
    // "/home/u/", and FONTS would then add "/home/u/.local/share/fonts" and "/home/u/.fonts".
    const auto home = value.substr(0, value.size() - folder.sub_path.size());
    // The sub-path has to start at a folder boundary: with "a/b", the value "/home/xa/b" would
    // leave "/home/x", which is no home.
    if (!home.ends_with('/')) return;
    auto under_home = [&](std::string_view rest) {
        std::string path(home);
        path.append(rest);
        r.add(path, Access::Read);
    };
    if (folder.parameter == "FONTS") {
        under_home(".local/share/fonts");
        under_home(".fonts");
    } else if (folder.parameter == "PREFERENCES") {
        under_home(".config/fontconfig");
    }
}

// Takes the item at the front of `rest`; returns how many lines it had.
std::expected<std::size_t, PlanError> read_item(
    Reader& r, std::span<const std::string_view> rest, std::size_t line)
{
    // Built on the first call and kept, as the block's lines are strings put together at run time.
    static const auto window_server = lines::mach_lookup(lines::WINDOW_SERVER_NAMES);

    auto once = [&](Item item) -> std::expected<void, PlanError> {
        if (r.seen[item]) return std::unexpected(PlanError { "a profile line given twice", line });
        r.seen[item] = true;
        return {};
    };
    const std::string_view l = rest[0];

    // The one item that takes more than one line, so it is tried against all the remaining lines
    // before the single-line comparisons.
    if (const auto n = matches_block(rest, window_server)) {
        if (auto ok = once(WindowServer); !ok) return std::unexpected(ok.error());
        r.plan.reaches_display = true;
        // An empty or relative authority path is passed over without an error; the display still
        // counts as reached.
        if (!r.xauthority.empty() && r.xauthority[0] == '/') r.add(r.xauthority, Access::Read);
        return n;
    }

    Item item;
    if (l == lines::DENY_NETWORK) {
        item = DenyNetwork;
        r.plan.tcp = Tcp::Denied;
    } else if (l == lines::SYSTEM_NETWORK) {
        // Leaves plan.tcp alone: the TCP rule comes from its own line. Having been seen, this item
        // also makes read() choose Calls::Network, unless the display's block is there too.
        item = SystemNetwork;
        for (const auto path : CERTIFICATE_FILES)
            r.add(path, Access::Read);
    } else if (l == lines::ANY_TCP) {
        item = AnyTcp;
        r.plan.tcp = Tcp::AnyPort;
    } else if (const auto port = port_of(l)) {
        item = PortTcp;
        r.plan.tcp = Tcp::OnePort;
        r.plan.port = *port;
    } else if (l == lines::NAME_LOOKUP) {
        // Adds nothing to the plan; the files that lookups read come with the resolver line.
        item = NameLookup;
    } else if (l == lines::RESOLVER_FILES) {
        item = ResolverFiles;
        for (const auto path : RESOLVER_FILES)
            r.add(path, Access::Read);
    } else if (l == lines::DENY_LOCALHOST) {
        item = DenyLocalhost; // no Linux counterpart; accepted, never reported
    } else if (l == lines::WRITABLE) {
        item = Writable;
        r.add_parameter("WRITABLE", Access::ReadWrite);
    } else if (l == lines::READ_METADATA) {
        item = ReadMetadata; // metadata reads are not confined on Linux
    } else if (l == lines::SYSTEM_READS) {
        item = SystemReads;
        r.add("/usr", Access::Read);
        r.add("/etc", Access::Read);
        for (const auto device : READ_DEVICES)
            r.add(device, Access::Read);
        // The system's font cache, kept by fc-cache: without it fontconfig
        // reads every font file of the system again at each start.
        r.add(SYSTEM_FONT_CACHE, Access::Read);
        r.add_parameter("USER_CACHE", Access::Read);
        r.add_parameter("USER_TEMP", Access::Read);
        r.plan.temporary = r.parameter("USER_TEMP");
    } else if (l == lines::BUNDLE_READS) {
        item = BundleReads;
        for (const auto name : { "BUNDLE", "BUNDLE_CONTENTS", "BUNDLE_PROGRAMS", "BUNDLE_INFORMATION" })
            r.add_parameter(name, Access::Read);
    } else if (l == lines::PROGRAM_FOLDER_READS) {
        item = ProgramFolderReads;
        r.add_parameter("PROGRAM_FOLDER", Access::Read);
    } else {
        const auto* home = std::ranges::find(lines::HOME_FOLDERS, l, &lines::HomeFolder::line);
        if (home == lines::HOME_FOLDERS.end())
            return std::unexpected(PlanError { "a profile line the browser never writes", line });
        item = static_cast<Item>(HomeFolder0 + static_cast<std::size_t>(home - lines::HOME_FOLDERS.begin()));
        // The parameter counts as used even when its value has no place here and adds no path, so
        // read() does not refuse it as unused.
        add_home_folder(r, *home, r.parameter(home->parameter));
    }
    // The branches above have already changed the plan by the time a repeated line is found. That
    // does no harm, because read() returns the error and drops the Reader with its plan.
    if (auto ok = once(item); !ok) return std::unexpected(ok.error());
    return 1;
}

} // namespace

// Expects -p, the profile, any number of -D NAME=value pairs, then the program and its arguments.
// `xauthority` is used only if the profile holds the display's block.
std::expected<Plan, PlanError> read(std::span<const std::string_view> arguments, std::string_view xauthority)
{
    Reader r;
    r.xauthority = xauthority;
    if (arguments.size() < 2 || arguments[0] != "-p")
        return std::unexpected(PlanError { "no profile given with -p" });
    const std::string_view profile = arguments[1];
    std::size_t next = 2;
    // Stops at the first argument that is not -D, so a -D after the program's name is passed on to
    // the program.
    while (next < arguments.size() && arguments[next] == "-D") {
        if (next + 1 >= arguments.size()) return std::unexpected(PlanError { "a parameter without a value" });
        if (auto ok = read_parameter(r, arguments[next + 1]); !ok) return std::unexpected(ok.error());
        next += 2;
    }
    if (next >= arguments.size()) return std::unexpected(PlanError { "no program to run" });
    r.plan.program = arguments[next];
    // Starts at the program itself, which becomes argv[0].
    for (std::size_t i = next; i < arguments.size(); ++i)
        r.plan.argv.emplace_back(arguments[i]);
    // Compared as text, with no links or dots resolved. This ties the path the profile lets run to
    // the program started.
    if (r.parameters.empty() || r.parameters[0].second != r.plan.program)
        return std::unexpected(PlanError { "the parameter PROGRAM is not the program run" });

    if (profile.empty() || profile.back() != '\n')
        return std::unexpected(PlanError { "a profile that does not end with a line feed" });
    const auto profile_lines = split_lines(profile);
    if (profile_lines.size() < lines::BASE.size())
        return std::unexpected(PlanError { "a profile without its base", profile_lines.size() + 1 });
    for (std::size_t i = 0; i < lines::BASE.size(); ++i)
        if (profile_lines[i] != lines::BASE[i])
            return std::unexpected(PlanError { "a profile without its base", i + 1 });
    // The base: the system's code (read: only the program runs), the
    // program and /dev/null.
    for (const auto path : SYSTEM_CODE)
        r.add(path, Access::Read);
    r.add("/etc/ld.so.cache", Access::Read);
    r.add_parameter("PROGRAM", Access::ReadExecute);
    r.add("/dev/null", Access::WriteOnly);
    if constexpr (SANITIZER_BUILD) r.add("/proc", Access::Read);

    // read_item() returns at least 1 on success, so the loop moves on each time, and by several
    // lines after the display's block.
    for (std::size_t i = lines::BASE.size(); i < profile_lines.size();) {
        const auto taken = read_item(r, std::span(profile_lines).subspan(i), i + 1);
        if (!taken) return std::unexpected(taken.error());
        i += *taken;
    }
    // Checked after the loop because the items may stand in any order.
    if (r.seen[DenyNetwork] && (r.seen[AnyTcp] || r.seen[PortTcp]))
        return std::unexpected(PlanError { "a profile that both denies and allows the network" });
    if (r.seen[AnyTcp] && r.seen[PortTcp])
        return std::unexpected(PlanError { "a profile that allows the network twice" });
    // The sound helper's profile is the system-read piece alone: it reads
    // what the system gives and reaches no server.
    if (r.seen[WindowServer])
        r.plan.calls = Calls::Interface;
    else if (r.seen[SystemNetwork])
        r.plan.calls = Calls::Network;
    else if (r.seen[Writable])
        r.plan.calls = Calls::Core;
    else if (r.seen[SystemReads])
        r.plan.calls = Calls::Sound;

    // Every parameter is used by a line, and every line's parameter is given.
    for (const auto name : r.referenced) {
        const bool given = std::ranges::any_of(r.parameters, [&](const auto& p) { return p.first == name; });
        if (!given) return std::unexpected(PlanError { "a profile line whose parameter is not given" });
    }
    for (const auto& [name, value] : r.parameters)
        if (std::ranges::find(r.referenced, name) == r.referenced.end())
            return std::unexpected(PlanError { "a parameter no profile line uses" });
    // The move is needed: r.plan is a member, not a whole local object, so a plain return would
    // copy it.
    return std::move(r.plan);
}

// Lists the measures in force, then the gaps. With ABI 3 and a one-port rule the list has
// "landlock" but not "landlock network", since TCP rules came with ABI 4, and PORTS_NOT_CONFINED
// follows at the end.
std::vector<std::string_view> measures(
    const Plan& plan, int landlock_abi, Namespaces namespaces, bool thread_limit)
{
    const bool own = namespaces == Namespaces::Own;
    std::vector<std::string_view> out;
    if (own) out.push_back("namespaces");
    if (own && thread_limit) out.push_back("thread limit");
    if (landlock_abi >= 1) out.push_back("landlock");
    if (landlock_abi >= 4 && plan.tcp != Tcp::Unhandled) out.push_back("landlock network");
    if (landlock_abi >= 6) out.push_back("landlock scoping");
    out.push_back(plan.calls == Calls::Network ? "system call filter" : "system call allow-list");
    out.push_back("resource limits");
    out.push_back("capabilities dropped");
    out.push_back("no new privileges");
    out.push_back("descriptors closed");
    // Taken by the program at its start (the browser's own programs only).
    if (plan.calls != Calls::Network) {
        out.push_back(spawn::NO_EXEC);
        out.push_back(spawn::NOT_DUMPABLE);
    }
    for (const auto gap : gaps(plan, landlock_abi, namespaces))
        out.push_back(gap);
    return out;
}

// An ABI below 1 means there is no Landlock at all. The port gap is reported for a one-port rule
// alone, and the two namespace gaps exclude each other.
std::vector<std::string_view> gaps(const Plan& plan, int landlock_abi, Namespaces namespaces)
{
    std::vector<std::string_view> out;
    if (landlock_abi < 1) out.push_back(FILES_NOT_CONFINED);
    if (landlock_abi < 4 && plan.tcp == Tcp::OnePort) out.push_back(PORTS_NOT_CONFINED);
    if (namespaces == Namespaces::NoneForThisUser) out.push_back(SOCKETS_NOT_CONFINED);
    if (namespaces == Namespaces::NoSafeViewFolder) out.push_back(VIEWS_NOT_SAFE);
    return out;
}

// Replaces the broad /etc and /etc/ssl entries with the narrower lists and keeps the order of the
// rest. Only these exact paths match, so /etc/hosts or /etc/ld.so.cache pass through unchanged,
// and a second call changes nothing.
void keep_etc_to_what_is_read(Plan& plan)
{
    std::vector<PathRule> kept;
    for (auto& rule : plan.paths) {
        if (rule.path == "/etc") {
            // For any other class /etc is dropped with nothing in its place.
            if (plan.calls == Calls::Interface)
                for (const auto path : INTERFACE_SYSTEM_FILES)
                    kept.push_back({ std::string(path), rule.access });
            continue;
        }
        if (rule.path == CERTIFICATES) {
            for (const auto path : CERTIFICATES_READ)
                kept.push_back({ std::string(path), rule.access });
            continue;
        }
        kept.push_back(std::move(rule));
    }
    plan.paths = std::move(kept);
}

std::size_t passed_descriptors(Calls calls)
{
    return calls == Calls::Sound ? SOUND_PASSED_DESCRIPTORS : 0;
}

} // namespace confine::sandbox::plan
