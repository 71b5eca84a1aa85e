// A stand-in decoder or fetcher for the channel tests: it writes the
// messages of a script, then records what the core sends it.
//
//   core_channel_peer decoder|fetcher|keyboard ARGUMENTS...
//
// A keyboard without a script reads nothing and never ends by itself; with
// one it writes its messages, then records what it reads until its input
// ends.
//
// PEER_SCRIPT: actions separated by ";": "started", "page:HEX:title",
// "updated:HEX", "storefull", "log:text", "bookmark"; for a fetcher
// "message:text", "data:ORIGIN:COUNT" (COUNT bytes), "file:ORIGIN:PATH",
// "flags:N" (input flags), "cookie:ID" (a cookie request); for a keyboard
// "state:N", "key:NAME", "text:TEXT"; "bad" (a frame of an unknown kind),
// "exit" (end at once).
// PEER_RECORD: a path prefix; "PREFIX.log" gets one line per message read
// (its kind, and for data and input its length) and "PREFIX.bin" the data
// or input bytes, both
// written through at once. PEER_ARGS gets the arguments the core passed.
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/frame.hpp"
#include "protocol/keyboard.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

namespace decoder = protocol::decoder;

int fail(const char* what)
{
    std::fprintf(stderr, "channel peer: %s\n", what);
    return 1;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

std::uint16_t hex(std::string_view text)
{
    return static_cast<std::uint16_t>(std::stoul(std::string(text), nullptr, 16));
}

// Appends to a file and flushes at once, so the test sees it while the peer runs.
struct Record {
    std::FILE* log = nullptr;
    std::FILE* bin = nullptr;

    void line(std::string_view text) const
    {
        if (!log) return;
        std::fprintf(log, "%.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(log);
    }
    void bytes(std::span<const std::uint8_t> data) const
    {
        if (!bin) return;
        std::fwrite(data.data(), 1, data.size(), bin);
        std::fflush(bin);
    }
};

// A view reads "view PAGE FLAGS SUBCODE" (reveal, hold and mix as 0 or 1,
// the sub-code in hex or "newest"); a press "press PAGE down|up|none".
std::string to_decoder_line(const decoder::ToDecoder& message)
{
    if (const auto* data = std::get_if<decoder::to::Data>(&message))
        return "data " + std::to_string(data->bytes.size());
    if (const auto* pages = std::get_if<decoder::to::Pages>(&message))
        return "pages " + std::to_string(pages->pages.size());
    if (std::holds_alternative<decoder::to::End>(message)) return "end";
    if (std::holds_alternative<decoder::to::Quit>(message)) return "quit";
    if (const auto* view = std::get_if<decoder::to::View>(&message)) {
        char subcode[8] = "newest";
        if (view->subcode) std::snprintf(subcode, sizeof subcode, "%04X", *view->subcode);
        char line[64];
        std::snprintf(line, sizeof line, "view %03X %d%d%d %s", view->page, view->reveal, view->hold, view->mix,
            subcode);
        return line;
    }
    if (const auto* press = std::get_if<decoder::to::Press>(&message)) {
        char line[64];
        std::snprintf(line, sizeof line, "press %03X %s", press->page,
            press->area ? (press->area->pressed ? "down" : "up") : "none");
        return line;
    }
    return "other";
}

namespace fetcher_from = protocol::fetcher::from;
namespace keyboard_from = protocol::keyboard::from;

protocol::fetcher::Origin origin_of(std::string_view text)
{
    return static_cast<protocol::fetcher::Origin>(std::stoul(std::string(text)));
}

// One scripted fetcher action, or none for an unknown one.
std::optional<protocol::fetcher::FromFetcher> fetcher_message(const std::vector<std::string_view>& parts)
{
    const std::string_view name = parts[0];
    if (name == "data" && parts.size() >= 3) {
        std::vector<std::uint8_t> bytes(std::stoul(std::string(parts[2])));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
        return fetcher_from::Data { origin_of(parts[1]), std::move(bytes) };
    }
    if (name == "file" && parts.size() >= 3) {
        std::ifstream file(std::string(parts[2]), std::ios::binary);
        return fetcher_from::Data { origin_of(parts[1]),
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}) };
    }
    if (name == "flags" && parts.size() >= 2) {
        const unsigned flags = std::stoul(std::string(parts[1]));
        return fetcher_from::InputFlags { (flags & 1) != 0, (flags & 2) != 0 };
    }
    if (name == "cookie" && parts.size() >= 2)
        return fetcher_from::CookieRequest { static_cast<std::uint32_t>(std::stoul(std::string(parts[1]))),
            "tv.example", "/", true, false };
    return std::nullopt;
}

// One scripted keyboard action; false when the output failed.
bool keyboard_act(protocol::io::FdSink& out, std::string_view action)
{
    const auto parts = split(action, ':');
    if (parts.size() < 2) return true;
    protocol::keyboard::FromKeyboard message = keyboard_from::Text { std::string(parts[1]) };
    if (parts[0] == "state")
        message = keyboard_from::State { static_cast<std::uint8_t>(std::stoul(std::string(parts[1]))), 0 };
    else if (parts[0] == "key")
        message = keyboard_from::Key { false, std::string(parts[1]) };
    return protocol::keyboard::write_from_keyboard(out, message) && out.flush();
}

// One scripted action; false ends the peer at once.
bool act(protocol::io::FdSink& out, bool is_decoder, std::string_view action)
{
    const auto parts = split(action, ':');
    const std::string_view name = parts.empty() ? std::string_view {} : parts[0];
    const auto text = [&](std::size_t from) {
        return action.size() > name.size() ? std::string(action.substr(name.size() + 1)).substr(from)
                                           : std::string();
    };
    if (name == "exit") return false;
    if (name == "bad") {
        const unsigned char frame[] = { 'z', 0, 0, 0, 0 };
        return ::write(1, frame, sizeof frame) == sizeof frame;
    }
    if (!is_decoder) {
        if (name == "message")
            return protocol::fetcher::write_from_fetcher(out, protocol::fetcher::from::Message { text(0) })
                && out.flush();
        if (auto message = fetcher_message(parts))
            return protocol::fetcher::write_from_fetcher(out, *message) && out.flush();
        return true;
    }
    decoder::FromDecoder message = decoder::from::Started {};
    if (name == "page" && parts.size() >= 2)
        message = decoder::from::PageAdded { hex(parts[1]), parts.size() >= 3 ? std::string(parts[2]) : "" };
    else if (name == "updated" && parts.size() >= 2)
        message = decoder::from::PageUpdated { hex(parts[1]) };
    else if (name == "storefull")
        message = decoder::from::StoreFull {};
    else if (name == "log")
        message = decoder::from::Log { decoder::LogLevel::Warning, std::nullopt, text(0) };
    else if (name == "bookmark")
        message = decoder::from::Bookmark { decoder::bookmarks::Bookmark { "name", "https://example.com/" } };
    else if (name != "started")
        return true;
    return decoder::write_to_core(out, message) && out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return fail("no role named");
    const std::string_view role = argv[1];
    const char* script = std::getenv("PEER_SCRIPT");
    // A phone keyboard without a script never ends by itself: only a kill stops it.
    if (role == "keyboard" && (!script || !*script))
        while (true)
            ::pause();
    const bool is_decoder = role == "decoder";
    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);

    Record record;
    if (const char* prefix = std::getenv("PEER_RECORD")) {
        record.log = std::fopen((std::string(prefix) + ".log").c_str(), "a");
        record.bin = std::fopen((std::string(prefix) + ".bin").c_str(), "ab");
        if (std::FILE* args = std::fopen((std::string(prefix) + ".args").c_str(), "w")) {
            for (int i = 2; i < argc; ++i)
                std::fprintf(args, "%s\n", argv[i]);
            std::fclose(args);
        }
    }
    if (role == "keyboard") {
        for (const std::string_view action : split(script, ';'))
            if (!keyboard_act(out, action)) return 0;
        // Records each message until its input ends, then ends by itself.
        while (true) {
            auto frame = protocol::frame::read_frame(in);
            if (!frame) return fail("read");
            if (!*frame) return 0;
            record.line((*frame)->kind == static_cast<std::uint8_t>(protocol::keyboard::ToKind::Stop)
                    ? "stop"
                    : "other");
        }
    }
    if (script)
        for (const std::string_view action : split(script, ';'))
            if (!act(out, is_decoder, action)) return 0;

    while (true) {
        if (!is_decoder) {
            // A fetcher records the input messages it is sent.
            auto frame = protocol::frame::read_frame(in);
            if (!frame) return fail("read");
            if (!*frame) return 0;
            if ((*frame)->kind == static_cast<std::uint8_t>(protocol::fetcher::ToKind::Input)) {
                record.line("input " + std::to_string((*frame)->payload.size()));
                record.bytes((*frame)->payload);
            } else if ((*frame)->kind == static_cast<std::uint8_t>(protocol::fetcher::ToKind::CookieHeader)
                && (*frame)->payload.size() >= 4) {
                const auto& p = (*frame)->payload;
                record.line("cookie header "
                    + std::to_string((unsigned { p[0] } << 24) | (unsigned { p[1] } << 16)
                        | (unsigned { p[2] } << 8) | p[3]));
            } else {
                record.line("other");
            }
            continue;
        }
        auto message = decoder::read_from_core(in);
        if (!message) return fail("read");
        if (!*message) return 0;
        record.line(to_decoder_line(**message));
        if (const auto* data = std::get_if<decoder::to::Data>(&**message)) record.bytes(data->bytes);
        if (std::holds_alternative<decoder::to::Quit>(**message)) return 0;
    }
}
