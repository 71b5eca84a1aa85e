// Kept files named by their format, so that an older version of the
// program installed beside a newer one still finds a file it understands:
// format 1 of "settings" is "settings.txt", format 2 "settings-2.txt", and
// so on. A format's file that does not exist yet is made by copying the
// newest older format's file, which stays as it was for the older program.
#pragma once

#include "update/files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update::profile {

// Older formats looked at when a format's file is missing, newest first.
inline constexpr std::uint32_t MAX_OLDER_FORMATS = 64;

// "{name}.txt" for formats 0 and 1, "{name}-{format}.txt" from format 2 on.
[[nodiscard]] std::string file_name(std::string_view name, std::uint32_t format);

struct Prepared {
    std::filesystem::path path;               // the wanted format's file
    std::optional<std::uint32_t> copied_from; // the older format it was just made from

    friend bool operator==(const Prepared&, const Prepared&) = default;
};

// Reading an older format's file or writing its copy failed; `format` names
// the file concerned (the older one when reading, the wanted one when writing).
struct PrepareError {
    files::FileError error;
    std::uint32_t format = 0;

    // The error naming its file: "{folder}/{file}: ..." or "... is longer than ...".
    [[nodiscard]] std::string display(const std::filesystem::path& folder, std::string_view name) const;

    friend bool operator==(const PrepareError&, const PrepareError&) = default;
};

// The file of the wanted format in the folder, made from the newest older
// format's regular file when it does not exist (whatever it is, an existing
// path is returned as it stands). An older file longer than limit_bytes is
// not copied: it is an error, and the caller uses its defaults.
[[nodiscard]] std::expected<Prepared, PrepareError> prepare(const std::filesystem::path& folder,
    std::string_view name, std::uint32_t format, std::size_t limit_bytes);

} // namespace update::profile
