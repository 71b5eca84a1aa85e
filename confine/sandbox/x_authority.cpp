/*
 * Takes an X authority file from bytes on disk to the few cookie entries that fit one local
 * display, and turns entries back into bytes. entries_for runs the whole path: read_file, parse,
 * for_display, with the file's bytes and the full entry list overwritten as soon as the next step
 * has what it needs. When a user is given, the read happens in a forked child that first takes on
 * that user's identity and answers over a pipe, so the calling process keeps its own rights. Both
 * ways of reading share read_into and its limits, and failures come back as values that name a
 * cause but hold no file contents.
 */
#include "confine/sandbox/x_authority.hpp"

#include "confine/unix/descriptors.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace confine::sandbox::x_authority {

namespace {

// A record's fields after its family, in their order.
constexpr std::array<error::Text, 4> FIELDS { "address", "display number", "authorization name",
    "authorization data" };

// A cursor over the file's bytes. `at` never passes the end, since it moves only after a length
// check, so `bytes.size() - at` cannot wrap below zero.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    // High byte first: the bytes 01 00 give 256, which is FAMILY_LOCAL. With fewer than two bytes
    // left it gives nothing and `at` stays put.
    [[nodiscard]] std::optional<std::uint16_t> u16()
    {
        if (bytes.size() - at < 2) return std::nullopt;
        const auto value = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return value;
    }
    // A length of zero is valid and gives an empty string, which differs from the nullopt of a
    // field cut short.
    [[nodiscard]] std::optional<std::string> counted()
    {
        const auto length = u16();
        if (!length || bytes.size() - at < *length) return std::nullopt;
        std::string out(reinterpret_cast<const char*>(bytes.data() + at), *length);
        at += *length;
        return out;
    }
};

// Only the low 16 bits are written, so the value must be at most 65535. Lengths that came through
// parse fit, having been read from a u16.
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

// An empty text is refused too, so ":" and ":0." name no display.
bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::string ParseError::display() const
{
    return "record " + std::to_string(record) + " ends inside its " + std::string(field.view());
}

// Empty input gives an empty list, not an error. The input must end exactly on a record's
// boundary: even one byte left over is read as the start of a further record and fails at its
// family.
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
        // Same order as FIELDS, so index i picks both the field to fill and the name to report
        // when it is cut short.
        std::string* fields[] = { &entry.address, &entry.number, &entry.name, &entry.data };
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto field = reader.counted();
            if (!field) {
                // The records read before the broken one already hold cookies, so they are
                // overwritten before the error goes back.
                wipe(out);
                return std::unexpected(ParseError { FIELDS[i], record });
            }
            *fields[i] = std::move(*field);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The inverse of parse. An entry of FAMILY_WILD with an empty address and number "0" starts FF FF,
// 00 00, 00 01 30, then come its name and data.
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

// Splits at the last colon, then the number from the screen at the first dot after it:
// "localhost:10.0" gives host "localhost", number "10" and local false. The screen is checked for
// digits but not kept.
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
    // The host "unix" counts as local only without a protocol, so "tcp/unix:0" is a display on a
    // host of that name, while "unix/anything:0" is local whatever its host.
    if (const auto slash = head.find('/'); slash != std::string_view::npos) {
        protocol = head.substr(0, slash);
        head.remove_prefix(slash + 1);
    }
    display.host = std::string(head);
    display.local = protocol == "unix" || (protocol.empty() && (head.empty() || head == "unix"));
    return display;
}

// For display ":0" on host "desk", a cookie entry of FAMILY_LOCAL with address "desk" and number
// "0" is kept, as is one with an empty number; number "1" or address "other" is dropped. More than
// one entry may be kept.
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
        // The display's number replaces the entry's, so an entry whose number was empty comes out
        // bound to this one display. The cookie is copied, so the source entries still need their
        // own wipe.
        out.push_back(Entry { FAMILY_WILD, {}, display.number, std::string(MIT_COOKIE), entry.data });
    }
    return out;
}

std::string FileError::display() const
{
    switch (kind) {
    case Kind::Missing:
        return "there is no such file";
    case Kind::NotRegular:
        return "it is not a regular file";
    case Kind::TooLarge:
        return "it is larger than " + std::to_string(MAX_FILE_BYTES / 1024) + " KiB";
    case Kind::System:
        return error::Error::system(code).display();
    case Kind::Records:
        return "it holds no X authority records: " + records.display();
    case Kind::Identity:
        return "it cannot be read with the rights of the user who ran sudo: "
            + error::Error::system(code).display();
    case Kind::Unanswered:
        return "the process reading it with the rights of the user who ran sudo ended without an answer";
    }
    std::unreachable();
}

namespace {

// Any other code keeps the default kind, System, whose display text is made from `code`.
FileError failure(int code)
{
    FileError e;
    e.code = code;
    if (code == ENOENT) e.kind = FileError::Kind::Missing;
    if (code == ENXIO) e.kind = FileError::Kind::NotRegular; // a socket
    return e;
}

// Reads the file into `buffer` (MAX_FILE_BYTES + 1 long) and returns how
// many bytes it holds. Allocates nothing: the child of read_file for a
// user runs it.
std::expected<std::size_t, FileError> read_into(const char* path, std::span<std::uint8_t> buffer)
{
    // Followed through links, as Xlib opens it. Not blocking, and never
    // the controlling terminal: a path that names a pipe or a device is
    // refused below, once open.
    const unix::descriptors::OwnedFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(failure(errno));
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileError { FileError::Kind::NotRegular });
    // An early refusal by the reported size, before any byte is read. The count after the loop is
    // the one that holds if the file grows meanwhile.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES)
        return std::unexpected(FileError { FileError::Kind::TooLarge });
    // A file that grows while it is read is held to the bound too.
    std::size_t got = 0;
    // The buffer is one byte longer than the limit so that excess shows: a file of 65536 bytes
    // ends with got at 65536 and passes, a longer one reaches 65537 and is refused.
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, as a later call may change errno.
            const int code = errno;
            ::explicit_bzero(buffer.data(), got);
            return std::unexpected(failure(code));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > MAX_FILE_BYTES) {
        ::explicit_bzero(buffer.data(), got);
        return std::unexpected(FileError { FileError::Kind::TooLarge });
    }
    return got;
}

// What the child of read_file for a user hands back before the bytes.
struct Answer {
    std::uint32_t kind = 0; // 0: read, `size` bytes follow; else FileError::Kind + 1
    std::int32_t code = 0;
    std::uint32_t size = 0;
};

// A pipe may take fewer bytes than offered, so the rest is offered again until all is written or a
// write fails.
bool write_whole(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `buffer` is full or the writer is gone; how much came.
std::size_t read_whole(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The child's work: the user's whole identity, every change checked, then
// the read; the answer goes to `out`. Only calls that are safe after a
// fork of a process with threads, and no allocation.
[[noreturn]] void answer_as(const char* path, const User& user, std::span<std::uint8_t> buffer, int out)
{
    Answer answer;
    // Exits with 0 because a refusal is a complete answer: the parent takes a kind from the child
    // only after a clean exit.
    const auto refused = [&](int code) {
        answer.kind = static_cast<std::uint32_t>(FileError::Kind::Identity) + 1;
        answer.code = code;
        (void)write_whole(out, &answer, sizeof answer);
        ::_exit(0);
    };
    // Groups first, then the group id, the user id last: giving up root's user id also gives up
    // the right to change the other two.
    if (::setgroups(user.groups.size(), user.groups.data()) != 0) refused(errno);
    if (::setresgid(user.gid, user.gid, user.gid) != 0) refused(errno);
    if (::setresuid(user.uid, user.uid, user.uid) != 0) refused(errno);
    uid_t ruid = 0, euid = 0, suid = 0;
    gid_t rgid = 0, egid = 0, sgid = 0;
    if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) refused(errno);
    // setfsuid and setfsgid return the id in force before the call, and -1 is no valid id, so
    // these calls change nothing and only report the file system ids, which decide access to
    // files.
    if (ruid != user.uid || euid != user.uid || suid != user.uid || rgid != user.gid || egid != user.gid
        || sgid != user.gid || ::setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(user.uid)
        || ::setfsgid(static_cast<gid_t>(-1)) != static_cast<int>(user.gid))
        refused(EPERM);
    // Its memory is the launcher's: the user it now is may not trace it
    // (the change of identity made it so where the system's default
    // holds; this makes it so everywhere).
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) refused(errno);
    const auto read = read_into(path, buffer);
    if (read) {
        answer.size = static_cast<std::uint32_t>(*read);
    } else {
        answer.kind = static_cast<std::uint32_t>(read.error().kind) + 1;
        answer.code = read.error().code;
    }
    // A failed send ends with status 1, which the parent turns into Unanswered even if some bytes
    // arrived.
    const bool sent
        = write_whole(out, &answer, sizeof answer) && write_whole(out, buffer.data(), read ? *read : 0);
    ::explicit_bzero(buffer.data(), buffer.size());
    ::_exit(sent ? 0 : 1);
}

} // namespace

std::expected<std::vector<std::uint8_t>, FileError> read_file(const std::string& path)
{
    std::vector<std::uint8_t> bytes(MAX_FILE_BYTES + 1);
    const auto read = read_into(path.c_str(), bytes);
    if (!read) return std::unexpected(read.error());
    bytes.resize(*read);
    return bytes;
}

// Starts from `gid` as the only group and replaces the list only once the database has answered in
// full, so each early return leaves a usable User.
User user_of(uid_t uid, gid_t gid)
{
    User user { uid, gid, { gid } };
    std::vector<char> text(16 * 1024);
    passwd entry {};
    passwd* found = nullptr;
    // ERANGE means the entry's strings did not fit; the buffer doubles from 16 KiB and stops
    // growing at 1 MiB.
    while (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == ERANGE && text.size() < 1024 * 1024)
        text.resize(text.size() * 2);
    if (found == nullptr || found->pw_uid != uid) return user;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the list is too small, getgrouplist fails and sets `count` to the number needed: for 40
    // groups the first call fails with 32 places, the list grows to 40 and the second call fills
    // it.
    while (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) return user; // no answer: gid alone
        groups.resize(static_cast<std::size_t>(count));
    }
    // On success `count` is the number of groups found, often fewer than the places offered; the
    // unused zeros must go, since 0 is root's group.
    groups.resize(static_cast<std::size_t>(count));
    user.groups = std::move(groups);
    return user;
}

std::expected<std::vector<std::uint8_t>, FileError> read_file(const std::string& path, const User& user)
{
    // Everything the child uses is made before it is started.
    std::vector<std::uint8_t> bytes(MAX_FILE_BYTES + 1);
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(failure(errno));
    unix::descriptors::OwnedFd in(ends[0]);
    unix::descriptors::OwnedFd out(ends[1]);
    // The child fills its own copy of `bytes`, not this one, which is why the contents have to
    // come back through the pipe.
    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(failure(errno));
    if (child == 0) {
        ::close(ends[0]);
        answer_as(path.c_str(), user, bytes, ends[1]);
    }
    // The pipe reports its end only when no write end is open. Were this one kept, the reads below
    // would wait forever after the child had gone.
    out.reset();
    Answer answer;
    const bool answered
        = read_whole(in.get(), std::span(reinterpret_cast<std::uint8_t*>(&answer), sizeof answer))
        == sizeof answer;
    const std::size_t got = answered ? read_whole(in.get(), bytes) : 0;
    // More than it said it would send, or than any file it may send, is
    // no answer of the child's: it is ended.
    std::uint8_t more = 0;
    // Waits for the pipe's end, so a child that has sent its answer but still holds the pipe is
    // not yet taken as finished.
    const bool ended = read_whole(in.get(), std::span(&more, 1)) == 0;
    // A child with more to send could block on a full pipe, and the waitpid below would then not
    // return.
    if (!ended) ::kill(child, SIGKILL);
    in.reset();
    int status = 0;
    pid_t waited = 0;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // Waiting also reaps the child. An exit by a signal or with another status spoils the answer,
    // even one that arrived whole.
    const bool clean = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto unanswered = [&] {
        ::explicit_bzero(bytes.data(), bytes.size());
        return std::unexpected(FileError { FileError::Kind::Unanswered });
    };
    if (!answered || !ended || !clean) return unanswered();
    if (answer.kind == 0) {
        // The announced size must equal what came: a header saying 300 followed by 200 bytes is no
        // answer.
        if (answer.size != got || got > MAX_FILE_BYTES) return unanswered();
        bytes.resize(got);
        return bytes;
    }
    constexpr auto LAST = static_cast<std::uint32_t>(FileError::Kind::Unanswered);
    // The kind is checked as a number before it becomes an enum value. An error carries no bytes
    // after it, and Records can only come from parse, which the child does not run.
    if (got != 0 || answer.kind - 1 > LAST
        || answer.kind - 1 == static_cast<std::uint32_t>(FileError::Kind::Records))
        return unanswered();
    FileError e;
    e.kind = static_cast<FileError::Kind>(answer.kind - 1);
    e.code = answer.code;
    return std::unexpected(e);
}

// The entries returned still hold cookies, so the caller has to wipe them when done. A file that
// parses but has no match gives an empty list, not an error.
std::expected<std::vector<Entry>, FileError> entries_for(const std::string& path, const Display& display,
    std::string_view host_name, const std::optional<User>& user)
{
    auto bytes = user ? read_file(path, *user) : read_file(path);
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
    // One byte is held back from gethostname and stays zero, so the name is terminated even if it
    // was cut. On failure the result is empty.
    char name[HOST_NAME_MAX + 1] {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// explicit_bzero is used because a plain memset just before the memory is dropped may be optimized
// away. Clearing comes second, as afterwards the size would be zero and nothing would be
// overwritten.
void wipe(std::vector<std::uint8_t>& bytes)
{
    if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// Only `data` is overwritten, being the one field that holds a secret.
void wipe(std::vector<Entry>& entries)
{
    for (Entry& entry : entries)
        ::explicit_bzero(entry.data.data(), entry.data.size());
    entries.clear();
}

} // namespace confine::sandbox::x_authority
