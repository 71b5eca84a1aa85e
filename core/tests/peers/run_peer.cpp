// Stand-in children for the tests of the core's run. Named brimtal-interface
// or brimtal-sound (started by a launcher, which passes no arguments) it
// takes its part from the environment the child's role keeps: the
// interface from the folder its private temporary folder was made in (its
// TMPDIR is PART/brimtal-UID/interface), the sound helper from
// BRIMTAL_AUDIO_TRACE. Started by a test's own broker, the first argument
// names the child and its part ("interface:close", "sound:quiet",
// "decoder"). Every line it writes for the test goes to standard error,
// prefixed with the child's name.
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/sound.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

namespace to_core = protocol::interface::to_core;
namespace to_interface = protocol::interface::to_interface;
using to_interface::ToInterface;

void say(std::string_view who, std::string_view what)
{
    const std::string line = std::string(who) + " peer: " + std::string(what) + "\n";
    (void)!::write(2, line.data(), line.size());
}

std::string_view kind_name(const ToInterface& message)
{
    return to_interface::KINDS[message.value.index()].name;
}

// Every kind of request, as a user would make them: two tabs, a second
// window the first tab moves to, then both windows closed.
std::vector<to_core::ToCore> user_requests()
{
    using to_core::ToCore;
    using Control = to_core::PageControl;
    const protocol::interface::PagePoint point { .page = { 1, 0x100 }, .image_version = 1, .cell = { 2, 3 } };
    return {
        { ToCore::NewTab {} }, { ToCore::SelectTab { 0 } }, { ToCore::PlaceTab { 0, 1 } },
        { ToCore::MuteTab { 0 } }, { ToCore::MuteAll { false } }, { ToCore::PageOption { std::nullopt } },
        { ToCore::Visible { {} } }, { ToCore::PointAt { point } }, { ToCore::PagePressed { std::nullopt } },
        { ToCore::FollowLink { point } }, { ToCore::OpenPage { 0x200, std::nullopt } }, { ToCore::Focus { true } },
        { ToCore::Editing { false } }, { ToCore::PhonePanel { false } }, { ToCore::PhoneFinish {} },
        { ToCore::OpenAddress { "brimtal:home" } }, { ToCore::Back {} }, { ToCore::Forward {} },
        { ToCore::StarPressed {} }, { ToCore::Home {} }, { ToCore::Reload {} },
        { ToCore::PageControl { Control { Control::Reveal {} } } }, { ToCore::EndWait { { 1, 0x200 } } },
        { ToCore::SettingChange { to_core::SettingChange { to_core::SettingChange::Sound { true } } } },
        { ToCore::FirstFrame {} }, { ToCore::InstallUpdate {} }, { ToCore::ConsoleShown { true } },
        { ToCore::PromptAccept { 1 } }, { ToCore::PromptRefuse { 1 } },
        { ToCore::HistoryRequest { to_core::HistoryRequest { to_core::HistoryRequest::Shown { true } } } },
        { ToCore::BookmarkRequest { to_core::BookmarkRequest { to_core::BookmarkRequest::Shown { true } } } },
        { ToCore::StarRequest { to_core::StarRequest { to_core::StarRequest::Done {} } } },
        { ToCore::BarRequest { to_core::BarRequest { to_core::BarRequest::Shown { true } } } },
        { ToCore::AddressTyped { "h" } }, { ToCore::OpenSuggestion { 0, false } }, { ToCore::StepList { false } },
        { ToCore::GoSteps { false, 1 } }, { ToCore::NewPrivateTab {} }, { ToCore::Geometry { {} } },
        { ToCore::CookiesRequest { to_core::CookiesRequest { to_core::CookiesRequest::Shown { true } } } },
        { ToCore::NewWindow { false } }, { ToCore::SelectWindow { 1 } },
        { ToCore::TabToNewWindow { .tab = 0, .window = 2, .place = 0 } }, { ToCore::CloseWindow {} },
        { ToCore::CloseWindow {} },
    };
}

// close: ends its output after the first window state, reads to the end.
// garbage: answers the first window state with a message of no known kind
// and stays after its input ended.
// sounding: ends its output after the first list of sounding sources.
// ignore: never ends its output, even when told to end.
// requests: answers the first window state with every kind of request and
// reads to the end.
int interface(std::string_view part)
{
    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);
    bool answered = false;
    while (true) {
        auto message = to_interface::read_from_core(in);
        if (!message) {
            say("interface", "unreadable input");
            return 1;
        }
        if (!*message) break;
        say("interface", kind_name(**message));
        if (std::holds_alternative<ToInterface::End>((*message)->value)) break;
        if (part == "sounding" && std::holds_alternative<ToInterface::Sounding>((*message)->value)) ::close(1);
        if (!answered && std::holds_alternative<ToInterface::Remote>((*message)->value)) {
            answered = true;
            if (part == "close") ::close(1);
            if (part == "requests") {
                for (const to_core::ToCore& request : user_requests())
                    if (!to_core::write_to_core(out, request)) say("interface", "unwritable request");
                if (!out.flush()) say("interface", "requests not written");
            }
            if (part == "garbage") {
                const unsigned char unknown[] = { 0xEE, 0, 0, 0, 0 };
                (void)!::write(1, unknown, sizeof unknown);
            }
        }
    }
    say("interface", "input ended");
    if (part == "ignore" || part == "garbage") ::sleep(60);
    return 0;
}

// quiet: reads until told to quit (status 0) or the end of its input
// (status 3). active: answers the first message with
// an empty list of sounding sources. end: ends its output after the first
// message and waits to be ended.
int sound(std::string_view part)
{
    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);
    bool answered = false;
    while (true) {
        auto message = protocol::sound::read_to_sound(in);
        if (!message || !*message) break;
        if (auto* settings = std::get_if<protocol::sound::Sound>(&**message))
            say("sound", "sound " + std::string(settings->enabled ? "on " : "off ") + std::to_string(settings->volume));
        if (std::holds_alternative<protocol::sound::Quit>(**message)) {
            say("sound", "quit");
            return 0;
        }
        if (answered) continue;
        answered = true;
        if (part == "active") {
            if (!protocol::sound::write_from_sound(out, {}) || !out.flush()) return 1;
        }
        if (part == "end") {
            ::close(1);
            ::sleep(60);
            return 0;
        }
    }
    return 3;
}

// Reads until told to quit or until its input ends; says how many bytes
// each piece of stream data held.
int decoder()
{
    protocol::io::FdSource in(0);
    while (true) {
        auto message = protocol::decoder::read_from_core(in);
        if (!message || !*message || std::holds_alternative<protocol::decoder::to::Quit>(**message)) return 0;
        if (const auto* data = std::get_if<protocol::decoder::to::Data>(&**message))
            say("decoder", "data " + std::to_string(data->bytes.size()));
    }
}

int play(std::string_view child, std::string_view part)
{
    if (child == "interface") return interface(part);
    if (child == "sound") return sound(part);
    if (child == "decoder") return decoder();
    if (child == "fetcher") {
        char buffer[256];
        while (::read(0, buffer, sizeof buffer) > 0) { }
        return 0;
    }
    say("unknown", child);
    return 1;
}

std::string_view after_last(std::string_view text, char separator)
{
    const auto at = text.rfind(separator);
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

// The text without its last `count` components.
std::string_view parent(std::string_view path, int count)
{
    for (; count > 0; --count)
        path = path.substr(0, std::min(path.size(), path.rfind('/')));
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view name = after_last(argv[0], '/');
    if (name == "brimtal-interface") {
        const char* folder = std::getenv("TMPDIR");
        return play("interface", after_last(folder ? parent(folder, 2) : "close", '/'));
    }
    if (name == "brimtal-sound") {
        const char* part = std::getenv("BRIMTAL_AUDIO_TRACE");
        return play("sound", part ? part : "quiet");
    }
    if (argc < 2) return 1;
    const std::string_view role = argv[1];
    const auto colon = role.find(':');
    if (colon == std::string_view::npos) return play(role, "");
    return play(role.substr(0, colon), role.substr(colon + 1));
}
