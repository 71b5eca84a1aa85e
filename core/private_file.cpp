#include "core/private_file.hpp"

#include "brimtal_base/descriptor.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimtal::private_file {

namespace {

using brimtal_base::descriptor::Descriptor;

constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

std::unexpected<FileError> system_error(int code)
{
    return std::unexpected(FileError::system(code));
}

// mkdir of one folder; an existing folder (not a file) is no error.
std::expected<void, FileError> make_one(const std::filesystem::path& folder)
{
    if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) == 0) return {};
    int error = errno;
    struct stat status { };
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return system_error(error);
}

} // namespace

std::expected<void, FileError> make_folder(const std::filesystem::path& folder)
{
    struct stat status { };
    if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    // Each missing ancestor from the top down, so that each gets the private bits.
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (component.empty() || partial == partial.root_path()) continue;
        if (::stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        TRY(make_one(partial));
    }
    return {};
}

std::expected<Bounded, FileError> read_bounded(const std::filesystem::path& file, std::size_t limit_bytes)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.is_open()) {
        if (errno == ENOENT) return Bounded { Bounded::Missing {} };
        return system_error(errno);
    }
    // The size from the open file itself, so that it is the file then read.
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0) return system_error(errno);
    const std::size_t size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    if (size > limit_bytes) return Bounded { Bounded::TooLong {} };

    // One byte past the size shows a file that grew; reading stops one byte
    // past the limit however long it grows.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t filled = 0;
    for (;;) {
        auto n = brimtal_base::descriptor::read_up_to(fd.get(), std::span(bytes).subspan(filled));
        if (!n) return system_error(n.error());
        filled += *n;
        if (filled > limit_bytes) return Bounded { Bounded::TooLong {} };
        if (filled < bytes.size()) break;
        bytes.resize(std::min(bytes.size() * 2, limit_bytes + 1));
    }
    return Bounded { Bounded::Text { protocol::text::decode_lossy(std::span(bytes).first(filled)) } };
}

std::expected<void, FileError> write_atomically(const std::filesystem::path& folder,
    std::string_view file_name, std::string_view temporary_name, std::string content)
{
    TRY(make_folder(folder));
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    return update::files::replace_file(folder / file_name, folder / temporary_name, bytes);
}

} // namespace brimtal::private_file
