// The text of the bookmarks file: a version line, then one record a line
// in walk order, each naming its parent by the parent's number in the file.
// The reader takes a record only in the exact form the writer gives it, so
// what it accepts is already normalised, and drops any other line alone.
#include "protocol/text.hpp"

#include "brimtal_base/lines.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/bookmarks/file.hpp"

#include <charconv>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <map>

namespace brimtal::bookmarks {

namespace {

// The longest record line: two words, two numbers, a name and an address
// with their tabs fit in far less.
constexpr std::size_t MAX_LINE_BYTES = 2336;

constexpr std::string_view FOLDER_WORD = "folder";
constexpr std::string_view BOOKMARK_WORD = "bookmark";
constexpr std::size_t FOLDER_FIELDS = 4;
constexpr std::size_t BOOKMARK_FIELDS = 5;

// Decimal digits, after at most one "+", that fit 32 bits unsigned.
std::optional<Id> read_id(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    Id value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_clean_name(std::string_view name)
{
    return name.size() <= NAME_LIMIT_BYTES && protocol::text::clean(name, NAME_LIMIT_BYTES) == name;
}

struct Record {
    bool folder = false;
    Id id = 0;
    Id parent = 0;
    std::string_view name;
    std::string_view address;
};

// The fields of one line, or nothing when its shape is wrong.
std::optional<Record> split_record(std::string_view line)
{
    std::string_view fields[BOOKMARK_FIELDS];
    std::size_t count = 0;
    for (;;) {
        if (count == BOOKMARK_FIELDS) return std::nullopt;
        const auto tab = line.find('\t');
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    const bool folder = count == FOLDER_FIELDS && fields[0] == FOLDER_WORD;
    const bool bookmark = count == BOOKMARK_FIELDS && fields[0] == BOOKMARK_WORD;
    if (!folder && !bookmark) return std::nullopt;
    auto id = read_id(fields[1]);
    auto parent = read_id(fields[2]);
    if (!id || !parent) return std::nullopt;
    return Record { folder, *id, *parent, fields[3], bookmark ? fields[4] : std::string_view {} };
}

// Applies one record line to the tree; false when the line is dropped.
bool accept_line(Bookmarks& tree, std::map<Id, Id>& file_ids, std::string_view line)
{
    if (line.size() > MAX_LINE_BYTES || tree.items.size() > MAX_ITEMS - 1) return false;
    auto record = split_record(line);
    if (!record) return false;

    // A fixed folder's record may only rename it.
    if (record->folder && record->parent == ROOT && (record->id == BAR || record->id == OTHER)) {
        if (!is_clean_name(record->name)) return false;
        if (!record->name.empty()) tree.items.at(record->id).name = std::string(record->name);
        return true;
    }

    if (record->id == ROOT || file_ids.contains(record->id)) return false;
    auto mapped = file_ids.find(record->parent);
    if (mapped == file_ids.end()) return false;
    const Id parent = mapped->second;
    const Item* folder = tree.item(parent);
    if (folder == nullptr || !folder->is_folder() || tree.depth(parent) > MAX_DEPTH - 1) return false;
    if (record->name.empty() || !is_clean_name(record->name)) return false;
    std::optional<std::string> address;
    if (!record->folder) {
        address = bookmark_address(record->address);
        if (address != record->address) return false;
    }

    const Id id = tree.next_id;
    if (tree.next_id != std::numeric_limits<Id>::max()) ++tree.next_id;
    const bool is_folder = !address.has_value();
    tree.items.insert_or_assign(id, Item { std::string(record->name), std::move(address), id, parent });
    if (is_folder) tree.children.insert_or_assign(id, std::vector<Id> {});
    tree.children[parent].push_back(id);
    file_ids.emplace(record->id, id);
    return true;
}

} // namespace

std::string too_long_report()
{
    return fmt::format("the bookmarks file is longer than {} bytes; none read", FILE_LIMIT_BYTES);
}

Loaded Bookmarks::read(std::string_view text)
{
    Loaded loaded;
    if (text.size() > FILE_LIMIT_BYTES) {
        loaded.dropped.add(too_long_report());
        return loaded;
    }
    if (text.empty()) return loaded;

    std::string_view rest = text;
    if (brimtal_base::take_line(rest) != file::FIRST_LINE) {
        loaded.dropped.add("the bookmarks file has no version line; none read");
        return loaded;
    }

    std::map<Id, Id> file_ids { { BAR, BAR }, { OTHER, OTHER } };
    for (std::uint64_t number = 2; !rest.empty(); ++number) {
        const std::string_view line = brimtal_base::take_line(rest);
        if (line.empty()) continue;
        if (!accept_line(loaded.bookmarks, file_ids, line))
            loaded.dropped.add(dropped::bookmarks_line(number));
    }
    return loaded;
}

std::string Bookmarks::text() const
{
    std::string out(file::FIRST_LINE);
    out.push_back('\n');
    std::map<Id, Id> file_ids { { BAR, BAR }, { OTHER, OTHER } };
    Id next_file_id = FIRST_FREE_ID;
    for (Id id : walk()) {
        const Item* written = item(id);
        if (written == nullptr) continue;
        Id file_id = id;
        if (id != BAR && id != OTHER) {
            file_id = next_file_id++;
            file_ids.insert_or_assign(id, file_id);
        }
        auto parent = file_ids.find(written->parent);
        const Id parent_file_id = parent == file_ids.end() ? written->parent : parent->second;
        if (written->address)
            fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\t{}\n", BOOKMARK_WORD, file_id,
                parent_file_id, written->name, *written->address);
        else
            fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{}\n", FOLDER_WORD, file_id, parent_file_id,
                written->name);
    }
    return out;
}

} // namespace brimtal::bookmarks
