// The files the trusted core keeps in the settings folder: a folder only
// its owner can enter, a bounded reader that never reads a file larger
// than the store's limit, and a writer that replaces a file atomically and
// durably, so that a kept file is never seen half written.
#pragma once

#include "update/files.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal::private_file {

using FileError = update::files::FileError;

// What read_bounded found, when no input or output error occurred.
struct Bounded {
    struct Missing { // the file (or its folder) does not exist
        friend bool operator==(Missing, Missing) = default;
    };
    struct TooLong { // the file is larger than the limit; nothing was kept
        friend bool operator==(TooLong, TooLong) = default;
    };
    struct Text { // the whole file, invalid UTF-8 replaced by U+FFFD
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };

    std::variant<Missing, TooLong, Text> outcome;

    friend bool operator==(const Bounded&, const Bounded&) = default;
};

// Creates the folder and every missing parent, each with the bits 0700
// (before the umask). An existing folder is no error and keeps its bits.
[[nodiscard]] std::expected<void, FileError> make_folder(const std::filesystem::path& folder);

// Reads a whole kept file of at most limit_bytes. A file larger than the
// limit by its size is not read at all, and one that grows past the limit
// while it is read costs no more than the limit and one byte.
[[nodiscard]] std::expected<Bounded, FileError> read_bounded(
    const std::filesystem::path& file, std::size_t limit_bytes);

// Writes the content as folder/file_name through folder/temporary_name
// (callers pass the file name with ".new" appended): makes the folder,
// removes a left-over temporary file, creates it anew (0600, never through
// a symbolic link), writes and syncs it, renames it over the file and syncs
// the folder. The first failure is returned, leaves the previous file as it
// was and removes the temporary file; one left behind by a writer that was
// killed is replaced by the next write (and the launcher removes the kept
// files' ones at its start).
[[nodiscard]] std::expected<void, FileError> write_atomically(const std::filesystem::path& folder,
    std::string_view file_name, std::string_view temporary_name, std::string content);

} // namespace brimtal::private_file
