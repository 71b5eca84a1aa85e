// Another browser's bookmark file (the Netscape export) as the decoder's
// bookmark reading mode reads it. The input is the file; one without the
// doctype line is read as it is (and must be refused), then again with the
// line put before it. Promises checked: nothing crashes; the entries nest
// (every folder ended, none ended twice, no deeper than the limit), are no
// more than the limit, and their names and addresses are valid UTF-8 within
// their limits, names with their white space joined and addresses never
// empty; the reading mode, sent the file in random chunks, answers with
// exactly what one read of the whole file gives, and its messages read back.
#include "decoder/netscape.hpp"

#include "decoder/process/bookmarks.hpp"
#include "fuzz/support/check.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

namespace netscape = decoder::netscape;
namespace entries = protocol::decoder::bookmarks;
namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;

constexpr std::string_view DOCTYPE = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";

void check_name(std::string_view name)
{
    FUZZ_CHECK(fuzz::valid_utf8(name), "a name is not UTF-8");
    FUZZ_CHECK(name.size() <= entries::MAX_NAME_BYTES, "a name is too long");
    FUZZ_CHECK(!name.starts_with(' ') && !name.ends_with(' ') && name.find("  ") == std::string_view::npos
            && name.find_first_of("\t\n\r\f") == std::string_view::npos,
        "a name's white space is not joined");
}

void check_entries(const netscape::Read& read)
{
    std::size_t depth = 0;
    std::size_t made = 0;
    for (const entries::BookmarkEntry& entry : read.entries) {
        if (const auto* folder = std::get_if<entries::Folder>(&entry)) {
            check_name(folder->name);
            ++depth;
            ++made;
            FUZZ_CHECK(depth <= netscape::MAX_DEPTH, "folders nest too deep");
        } else if (const auto* bookmark = std::get_if<entries::Bookmark>(&entry)) {
            check_name(bookmark->name);
            FUZZ_CHECK(fuzz::valid_utf8(bookmark->address), "an address is not UTF-8");
            FUZZ_CHECK(!bookmark->address.empty(), "an address is empty");
            FUZZ_CHECK(bookmark->address.size() <= entries::MAX_ADDRESS_BYTES, "an address is too long");
            ++made;
        } else {
            FUZZ_CHECK(depth > 0, "a folder ended that was never opened");
            --depth;
        }
    }
    FUZZ_CHECK(depth == 0, "a folder is left open");
    FUZZ_CHECK(made <= netscape::MAX_ENTRIES, "too many entries");
}

// A memory file holding `bytes`, rewound.
int memory_file(std::span<const std::uint8_t> bytes)
{
    const int fd = ::memfd_create("netscape", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "no memory file");
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
        "the memory file was not written");
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0, "the memory file was not rewound");
    return fd;
}

// The reading mode sent the file in chunks the file itself picks; its
// answer read back.
std::vector<protocol::decoder::FromDecoder> reading_mode(std::span<const std::uint8_t> file)
{
    protocol::io::MemorySink sent;
    fuzz::Chunks chunks(file);
    while (!chunks.done()) {
        const auto chunk = chunks.next();
        FUZZ_CHECK(protocol::decoder::write_to_decoder(sent, to::Data { { chunk.begin(), chunk.end() } }),
            "a chunk could not be written");
    }
    FUZZ_CHECK(protocol::decoder::write_to_decoder(sent, to::End {}), "the end could not be written");
    const int input = memory_file(sent.bytes);
    const int output = memory_file({});
    const auto answered = decoder::process::read_bookmarks_on(input, output);
    FUZZ_CHECK(answered.has_value(), "the reading mode failed on a whole file");
    FUZZ_CHECK(::lseek(output, 0, SEEK_SET) == 0, "the answer was not rewound");
    std::vector<protocol::decoder::FromDecoder> messages;
    protocol::io::FdSource source(output);
    while (true) {
        auto message = protocol::decoder::read_from_decoder(source);
        FUZZ_CHECK(message.has_value(), "the reading mode wrote a message that does not read back");
        if (!*message) break;
        messages.push_back(std::move(**message));
    }
    ::close(input);
    ::close(output);
    return messages;
}

void check_file(std::span<const std::uint8_t> file)
{
    const auto read = netscape::read(file);
    if (!read) return;
    check_entries(*read);
    const std::vector<protocol::decoder::FromDecoder> answer = reading_mode(file);
    std::vector<protocol::decoder::FromDecoder> expected;
    for (const entries::BookmarkEntry& entry : read->entries)
        expected.emplace_back(from::Bookmark { entry });
    expected.emplace_back(from::BookmarksEnd { read->skipped });
    FUZZ_CHECK(answer == expected, "the file read in chunks gives other entries than read whole");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    check_file(input);
    if (entries::is_netscape_bookmarks(input)) return 0;
    FUZZ_CHECK(
        netscape::read(input).error() == netscape::ReadError::NotNetscape, "a file without its doctype read");
    std::vector<std::uint8_t> file(DOCTYPE.begin(), DOCTYPE.end());
    file.insert(file.end(), input.begin(), input.end());
    check_file(file);
    return 0;
}
