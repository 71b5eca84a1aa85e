/*
 * Finds or creates the file of one format. prepare returns the wanted path if it exists; otherwise
 * it walks down the older formats, copies the first regular file it meets and reports which format
 * that was. With nothing to copy it still succeeds, and the returned path names no file yet.
 */
#include "update/profile.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace update::profile {

std::string file_name(std::string_view name, std::uint32_t format)
{
    if (format <= 1) return fmt::format("{}.txt", name);
    return fmt::format("{}-{}.txt", name, format);
}

std::string PrepareError::display(const std::filesystem::path& folder, std::string_view name) const
{
    return error.display(folder / file_name(name, format));
}

std::expected<Prepared, PrepareError> prepare(
    const std::filesystem::path& folder, std::string_view name, std::uint32_t format, std::size_t limit_bytes)
{
    std::filesystem::path wanted = folder / file_name(name, format);
    struct stat status { };
    if (::stat(wanted.c_str(), &status) == 0) return Prepared { wanted, std::nullopt };

    // Formats format - 1 down to the larger of 1 and format - 64.
    const std::uint32_t oldest = format > MAX_OLDER_FORMATS ? format - MAX_OLDER_FORMATS : 1;
    // Format 3 tries 2, then 1; format 100 tries 99 down to 36. The test format > 1 matters for
    // format 0, where format - 1 wraps to the largest value. As oldest is at least 1, the
    // countdown ends at 0 at the latest and cannot wrap.
    for (std::uint32_t older = format - 1; format > 1 && older >= oldest; --older) {
        std::filesystem::path source = folder / file_name(name, older);
        if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        auto bytes = files::read_bounded(source, limit_bytes);
        // A file that cannot be read ends the search; still older formats are not tried in its
        // place.
        if (!bytes) return std::unexpected(PrepareError { bytes.error(), older });
        if (auto written = files::write_atomically(wanted, *bytes); !written)
            return std::unexpected(PrepareError { written.error(), format });
        return Prepared { wanted, older };
    }
    return Prepared { wanted, std::nullopt };
}

} // namespace update::profile
