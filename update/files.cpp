#include "update/files.hpp"

#include "update/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <utility>

namespace update::files {

using descriptor::Descriptor;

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

std::expected<std::vector<std::uint8_t>, FileError> read_bounded(const std::filesystem::path& file,
                                                               std::size_t limit_bytes)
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

} // namespace update::files
