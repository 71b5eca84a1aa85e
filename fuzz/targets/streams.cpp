// The stream readers and the page-file reader, through the automatic reader:
// the first byte of the input picks the format (or detection), the second
// its variant and options, the rest is the stream. Promises checked: reading
// in one piece gives the same items as reading in random chunks; log lines
// and page texts are valid UTF-8 within their limits; every page read goes
// through the page encoder.
#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "fuzz/support/check.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace automatic = brimtal_formats::detect::automatic;
namespace item = brimtal_formats::item;
namespace page = brimtal_formats::page;

// A page item kept: its place in the run's list of pages (pages are large,
// and most items are packets).
struct PageAt {
    std::size_t index = 0;
    friend bool operator==(const PageAt&, const PageAt&) = default;
};

// An item kept past the sink call: pages and log texts copied.
struct Kept {
    std::variant<item::Item::Packet, PageAt, item::Item::Format, item::Item::TeletextEntry,
        item::Item::Service, item::Item::SubtitlePage, item::Notice, std::pair<std::string, item::Item::Log>>
        value;
    friend bool operator==(const Kept&, const Kept&) = default;
};

struct Read {
    std::vector<Kept> items;
    std::vector<page::Page> pages;
    friend bool operator==(const Read&, const Read&) = default;
};

void check_page(const page::Page& read)
{
    FUZZ_CHECK(fuzz::valid_utf8(read.description.view()), "a page description is not UTF-8");
    FUZZ_CHECK(fuzz::valid_utf8(read.source.view()), "a page source is not UTF-8");
    FUZZ_CHECK(read.description.view().size() <= page::TEXT_BYTES, "a page description is too long");
    std::size_t packets = 0;
    brimtal_formats::encode::page::encode_page(read, [&](const brimtal_core::packet::Packet&) { ++packets; });
    FUZZ_CHECK(packets > 0, "the page encoder sent nothing for a page");
}

Kept keep(const item::Item& it, std::vector<page::Page>& pages)
{
    return std::visit(
        [&](const auto& value) -> Kept {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, item::Item::Page>) {
                check_page(*value.page);
                pages.push_back(*value.page);
                return { PageAt { pages.size() - 1 } };
            } else if constexpr (std::is_same_v<T, item::Item::Log>) {
                FUZZ_CHECK(
                    !value.text.empty() && value.text.size() <= 200, "a log line is empty or too long");
                FUZZ_CHECK(fuzz::valid_utf8(value.text), "a log line is not UTF-8");
                item::Item::Log log = value;
                log.text = {};
                return { std::pair { std::string(value.text), log } };
            } else {
                return { value };
            }
        },
        it.value);
}

automatic::Options options_from(std::uint8_t format, std::uint8_t flags)
{
    automatic::Options options;
    options.format = format % 6 == 5 ? automatic::DETECT_FORMAT : std::uint8_t(format % 6);
    options.variant = flags & 0x03;
    options.encode_pages = (flags & 0x04) != 0;
    options.source_tag = 7;
    if (flags & 0x08) options.pid = std::uint16_t(0x20 + ((flags >> 4) & 0x07) * 0x100);
    if (flags & 0x80) options.service = std::uint16_t((flags >> 4) & 0x07);
    return options;
}

Read read_all(const automatic::Options& options, std::span<const std::uint8_t> stream, bool chunked)
{
    Read read;
    const auto sink = [&](const item::Item& it) { read.items.push_back(keep(it, read.pages)); };
    automatic::AutoReader reader(options);
    if (chunked) {
        fuzz::Chunks chunks(stream);
        do {
            reader.feed(chunks.next(), sink);
        } while (!chunks.done());
    } else {
        reader.feed(stream, sink);
    }
    reader.finish(sink);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const automatic::Options options = options_from(data[0], data[1]);
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    const Read whole = read_all(options, stream, false);
    const Read chunked = read_all(options, stream, true);
    FUZZ_CHECK(whole == chunked, "reading in chunks gave other items than reading in one piece");
    static const bool verbose = std::getenv("BRIMTAL_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::array<std::size_t, 8> counts {};
        for (const Kept& kept : whole.items)
            ++counts[kept.value.index()];
        std::fprintf(stderr,
            "format %u: packets %zu pages %zu formats %zu entries %zu services %zu subtitles %zu "
            "notices %zu logs %zu\n",
            options.format, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5], counts[6],
            counts[7]);
    }
    return 0;
}
