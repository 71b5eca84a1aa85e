#include "confine/sandbox/x_authority.hpp"

#include "confine/unix/descriptors.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace confine::sandbox::x_authority {

namespace {

// A record's fields after its family, in their order.
constexpr std::array<error::Text, 4> FIELDS { "address", "display number", "authorization name",
    "authorization data" };

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    [[nodiscard]] std::optional<std::uint16_t> u16()
    {
        if (bytes.size() - at < 2) return std::nullopt;
        const auto value = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return value;
    }
    [[nodiscard]] std::optional<std::string> counted()
    {
        const auto length = u16();
        if (!length || bytes.size() - at < *length) return std::nullopt;
        std::string out(reinterpret_cast<const char*>(bytes.data() + at), *length);
        at += *length;
        return out;
    }
};

void put_u16(std::vector<std::uint8_t>& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_counted(std::vector<std::uint8_t>& out, std::string_view field)
{
    put_u16(out, field.size());
    out.insert(out.end(), field.begin(), field.end());
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string ParseError::display() const
{
    return "record " + std::to_string(record) + " ends inside its " + std::string(field.view());
}

std::expected<std::vector<Entry>, ParseError> parse(std::span<const std::uint8_t> bytes)
{
    std::vector<Entry> out;
    Reader reader { bytes };
    while (reader.at < bytes.size()) {
        const std::size_t record = out.size() + 1;
        Entry entry;
        const auto family = reader.u16();
        if (!family) return std::unexpected(ParseError { "family", record });
        entry.family = *family;
        std::string* fields[] = { &entry.address, &entry.number, &entry.name, &entry.data };
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto field = reader.counted();
            if (!field) {
                wipe(out);
                return std::unexpected(ParseError { FIELDS[i], record });
            }
            *fields[i] = std::move(*field);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::uint8_t> write(std::span<const Entry> entries)
{
    std::vector<std::uint8_t> out;
    for (const Entry& entry : entries) {
        put_u16(out, entry.family);
        for (const std::string* field : { &entry.address, &entry.number, &entry.name, &entry.data })
            put_counted(out, *field);
    }
    return out;
}

std::optional<Display> parse_display(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view head = text.substr(0, colon);
    const std::string_view tail = text.substr(colon + 1);
    if (head.ends_with(':')) return std::nullopt; // DECnet
    const auto dot = tail.find('.');
    const std::string_view number = tail.substr(0, dot);
    if (!all_digits(number)) return std::nullopt;
    if (dot != std::string_view::npos && !all_digits(tail.substr(dot + 1))) return std::nullopt;

    Display display;
    display.number = std::string(number);
    if (head.starts_with('/')) {
        // A socket's own path (as XQuartz names its displays): local.
        display.local = true;
        return display;
    }
    std::string_view protocol;
    if (const auto slash = head.find('/'); slash != std::string_view::npos) {
        protocol = head.substr(0, slash);
        head.remove_prefix(slash + 1);
    }
    display.host = std::string(head);
    display.local = protocol == "unix" || (protocol.empty() && (head.empty() || head == "unix"));
    return display;
}

std::vector<Entry> for_display(
    std::span<const Entry> entries, const Display& display, std::string_view host_name)
{
    std::vector<Entry> out;
    if (!display.local) return out;
    for (const Entry& entry : entries) {
        if (entry.name != MIT_COOKIE) continue;
        if (!entry.number.empty() && entry.number != display.number) continue;
        const bool this_host = entry.family == FAMILY_LOCAL && entry.address == host_name;
        if (entry.family != FAMILY_WILD && !this_host) continue;
        out.push_back(Entry { FAMILY_WILD, {}, display.number, std::string(MIT_COOKIE), entry.data });
    }
    return out;
}

std::string FileError::display() const
{
    switch (kind) {
    case Kind::Missing:
        return "there is no such file";
    case Kind::Link:
        return "it is a symbolic link, which is not followed";
    case Kind::NotRegular:
        return "it is not a regular file";
    case Kind::TooLarge:
        return "it is larger than " + std::to_string(MAX_FILE_BYTES / 1024) + " KiB";
    case Kind::System:
        return error::Error::system(code).display();
    case Kind::Records:
        return "it holds no X authority records: " + records.display();
    }
    std::unreachable();
}

std::expected<std::vector<std::uint8_t>, FileError> read_file(const std::string& path)
{
    const auto failed = [](int code) {
        FileError e;
        e.code = code;
        if (code == ENOENT) e.kind = FileError::Kind::Missing;
        if (code == ELOOP) e.kind = FileError::Kind::Link;
        if (code == ENXIO) e.kind = FileError::Kind::NotRegular; // a socket
        return std::unexpected(e);
    };
    // Not blocking, and never the controlling terminal: a path that names
    // a pipe or a device is refused below, once open.
    const unix::descriptors::OwnedFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) return failed(errno);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileError { FileError::Kind::NotRegular });
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES)
        return std::unexpected(FileError { FileError::Kind::TooLarge });
    // A file that grows while it is read is held to the bound too.
    std::vector<std::uint8_t> bytes(MAX_FILE_BYTES + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::explicit_bzero(bytes.data(), got);
            return failed(code);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > MAX_FILE_BYTES) {
        ::explicit_bzero(bytes.data(), got);
        return std::unexpected(FileError { FileError::Kind::TooLarge });
    }
    bytes.resize(got);
    return bytes;
}

std::expected<std::vector<Entry>, FileError> entries_for(
    const std::string& path, const Display& display, std::string_view host_name)
{
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto parsed = parse(*bytes);
    wipe(*bytes);
    if (!parsed) {
        FileError e { FileError::Kind::Records };
        e.records = parsed.error();
        return std::unexpected(e);
    }
    auto kept = for_display(*parsed, display, host_name);
    wipe(*parsed);
    return kept;
}

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

void wipe(std::vector<std::uint8_t>& bytes)
{
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

void wipe(std::vector<Entry>& entries)
{
    for (Entry& entry : entries)
        ::explicit_bzero(entry.data.data(), entry.data.size());
    entries.clear();
}

} // namespace confine::sandbox::x_authority
