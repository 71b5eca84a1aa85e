// File helpers of the update library: a bounded read of a small file (the
// state file), and the synced and atomic writes of kept files. Kept files
// hold the user's settings, so every file written here is private (0600).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update::files {

// A failed file operation. It names no file itself: the caller, which knows
// the path, gives it to display().
struct FileError {
    enum class Kind : std::uint8_t {
        System,  // the system refused: code is the errno
        TooLong, // the file holds more than limit_bytes
    };
    Kind kind = Kind::System;
    int code = 0;
    std::uint64_t limit_bytes = 0;

    [[nodiscard]] static FileError system(int code) { return { Kind::System, code, 0 }; }
    [[nodiscard]] static FileError too_long(std::uint64_t limit_bytes)
    {
        return { Kind::TooLong, 0, limit_bytes };
    }

    // "{path}: {the system's text}" or "{path} is longer than {limit} bytes".
    [[nodiscard]] std::string display(const std::filesystem::path& file) const;

    friend bool operator==(const FileError&, const FileError&) = default;
};

// Reads a whole file of at most limit_bytes. Reads no more than one byte
// past the limit, however large the file is or grows.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> read_bounded(
    const std::filesystem::path& file, std::size_t limit_bytes);

// The path with the suffix appended to its last component
// ("settings.txt" and ".new" give "settings.txt.new").
[[nodiscard]] std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Replaces the file as a whole through `temporary`: removes a left-over
// temporary file, creates it anew, private to its owner (0600 whatever the
// umask, never through a symbolic link), writes it and forces it to stable
// storage, renames it over the file, and syncs the folder so that the
// rename itself survives a crash. A reader sees the old file or the new
// one, never a part; the first failure leaves the old file as it was and
// removes the temporary file it made. The folder must exist.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& file,
    const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes);

// replace_file through the path with ".new" appended.
[[nodiscard]] std::expected<void, FileError> write_atomically(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Forces a folder's entries (a rename into it) to stable storage.
[[nodiscard]] std::expected<void, FileError> sync_folder(const std::filesystem::path& folder);

} // namespace update::files
