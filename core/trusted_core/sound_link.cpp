#include "core/trusted_core/core.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"

#include <fmt/format.h>
#include <set>

namespace brimtal::trusted_core {

void start_sound(Core& core)
{
    if (!core.broker) return;
    auto started = start_helper(*core.broker, Program::SoundHelper, {}, false);
    if (!started) {
        core.report(std::nullopt, ConsoleLevel::Error, fmt::format("no sound: {}", started.error()));
        // No window is there yet: the first strip carries it.
        core.strip_notice = StripNotice { std::string(NO_SOUND_NOTICE), later(core.now(), NOTICE_LIFETIME) };
        return;
    }
    Spawned child = std::move(*started);
    if (!child.stdin_fd.is_open() || !child.stdout_fd.is_open()) {
        // Nothing can be said to it or heard from it: closed, ended and waited for.
        child.stdin_fd.reset();
        child.stdout_fd.reset();
        stop_helper(child);
        return;
    }
    read_sound(child.stdout_fd.release(), core.events);
    core.console.log(std::nullopt, ConsoleLevel::Information, core.elapsed_ms(),
        fmt::format("sound helper: confined: {}", child.helper.report.display()));
    auto outbox = outbox::open(child.stdin_fd.release());
    drop_sound(core.sound);
    core.sound = ProcessHelper { .child = std::move(child), .outbox = std::move(outbox) };
    (void)protocol::sound::write_to_sound(*core.sound->outbox,
        protocol::sound::ToSound { protocol::sound::Sound { .enabled = core.settings.sound,
            .volume = core.settings.volume } });
}

namespace {

// The message to every window, the session's window selected for each,
// then the active one again.
Done to_every_window(session::Session& session, Telling& telling, const ToInterface& message)
{
    const std::uint32_t current = session.window;
    Done sent;
    for (const std::uint32_t window : session.window_numbers()) {
        (void)session.select_window(window);
        sent = telling.to_window(message);
        if (!sent) break;
    }
    (void)session.select_window(current);
    return sent;
}

} // namespace

Done on_sound(
    sleep::Sleep& sleep, session::Session& session, Telling& telling, std::span<const std::uint32_t> sources)
{
    sleep.set_sounding(sources);
    return to_every_window(session, telling,
        ToInterface { ToInterface::Sounding { .channels = { sources.begin(), sources.end() } } });
}

Done send_sounding(const sleep::Sleep& sleep, session::Session& session, Telling& telling)
{
    const std::set<std::uint32_t>& sounding = sleep.sounding();
    return to_every_window(session, telling,
        ToInterface { ToInterface::Sounding { .channels = { sounding.begin(), sounding.end() } } });
}

Done tell_no_sound(Telling& telling)
{
    return telling.show_notice(NO_SOUND_NOTICE);
}

void drop_sound(std::optional<ProcessHelper>& sound)
{
    if (!sound) return;
    ProcessHelper helper = std::move(*sound);
    sound.reset();
    // Without its outbox the writer ends; a helper blocked on its pipe is killed, then waited for.
    helper.outbox.reset();
    stop_helper(helper.child);
}

} // namespace brimtal::trusted_core
