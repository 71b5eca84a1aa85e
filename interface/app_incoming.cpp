// Applying the core's messages and the menus' choices to the active window:
// the model's setters, page images becoming pictures, the trace lines.
#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/overloaded.hpp"
#include "dock_menu/menus.hpp"
#include "interface/app.hpp"
#include "interface/convert.hpp"
#include "interface/keys.hpp"
#include "protocol/frame_image.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <set>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace brimtal_interface::app {

namespace {

using brimtal_base::every_kind::HandlesEveryKind;
using incoming::Incoming;
using interface_core::browser::Key;
using protocol::interface::to_core::ToCore;
namespace wire = protocol::interface::to_interface;

void trace_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The key an item's key equivalent replays; none for an item without one.
std::optional<Key> replayed_key(const dock_menu::Key& key)
{
    switch (key.kind) {
    case dock_menu::KeyKind::Char:
        return Key::typed(key.text);
    case dock_menu::KeyKind::ArrowLeft:
        return Key::of(Key::Kind::Left);
    case dock_menu::KeyKind::ArrowRight:
        return Key::of(Key::Kind::Right);
    case dock_menu::KeyKind::None:
    case dock_menu::KeyKind::Separator:
        return std::nullopt;
    }
    std::unreachable();
}

// What the console holds after a batch: the entries of each tab, the
// figures, and the newest log lines the batch brought.
void trace_console(
    const interface_core::browser::console_panel::ConsoleUi& console, std::size_t log_lines, std::uint64_t at)
{
    const auto& rings = console.rings;
    trace_line(fmt::format("brimtal-interface: at {} ms: console of channel {}: network {}, packets {}, "
                           "pages {}, log {}, figures {}\n",
        at, console.channel.value_or(0), rings[0].size(), rings[1].size(), rings[2].size(), rings[3].size(),
        console.figures.size()));
    const auto& log = rings[interface_types::console::TAB_LOG];
    for (std::size_t i = log.size() - std::min(log_lines, log.size()); i < log.size(); ++i)
        trace_line(fmt::format("brimtal-interface: at {} ms: console log: {}\n", at, log[i].text));
}

// What the cookies tab is given: its words, the totals, each row's site
// and number of cookies, and what waits for the secret store, if anything.
void trace_cookies(const interface_types::cookies::Page& page, std::uint64_t at)
{
    std::string rows;
    for (const interface_types::cookies::Row& row : page.rows)
        rows += fmt::format("{}\"{}\" {}", rows.empty() ? "" : ", ", row.site, row.cookies);
    const std::string waiting
        = page.waiting.empty() ? std::string() : fmt::format("; waiting: \"{}\"", page.waiting);
    trace_line(fmt::format("brimtal-interface: at {} ms: cookies \"{}\", {} cookies in {} rows: {}{}\n", at,
        page.notice, page.cookie_total, page.total, rows, waiting));
}

} // namespace

void App::incoming(loop::EventLoop& loop, incoming::Incoming event)
{
    const std::uint64_t at = now();
    auto& browser = active->browser;
    bool outputs = false;
    bool dirty = true;
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Incoming::Tabs>) {
                active->tab_rows = std::move(e.rows);
                active->active_tab = e.active;
                browser.set_tabs(e.active, active->tab_rows);
                update_title();
            } else if constexpr (std::is_same_v<T, Incoming::Strip>) {
                interface_core::browser::Strip strip = convert::strip(std::move(e));
                // What the address field shows in words, for the tests that watch the window.
                if (frame_trace && strip.notice != browser.strip.notice)
                    trace_line(fmt::format("brimtal-interface: at {} ms: notice \"{}\"\n", at, strip.notice));
                browser.set_strip(std::move(strip));
            } else if constexpr (std::is_same_v<T, Incoming::Channel>) {
                if (frame_trace)
                    trace_line(fmt::format(
                        "brimtal-interface: at {} ms: channel {}'s page list\n", at, e.channel.number));
                browser.set_channel(std::move(e.channel));
            } else if constexpr (std::is_same_v<T, Incoming::Subpages>) {
                if (frame_trace)
                    trace_line(fmt::format(
                        "brimtal-interface: at {} ms: channel {}: {} sub-page titles for page {:X}\n", at,
                        e.channel, e.rows.size(), e.page));
                browser.set_subpages(e.channel, e.page, std::move(e.rows));
            } else if constexpr (std::is_same_v<T, Incoming::AddPage>) {
                if (frame_trace)
                    trace_line(fmt::format("brimtal-interface: at {} ms: page {:X} of channel {} added\n", at,
                        e.page, e.channel));
                browser.add_page(e.channel, e.page, std::move(e.title), at);
            } else if constexpr (std::is_same_v<T, Incoming::PageUpdated>) {
                if (frame_trace)
                    trace_line(fmt::format("brimtal-interface: at {} ms: page {:X} of channel {} updated\n",
                        at, e.page, e.channel));
                browser.page_updated(e.channel, e.page, at);
            } else if constexpr (std::is_same_v<T, Incoming::PageImage>) {
                page_image(loop, e, at);
                outputs = false; // the page-image steps drain the outputs themselves
            } else if constexpr (std::is_same_v<T, Incoming::Hyperlinks>) {
                const auto apply = brimtal_base::Overloaded {
                    [&](wire::HyperlinkUpdate::Links&& u) {
                        const auto key = u.page;
                        browser.set_links(key.channel, key.page, convert::page_links(std::move(u)));
                    },
                    [&](wire::HyperlinkUpdate::Pointing&& u) {
                        auto text = convert::pointing(std::move(u));
                        if (frame_trace)
                            trace_line(fmt::format("brimtal-interface: at {} ms: pointing \"{}\"\n", at,
                                text.value_or(std::string())));
                        browser.set_pointing(std::move(text));
                    },
                    [&](wire::HyperlinkUpdate::Prompt&& u) {
                        browser.set_prompt(convert::prompt(std::move(u), at), at);
                        if (frame_trace)
                            trace_line(fmt::format("brimtal-interface: at {} ms: prompt {}\n", at,
                                browser.prompt ? "shown" : "cleared"));
                    },
                    [&](wire::HyperlinkUpdate::Show&& u) {
                        browser.show(u.page.channel, u.page.page, at);
                        // The view's words of a page on its way, for the tests that watch the window.
                        if (frame_trace && browser.awaited())
                            trace_line(fmt::format("brimtal-interface: at {} ms: waiting for page {:X} of channel {}\n",
                                at, u.page.page, u.page.channel));
                    },
                    [&](wire::HyperlinkUpdate::Aliases&& u) { browser.set_aliases(u.channel, std::move(u.pages)); },
                    [&](wire::HyperlinkUpdate::Absent&& u) {
                        browser.page_absent(u.page.channel, u.page.page);
                        if (frame_trace)
                            trace_line(fmt::format("brimtal-interface: at {} ms: page {:X} of channel {} will not come\n",
                                at, u.page.page, u.page.channel));
                    },
                };
                static_assert(HandlesEveryKind<decltype(apply), decltype(e.value)>);
                std::visit(apply, std::move(e.value));
                outputs = true;
            } else if constexpr (std::is_same_v<T, Incoming::Typing>) {
                browser.set_typing(convert::typing(e), at);
                allow_ime();
                outputs = true;
            } else if constexpr (std::is_same_v<T, Incoming::InputTrace>) {
                browser.set_input_trace(std::move(e));
            } else if constexpr (std::is_same_v<T, Incoming::Phone>) {
                browser.set_phone(std::move(e));
                request_redraw();
            } else if constexpr (std::is_same_v<T, Incoming::PhoneKey>) {
                phone_key(e, at);
                outputs = true;
            } else if constexpr (std::is_same_v<T, Incoming::Sounding>) {
                if (browser.set_sounding(std::set<std::uint32_t>(e.channels.begin(), e.channels.end()))) {
                    update_title();
                    request_redraw();
                }
                dirty = false;
            } else if constexpr (std::is_same_v<T, Incoming::Settings>) {
                browser.set_settings(std::move(e));
            } else if constexpr (std::is_same_v<T, Incoming::Update>) {
                browser.set_update(std::move(e));
            } else if constexpr (std::is_same_v<T, Incoming::ConsoleUpdate>) {
                // Held whether the panel shows or not: opening it shows what came.
                const auto log_lines
                    = static_cast<std::size_t>(std::ranges::count_if(e.entries, [](const auto& numbered) {
                          return numbered.entry.tab == interface_types::console::TAB_LOG;
                      }));
                browser.console_update(std::move(e));
                if (frame_trace) trace_console(browser.console, log_lines, at);
            } else if constexpr (std::is_same_v<T, Incoming::Panel>) {
                const auto apply = brimtal_base::Overloaded {
                    [&](wire::ToInterface::History&& p) { browser.set_history(std::move(p)); },
                    [&](wire::ToInterface::Cookies&& p) {
                        if (frame_trace) trace_cookies(p, at);
                        browser.set_cookies(std::move(p));
                    },
                    [&](wire::ToInterface::Suggestions&& p) { browser.set_suggestions(std::move(p)); },
                    [&](wire::ToInterface::TabList&& p) { browser.set_tab_list(std::move(p)); },
                    [&](wire::ToInterface::Bookmarks&& p) {
                        browser.set_bookmarks(std::move(p), at);
                    },
                    [&](wire::ToInterface::Star&& p) { browser.set_star(std::move(p)); },
                    [&](wire::ToInterface::Bar&& p) { browser.set_bar(std::move(p)); },
                    [&](wire::ToInterface::Controls&& p) { browser.page_controls.controls = std::move(p); },
                    [&](wire::ToInterface::Remote&& p) { browser.set_remote(p, at); },
                };
                static_assert(HandlesEveryKind<decltype(apply), decltype(e.value)>);
                std::visit(apply, std::move(e.value));
            } else if constexpr (std::is_same_v<T, Incoming::Dock>) {
                dock_choice(loop, e.choice);
                dirty = false;
            } else if constexpr (std::is_same_v<T, Incoming::MenuBar>) {
                if (e.item != nullptr) menu_item(loop, *e.item, at);
                outputs = true;
            } else if constexpr (std::is_same_v<T, Incoming::End>) {
                // A failure's message stays when the core then closes the
                // pipe: only an end with a reason replaces it.
                if (e.text) exit_message = std::move(e.text);
                loop.exit();
                dirty = false;
            } else {
                static_assert(
                    std::is_same_v<T,
                        Incoming::
                            RestoreGeometry> || std::is_same_v<T, Incoming::WindowNumber> || std::is_same_v<T, Incoming::OpenWindow> || std::is_same_v<T, Incoming::CloseWindow>);
                dirty = false; // handled by the routing
            }
        },
        event.value);
    if (outputs) apply_outputs(loop);
    if (dirty) active->dirty = true;
}

void App::page_image(loop::EventLoop& loop, Incoming::PageImage& image, std::uint64_t now_ms)
{
    const auto key = image.page;
    if (frame_trace)
        trace_line(fmt::format("brimtal-interface: at {} ms: frame {} of page {:X} of channel {}\n", now_ms,
            image.image_version, key.page, key.channel));
    const auto held = active->held_frames.find(key);
    std::optional<protocol::frame::Held> base;
    if (held != active->held_frames.end())
        base = protocol::frame::Held { held->second.version, held->second.indices };
    spare_dots.resize(protocol::frame::DOTS);
    const auto decoded = protocol::frame::decode(image.frame, base,
        std::span<std::uint8_t, protocol::frame::DOTS>(spare_dots.data(), protocol::frame::DOTS));
    std::vector<std::uint8_t>().swap(image.frame); // the frame bytes are done with
    if (!decoded) {
        // A change frame for a page held nowhere: the page waits for a whole frame.
        if (!base && decoded.error() == protocol::frame::FrameError::NotHeld) return;
        fail(loop,
            "bad page image from the trusted core: "
                + std::string(protocol::frame::display(decoded.error())));
        return;
    }
    std::array<std::uint8_t, 3 * protocol::frame::MAX_COLOURS> palette {};
    for (std::size_t i = 0; i < decoded->palette.size; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            palette[3 * i + c] = decoded->palette.colours[i][c];
    const auto set = active->painter.set_page(key,
        std::span<const std::uint8_t>(palette.data(), 3 * std::size_t { decoded->palette.size }),
        decoded->screen, spare_dots);
    if (!set) {
        fail(loop, "bad page image: " + std::string(draw_cpu::pages::name(set.error())));
        return;
    }
    if (held != active->held_frames.end()) {
        held->second.version = image.image_version;
        std::swap(held->second.indices, spare_dots);
    } else {
        active->held_frames.emplace(key, HeldFrame { image.image_version, std::move(spare_dots) });
        spare_dots = {};
    }
    active->browser.frame_version(key.channel, key.page, image.image_version);
    apply_outputs(loop);
    // The window's first picture does not wait for the pace of the frames
    // that drew its start (the window's first frame, the tabs and address
    // strip coming in), which would hold it back up to 100 ms: a window
    // draws it at once, once in its life, so the pace still bounds what the
    // core's messages cost.
    if (!active->picture_came) {
        active->picture_came = true;
        request_redraw();
    }
}

void App::phone_key(Incoming::PhoneKey& key, std::uint64_t now_ms)
{
    auto& browser = active->browser;
    const bool typing = browser.typing_target().has_value();
    bool changed = false;
    if (auto* k = std::get_if<Incoming::PhoneKey::Key>(&key.value)) {
        if (typing) {
            const auto parts = keys::phone_parts(k->flag, k->name);
            if (parts) changed = type_into_page(browser, *parts, now_ms);
        } else {
            changed = browser.phone_key(k->flag, k->name, now_ms);
        }
    } else {
        const auto& text = std::get<Incoming::PhoneKey::Text>(key.value).text;
        changed = typing ? browser.terminal_text(text, now_ms) : browser.phone_text(text);
    }
    if (changed) request_redraw();
}

void App::dock_choice(loop::EventLoop& loop, const dock_menu::DockChoice& choice)
{
    if (const auto* tab = std::get_if<dock_menu::TabChoice>(&choice)) {
        if (tab->index <= 255)
            send_to_core(loop, ToCore { ToCore::SelectTab { static_cast<std::uint8_t>(tab->index) } });
        return;
    }
    send_to_core(loop, ToCore { ToCore::MuteAll { std::get<dock_menu::MuteAllChoice>(choice).mute } });
}

void App::menu_item(loop::EventLoop& loop, const dock_menu::Item& item, std::uint64_t now_ms)
{
    switch (item.action.kind) {
    case dock_menu::ActionKind::Key: {
        const auto equivalent = dock_menu::key_equivalent(item);
        if (!equivalent) return;
        const auto key = replayed_key(equivalent->key);
        if (key) (void)active->browser.key(*key, equivalent->modifiers, now_ms);
        return;
    }
    case dock_menu::ActionKind::NewPrivateWindow:
        send_to_core(loop, ToCore { ToCore::NewWindow { true } });
        return;
    case dock_menu::ActionKind::MoveTabToNewWindow:
        if (active->active_tab <= 255)
            send_to_core(loop,
                ToCore { ToCore::TabToNewWindow { static_cast<std::uint8_t>(active->active_tab), 0, 0 } });
        return;
    case dock_menu::ActionKind::FullScreen:
        (void)active->browser.toggle_full_screen(now_ms);
        return;
    case dock_menu::ActionKind::Edit:
        // The table's edit items name their action; another index is none.
        if (item.action.index > std::to_underlying(dock_menu::EditAction::SelectAll)) return;
        (void)edit_action(static_cast<dock_menu::EditAction>(item.action.index));
        return;
    case dock_menu::ActionKind::Standard:
        standard_item(loop, static_cast<dock_menu::StandardAction>(item.action.index));
        return;
    }
}

namespace {

// Takes what is written once the pipe to the core is closed.
class EndedOutput final : public protocol::io::ByteSink {
public:
    std::expected<void, protocol::io::IoError> write_all(std::span<const std::uint8_t>) override { return {}; }
    std::expected<void, protocol::io::IoError> flush() override { return {}; }
};

} // namespace

// Quitting closes the pipe to the core once what is queued has left. The
// core takes the end of the interface's output as the user's quit: it keeps
// the session with every window, ends the other processes and then tells
// the interface to end, as when the last window closes. The core stops
// writing before that end, so the windows never close under its messages.
void App::end_output(loop::EventLoop& loop)
{
    if (output_ended) return;
    if (const auto flushed = out->flush(); !flushed) {
        fail(loop, "cannot write to the trusted core: " + flushed.error().display());
        return;
    }
    output_ended = true;
    out = std::make_unique<EndedOutput>();
    if (out_is_stdout) (void)::close(STDOUT_FILENO);
}

// Without a system menu bar the standard items are the shell's to carry out.
void App::standard_item(loop::EventLoop& loop, dock_menu::StandardAction action)
{
    switch (dock_menu::standard_effect(action)) {
    case dock_menu::StandardEffect::EndProgram:
        end_output(loop);
        return;
    case dock_menu::StandardEffect::ShowAbout:
        // The window's own card: the loop goes on drawing and reading the
        // core while it shows.
        active->browser.show_about();
        request_redraw();
        return;
    case dock_menu::StandardEffect::Minimise:
    case dock_menu::StandardEffect::Zoom:
    case dock_menu::StandardEffect::Nothing:
        break;
    }
    const auto done = dock_menu::perform_standard(action, active->window ? active->window->window.get() : nullptr);
    if (!done) trace_line("brimtal-interface: " + done.error() + "\n");
}

} // namespace brimtal_interface::app
