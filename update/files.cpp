#include "update/files.hpp"

#include "brimtal_base/descriptor.hpp"
#include "brimtal_base/try.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace update::files {

namespace descriptor = brimtal_base::descriptor;
using descriptor::Descriptor;

namespace {

// Owner read and write only: kept files hold the user's settings.
constexpr mode_t PRIVATE_FILE_MODE = 0600;

} // namespace

std::string FileError::display(const std::filesystem::path& file) const
{
    switch (kind) {
    case Kind::System:
        return fmt::format("{}: {}", file.string(), std::strerror(code));
    case Kind::TooLong:
        return fmt::format("{} is longer than {} bytes", file.string(), limit_bytes);
    }
    std::unreachable();
}

std::expected<std::vector<std::uint8_t>, FileError> read_bounded(
    const std::filesystem::path& file, std::size_t limit_bytes)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open()) return std::unexpected(FileError::system(errno));
    // The size only sizes the buffer: a file may grow while it is read, and
    // one byte past the limit tells a file of exactly the limit from a longer one.
    struct stat status { };
    std::size_t expected_bytes = limit_bytes;
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode))
        expected_bytes = std::min(limit_bytes, static_cast<std::size_t>(status.st_size));
    std::vector<std::uint8_t> bytes(expected_bytes + 1);
    std::size_t filled = 0;
    for (;;) {
        auto n = descriptor::read_up_to(fd.get(), std::span(bytes).subspan(filled));
        if (!n) return std::unexpected(FileError::system(n.error()));
        filled += *n;
        if (filled > limit_bytes) return std::unexpected(FileError::too_long(limit_bytes));
        if (filled < bytes.size()) break;
        bytes.resize(std::min(bytes.size() * 2, limit_bytes + 1));
    }
    bytes.resize(filled);
    return bytes;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix)
{
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

std::expected<void, FileError> sync_folder(const std::filesystem::path& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.is_open()) return std::unexpected(FileError::system(errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(FileError::system(errno));
    if (int error = fd.close(); error != 0) return std::unexpected(FileError::system(error));
    return {};
}

std::expected<void, FileError> replace_file(const std::filesystem::path& file,
    const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes)
{
    // A left-over temporary file, or a link planted in its place, goes first.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(FileError::system(errno));
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
        PRIVATE_FILE_MODE));
    if (!fd.is_open()) return std::unexpected(FileError::system(errno));
    // From here a failure takes the temporary file away with it.
    const auto failed = [&](int error) {
        fd.reset();
        (void)::unlink(temporary.c_str());
        return std::unexpected(FileError::system(error));
    };
    if (auto written = descriptor::write_all(fd.get(), bytes); !written) return failed(written.error());
    // Exactly 0600, whatever the umask took away.
    if (::fchmod(fd.get(), PRIVATE_FILE_MODE) != 0) return failed(errno);
    // fsync stands in for a full sync on Linux: it flushes the drive's cache too.
    if (::fsync(fd.get()) != 0) return failed(errno);
    if (int error = fd.close(); error != 0) return failed(error);
    if (::rename(temporary.c_str(), file.c_str()) != 0) return failed(errno);
    // A bare file name lies in the working folder.
    const std::filesystem::path folder
        = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return sync_folder(folder);
}

std::expected<void, FileError> write_atomically(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    return replace_file(file, with_suffix(file, ".new"), bytes);
}

} // namespace update::files
