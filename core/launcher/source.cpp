#include "core/launcher/source.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_formats/detect/scoring.hpp"
#include "core/bookmarks/file.hpp"
#include "protocol/decoder/bookmarks.hpp"
#include "brimtal_base/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace brimtal::launcher {

namespace {

using brimtal_base::descriptor::Descriptor;
namespace detect = brimtal_formats::detect::scoring;

std::unexpected<NotAChannel> refused()
{
    return std::unexpected(NotAChannel {});
}

// Opens without following a symbolic link in any component (Debian 12's C
// library has no wrapper for openat2). Never blocks on a named pipe.
Descriptor open_no_links(const std::filesystem::path& path, std::uint64_t flags)
{
    open_how how {};
    how.flags = flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_NO_SYMLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        if (fd >= 0) return Descriptor(static_cast<int>(fd));
        if (errno != EINTR) return Descriptor();
    }
}

struct OpenedFile {
    Descriptor fd;
    std::size_t size_bytes = 0;
};

// An open regular file the rules allow, with its size.
std::optional<OpenedFile> open_regular(const std::filesystem::path& path, const SourceRules& rules)
{
    if (is_within(rules, path)) return std::nullopt;
    Descriptor fd = open_no_links(path, 0);
    if (!fd.is_open()) return std::nullopt;
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return OpenedFile { std::move(fd), static_cast<std::size_t>(status.st_size) };
}

// Whether detection names a readable stream format for a file whose first
// bytes (at most the detection window) are given, of `length` bytes in all.
bool is_stream(std::span<const std::uint8_t> bytes, std::size_t length)
{
    auto head = bytes.first(std::min(bytes.size(), detect::DETECTION_BYTES));
    auto end = length <= detect::DETECTION_BYTES ? detect::EndOfInput::Yes : detect::EndOfInput::No;
    return std::holds_alternative<detect::Found>(detect::detect(head, end));
}

bool is_bookmark_file(std::span<const std::uint8_t> bytes)
{
    return protocol::decoder::bookmarks::is_netscape_bookmarks(bytes)
        || brimtal::bookmarks::file::is_bookmarks_file(bytes);
}

// Appends the folder's file to `out` with a line feed when it is a stream
// that fits in room_bytes; otherwise leaves `out` as it was. Detection sees
// the file's first bytes before the rest is read, so a folder of large
// files that are not streams costs little.
std::size_t append_stream(
    const std::filesystem::path& path, const SourceRules& rules, std::size_t room_bytes, Bytes& out)
{
    auto file = open_regular(path, rules);
    if (!file || file->size_bytes > room_bytes) return 0;
    const std::size_t size = file->size_bytes;
    const std::size_t base = out.size();
    // One byte past the size shows a file that grew since its size was taken.
    out.resize(base + size + 1);
    std::span<std::uint8_t> window = std::span(out).subspan(base);
    const std::size_t head_bytes
        = std::min(size, detect::DETECTION_BYTES) + (size <= detect::DETECTION_BYTES ? 1 : 0);
    auto head = brimtal_base::descriptor::read_up_to(file->fd.get(), window.first(head_bytes));
    std::size_t filled = head.value_or(0);
    bool ended = head && filled < head_bytes;
    bool taken = head && filled <= size && is_stream(window.first(filled), ended ? filled : size);
    if (taken && !ended) {
        auto rest = brimtal_base::descriptor::read_up_to(file->fd.get(), window.subspan(filled));
        taken = rest.has_value();
        filled += rest.value_or(0);
    }
    if (!taken || filled > size) {
        out.resize(base);
        return 0;
    }
    out.resize(base + filled);
    out.push_back('\n');
    return filled;
}

std::expected<Bytes, NotAChannel> read_file(const std::filesystem::path& path, const SourceRules& rules)
{
    Bytes bytes = TRY(open_checked(path, rules, MAX_SOURCE_BYTES));
    if (is_stream(bytes, bytes.size()) || is_bookmark_file(bytes)) return bytes;
    return refused();
}

std::expected<Bytes, NotAChannel> read_folder(const std::filesystem::path& folder, const SourceRules& rules)
{
    std::vector<std::string> names = TRY(list_directory(folder, MAX_FOLDER_FILES));
    std::ranges::sort(names);
    Bytes out;
    // Room for the most a folder gives, taken once: pages never written cost
    // nothing, and no file is copied again as the result grows.
    out.reserve(MAX_SOURCE_BYTES + std::min(names.size(), MAX_FOLDER_FILES));
    std::size_t collected = 0;
    // A file that does not fit in what is left is passed over whole, never
    // cut short: a later, smaller one may still fit.
    for (const std::string& name : names)
        collected += append_stream(folder / name, rules, MAX_SOURCE_BYTES - collected, out);
    if (out.empty()) return refused();
    return out;
}

} // namespace

std::expected<Bytes, NotAChannel> open_checked(
    const std::filesystem::path& path, const SourceRules& rules, std::size_t limit_bytes)
{
    auto file = open_regular(path, rules);
    if (!file || file->size_bytes > limit_bytes) return refused();
    // One byte past the size shows a file that grew since its size was taken.
    Bytes bytes(file->size_bytes + 1);
    std::size_t filled = 0;
    for (;;) {
        auto n = brimtal_base::descriptor::read_up_to(file->fd.get(), std::span(bytes).subspan(filled));
        if (!n) return refused();
        filled += *n;
        if (filled > limit_bytes) return refused();
        if (filled < bytes.size()) break;
        bytes.resize(std::min(bytes.size() * 2, limit_bytes + 1));
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<FolderListing> FolderListing::open(const std::filesystem::path& folder)
{
    Descriptor fd = open_no_links(folder, O_DIRECTORY);
    if (!fd.is_open()) return std::nullopt;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return std::nullopt;
    fd.release(); // the folder stream owns it now
    FolderListing listing;
    listing.m_dir.reset(dir);
    return listing;
}

std::optional<std::string> next_listed_entry(FolderListing& listing)
{
    DIR* dir = listing.m_dir.get();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        // The end, or a listing error: either way nothing more can be listed.
        if (entry == nullptr) return std::nullopt;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status { };
            if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(status.st_mode)) type = DT_REG;
        }
        if (type == DT_REG) return std::string(entry->d_name);
    }
}

std::expected<std::vector<std::string>, NotAChannel> list_directory(
    const std::filesystem::path& folder, std::size_t max_files)
{
    auto listing = FolderListing::open(folder);
    if (!listing) return refused();
    std::vector<std::string> names;
    while (names.size() < max_files) {
        auto name = next_listed_entry(*listing);
        if (!name) break;
        names.push_back(std::move(*name));
    }
    return names;
}

std::expected<Bytes, NotAChannel> read_source_at(std::string_view path_text, const SourceRules& rules)
{
    // A zero byte would end the path early for the system.
    if (path_text.empty() || path_text.find('\0') != std::string_view::npos) return refused();
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(std::filesystem::path(path_text), error);
    if (error || is_within(rules, path)) return refused();
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) return refused();
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uint64_t>(status.st_size) > MAX_SOURCE_BYTES) return refused();
        return read_file(path, rules);
    }
    if (S_ISDIR(status.st_mode)) return read_folder(path, rules);
    // A device, a socket or a named pipe.
    return refused();
}

std::expected<Bytes, NotAChannel> read_source(std::string_view path)
{
    return read_source_at(path, rules_from_environment());
}

} // namespace brimtal::launcher
