// The bookmarks file in the settings folder, and exports of it.
#include "core/bookmarks/bookmarks.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace brimtal::bookmarks {

namespace {

// Something (a file, a folder, a link) is there by that name.
bool is_taken(const std::filesystem::path& path)
{
    struct stat status { };
    // lstat does not follow links, so a link whose target is gone still counts as taken.
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

std::string ExportError::display(const std::filesystem::path& path) const
{
    switch (kind) {
    case Kind::File:
        return file.display(path);
    case Kind::TooManyToday:
        return "too many exports today";
    }
    // Every Kind needs a case that returns above, because reaching this point is undefined
    // behaviour.
    std::unreachable();
}

std::expected<Loaded, private_file::FileError> Bookmarks::load(const std::filesystem::path& folder)
{
    auto bounded = private_file::read_bounded(folder / FILE_NAME, FILE_LIMIT_BYTES);
    if (!bounded) return std::unexpected(bounded.error());
    // A missing file is an ordinary start with a default tree and nothing reported as dropped,
    // while a failed read is returned as an error, so the caller can tell the two apart.
    if (std::holds_alternative<private_file::Bounded::Missing>(bounded->outcome)) return Loaded {};
    if (std::holds_alternative<private_file::Bounded::TooLong>(bounded->outcome)) {
        // Too long a file is not an error either: the tree stays at its default and the report in
        // dropped says why.
        Loaded loaded;
        loaded.dropped.add(too_long_report());
        return loaded;
    }
    return read(std::get<private_file::Bounded::Text>(bounded->outcome).text);
}

std::expected<void, private_file::FileError> Bookmarks::save(const std::filesystem::path& folder) const
{
    return private_file::write_atomically(folder, FILE_NAME, TEMPORARY_NAME, text());
}

std::expected<std::filesystem::path, ExportError> Bookmarks::export_to(
    const std::filesystem::path& folder, std::string_view day) const
{
    std::string name = fmt::format("bookmarks-export-{}.txt", day);
    for (unsigned number = 2; is_taken(folder / name); ++number) {
        // The first export has no number and the next is "-2", so the names run up to
        // "-MAX_EXPORTS_A_DAY" and a day has room for MAX_EXPORTS_A_DAY files. The check comes
        // before the next name is made, so the last one is still tried.
        if (number > MAX_EXPORTS_A_DAY)
            return std::unexpected(ExportError { ExportError::Kind::TooManyToday, {} });
        name = fmt::format("bookmarks-export-{}-{}.txt", day, number);
    }
    if (auto written = private_file::write_atomically(folder, name, name + ".new", text()); !written)
        return std::unexpected(ExportError { ExportError::Kind::File, written.error() });
    return folder / name;
}

} // namespace brimtal::bookmarks
