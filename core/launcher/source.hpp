// Reading a local source (a recorded stream, a folder of them, or a
// bookmark file) for the confined core, which cannot read outside its
// settings folder. Only what can be a channel or a bookmark file is read,
// within the rules of source_rules.hpp. Every refusal, whatever its cause,
// has the one text "not a channel this browser can open", so the core
// learns nothing about the files it may not read.
#pragma once

#include "core/launcher/source_rules.hpp"

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::launcher {

// Most bytes one request reads: one file, or a folder's files together
// (the folder's result adds a line feed after each file).
inline constexpr std::size_t MAX_SOURCE_BYTES = 67'108'864;
// Most files taken from one folder.
inline constexpr std::size_t MAX_FOLDER_FILES = 4'096;

struct NotAChannel {
    [[nodiscard]] static constexpr std::string_view display()
    {
        return "not a channel this browser can open";
    }
    friend bool operator==(NotAChannel, NotAChannel) = default;
};

using Bytes = std::vector<std::uint8_t>;

// The bytes of a whole regular file of at most limit_bytes: refused by the
// rules, a symbolic link anywhere in the path, anything but a regular file,
// or more than limit_bytes all fail. Opening never blocks (a named pipe
// fails at once).
[[nodiscard]] std::expected<Bytes, NotAChannel> open_checked(
    const std::filesystem::path& path, const SourceRules& rules, std::size_t limit_bytes);

// A folder being listed; next_listed_entry() takes its regular files.
class FolderListing {
public:
    [[nodiscard]] static std::optional<FolderListing> open(const std::filesystem::path& folder);

    friend std::optional<std::string> next_listed_entry(FolderListing& listing);

private:
    struct Closer {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, Closer> m_dir;
};

// The name of the next entry that is a regular file by its own type
// (symbolic links and folders are passed over, as are entries that cannot
// be typed), in the order the folder gives them; none at the end.
[[nodiscard]] std::optional<std::string> next_listed_entry(FolderListing& listing);

// The names of the folder's first max_files regular files, in the order the
// folder lists them.
[[nodiscard]] std::expected<std::vector<std::string>, NotAChannel> list_directory(
    const std::filesystem::path& folder, std::size_t max_files);

// The bytes of the source at the path under the given rules: a stream file,
// a bookmark file (another browser's or this one's), or the stream files of
// a folder in name order, each followed by a line feed.
[[nodiscard]] std::expected<Bytes, NotAChannel> read_source_at(
    std::string_view path, const SourceRules& rules);

// read_source_at() under the rules of the launcher's environment.
[[nodiscard]] std::expected<Bytes, NotAChannel> read_source(std::string_view path);

} // namespace brimtal::launcher
