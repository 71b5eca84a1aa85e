#include "core/input_trace.hpp"

#include "brimtal_input/event/decode.hpp"
#include "brimtal_input/keys.hpp"
#include "brimtal_base/utf8.hpp"
#include "protocol/text.hpp"

#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace brimtal::input_trace {

namespace {

using brimtal_input::event::InputEvent;
using Buffer = fmt::memory_buffer;

std::string_view key_action(brimtal_input::event::KeyAction action)
{
    switch (action) {
    case brimtal_input::event::KeyAction::Press:
        return "press";
    case brimtal_input::event::KeyAction::Repeat:
        return "repeat";
    case brimtal_input::event::KeyAction::Release:
        return "release";
    }
    std::unreachable();
}

std::string_view mouse_action(brimtal_input::event::MouseAction action)
{
    switch (action) {
    case brimtal_input::event::MouseAction::Press:
        return "press";
    case brimtal_input::event::MouseAction::Release:
        return "release";
    case brimtal_input::event::MouseAction::Move:
        return "move";
    }
    std::unreachable();
}

std::size_t characters(std::string_view text)
{
    return brimtal_base::utf8::character_count(text);
}

struct Describe {
    Buffer& out;

    void operator()(const InputEvent::Key& key) const
    {
        std::string_view name = "a character";
        if (key.named) name = brimtal_input::keys::name(key.value).value_or("unnamed");
        fmt::format_to(std::back_inserter(out), "KEY {} {}", name, key_action(key.action));
        if (key.modifiers != 0) fmt::format_to(std::back_inserter(out), " mods {:#04x}", key.modifiers);
    }
    void operator()(const InputEvent::Mouse& m) const
    {
        fmt::format_to(std::back_inserter(out), "MOUSE {} b{} {},{}", mouse_action(m.action), m.button,
            m.cell.column, m.cell.row);
    }
    void operator()(const InputEvent::Wheel& w) const
    {
        fmt::format_to(std::back_inserter(out), "WHEEL {},{} {},{}", w.dx, w.dy, w.cell.column, w.cell.row);
    }
    void operator()(const InputEvent::Paste& p) const
    {
        fmt::format_to(std::back_inserter(out), "PASTE {} chars", characters(p.text));
    }
    void operator()(const InputEvent::FocusIn&) const { fmt::format_to(std::back_inserter(out), "FOCUS_IN"); }
    void operator()(const InputEvent::FocusOut&) const
    {
        fmt::format_to(std::back_inserter(out), "FOCUS_OUT");
    }
    void operator()(const InputEvent::Resize& r) const
    {
        fmt::format_to(std::back_inserter(out), "RESIZE {}x{}", r.columns, r.rows);
    }
    void operator()(const InputEvent::Compose& c) const
    {
        fmt::format_to(std::back_inserter(out), "COMPOSE {} chars", characters(c.text));
    }
    void operator()(const InputEvent::Hello& h) const
    {
        fmt::format_to(std::back_inserter(out), "HELLO v{}", h.version);
    }
    void operator()(const InputEvent::Page& p) const
    {
        fmt::format_to(std::back_inserter(out), "PAGE {:03X}", p.page);
    }
    void operator()(const InputEvent::Hover& h) const
    {
        fmt::format_to(
            std::back_inserter(out), "HOVER {} {},{}", h.leave ? "leave" : "enter", h.column, h.row);
    }
    void operator()(const InputEvent::Extension& e) const
    {
        fmt::format_to(std::back_inserter(out), "EXTENSION {:#04x}", e.kind);
    }
    void operator()(const InputEvent::Text& t) const
    {
        fmt::format_to(std::back_inserter(out), "TEXT {} chars", characters(t.text));
    }
};

} // namespace

std::uint32_t Note::repeats_u32() const
{
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(repeats < most ? repeats : most);
}

std::string describe(std::span<const std::uint8_t> message)
{
    Buffer out;
    bool first = true;
    const auto separate = [&] {
        if (!first) fmt::format_to(std::back_inserter(out), ", ");
        first = false;
    };
    const auto decoded = brimtal_input::event::decode::read_message(message, [&](const InputEvent& event) {
        separate();
        std::visit(Describe { out }, event.value);
    });
    if (!decoded) {
        separate();
        fmt::format_to(std::back_inserter(out), "unreadable");
    }
    return protocol::text::clean({ out.data(), out.size() }, LINE_BYTES);
}

Note InputTrace::note(std::span<const std::uint8_t> message)
{
    std::string line = describe(message);
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    if (m_total < most) ++m_total;
    if (m_last != line) {
        m_last = line;
        m_repeats = 1;
    } else if (m_repeats < most) {
        ++m_repeats;
    }
    return Note { std::move(line), m_total, m_repeats };
}

} // namespace brimtal::input_trace
