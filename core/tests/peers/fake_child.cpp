// Stand-in children for the core's child-process tests. The first argument
// names the behaviour; the arguments the core passed follow it.
#include "protocol/decoder/bookmarks.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>

namespace {

namespace decoder = protocol::decoder;

int fail(const char* what)
{
    std::fprintf(stderr, "fake child: %s\n", what);
    return 1;
}

// Reads decoder input until End (or the end of input); gives false on an error.
bool read_until_end(protocol::io::ByteSource& in, std::ofstream* record, std::ofstream* bytes = nullptr)
{
    while (true) {
        auto message = decoder::read_from_core(in);
        if (!message) return false;
        if (!*message) return true;
        if (std::holds_alternative<decoder::to::End>(**message)) {
            if (record) *record << "end\n";
            return true;
        }
        if (auto* data = std::get_if<decoder::to::Data>(&**message); data && record) {
            *record << data->bytes.size() << "\n";
            if (bytes)
                bytes->write(reinterpret_cast<const char*>(data->bytes.data()),
                    static_cast<std::streamsize>(data->bytes.size()));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return fail("no behaviour named");
    const std::string_view mode = argv[1];
    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);

    if (mode == "decoder") {
        // Says it started, names a page, then reads until told to quit.
        if (!decoder::write_to_core(out, decoder::from::Started {})) return fail("write");
        if (!decoder::write_to_core(out, decoder::from::PageAdded { 0x100, "News" }) || !out.flush())
            return fail("write");
        while (true) {
            auto message = decoder::read_from_core(in);
            if (!message || !*message || std::holds_alternative<decoder::to::Quit>(**message)) return 0;
        }
    }
    if (mode == "silent") return 0;
    if (mode == "half") {
        // A page-added message announcing ten bytes, with two of them.
        const unsigned char bytes[] = { 'B', 0, 0, 0, 10, 1, 0 };
        return ::write(1, bytes, sizeof bytes) == sizeof bytes ? 0 : 1;
    }
    if (mode == "fetcher") {
        if (!protocol::fetcher::write_from_fetcher(out, protocol::fetcher::from::Message { "hello" })
            || !out.flush())
            return fail("write");
        return 0;
    }
    if (mode == "interface") {
        namespace to_core = protocol::interface::to_core;
        if (!to_core::write_to_core(out, to_core::ToCore { to_core::ToCore::Focus { true } }) || !out.flush())
            return fail("write");
        return 0;
    }
    if (mode == "keyboard") {
        if (!protocol::keyboard::write_from_keyboard(out, protocol::keyboard::from::Key { false, "A" })
            || !out.flush())
            return fail("write");
        return 0;
    }
    if (mode == "sound") {
        const std::uint32_t sources[] = { 1, 2 };
        if (!protocol::sound::write_from_sound(out, sources) || !out.flush()) return fail("write");
        return 0;
    }
    if (mode == "close-and-sleep" || mode == "close-input-and-sleep") {
        ::close(mode == "close-and-sleep" ? 1 : 0);
        ::sleep(60);
        return 0;
    }
    if (mode == "sleep") {
        ::sleep(60);
        return 0;
    }
    if (mode == "bookmarks" || mode == "bookmarks-no-end") {
        // Reads the file, then answers with the number of entries in $FAKE_ENTRIES.
        if (!read_until_end(in, nullptr)) return fail("read");
        const char* count_text = std::getenv("FAKE_ENTRIES");
        const unsigned long count = count_text ? std::strtoul(count_text, nullptr, 10) : 0;
        for (unsigned long i = 0; i < count; ++i) {
            decoder::bookmarks::Bookmark entry { "name", "https://example.com/" };
            if (!decoder::write_to_core(out, decoder::from::Bookmark { entry })) return fail("write");
        }
        if (mode == "bookmarks") {
            if (!decoder::write_to_core(
                    out, decoder::from::BookmarksEnd { static_cast<std::uint32_t>(count) }))
                return fail("write");
        }
        return out.flush() ? 0 : 1;
    }
    if (mode == "record") {
        // Writes the size of each Data message it got to $FAKE_RECORD, then ends.
        const char* path = std::getenv("FAKE_RECORD");
        if (!path) return fail("no record file");
        std::ofstream record(path);
        std::ofstream bytes(std::string(path) + ".bin", std::ios::binary);
        return read_until_end(in, &record, &bytes) ? 0 : 1;
    }
    return fail("unknown behaviour");
}
