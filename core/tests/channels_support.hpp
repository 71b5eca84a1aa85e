// The channel tests' world: a broker of the tests' own that starts the
// stand-in decoder and fetcher, a core made on it with a clock the tests
// move, an interface outbox the tests read back, and the event channel the
// helpers' reader threads send to.
#pragma once

#include "core/tests/interface_messages.hpp"
#include "core/tests/test_broker.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_interface.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace channels_testing {

using namespace std::chrono_literals;
using brimtal::trusted_core::Core;
using brimtal::trusted_core::CoreEvent;
using brimtal::trusted_core::Instant;
using confine::broker::wire::Program;
using confine::broker::wire::Reply;
using confine::broker::wire::Request;
using confine::testing::Answer;
using protocol::interface::to_interface::ToInterface;

// The clock of the core under test.
inline Instant g_now {};
inline Instant test_now()
{
    return g_now;
}

struct Spawn {
    Program program;
    std::vector<std::string> arguments;
    std::string record; // the peer's record prefix
};

// Starts the stand-in peer for every decoder and fetcher spawn, with the
// script the test set for that kind, and keeps a table of its children.
class PeerBroker {
public:
    // Records go to FOLDER/peer-N, N counting the spawns of every broker.
    explicit PeerBroker(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    Answer operator()(const Request& request)
    {
        std::lock_guard lock(m_mutex);
        if (const auto* spawn = std::get_if<Request::Spawn>(&request.value)) return start(*spawn);
        if (const auto* kill = std::get_if<Request::Kill>(&request.value)) {
            if (!m_helpers.kill(kill->helper)) return core_testing::refused("no such helper");
            return { Reply { Reply::Done {} }, {} };
        }
        if (const auto* wait = std::get_if<Request::Wait>(&request.value)) {
            const std::optional<int> status = m_helpers.wait(wait->helper);
            if (!status) return core_testing::refused("no such helper");
            return { Reply { Reply::Exited { { WIFEXITED(*status) && WEXITSTATUS(*status) == 0, "ended" } } },
                {} };
        }
        if (const auto* web = std::get_if<Request::OpenWeb>(&request.value)) {
            m_web.push_back(web->address);
            if (m_web_refusal) return core_testing::refused(*m_web_refusal);
            return { Reply { Reply::Done {} }, {} };
        }
        return core_testing::refused("not served here");
    }

    // Web addresses are handed on, or refused with this text.
    void refuse_web(std::optional<std::string> refusal)
    {
        std::lock_guard lock(m_mutex);
        m_web_refusal = std::move(refusal);
    }
    std::vector<std::string> web_opened()
    {
        std::lock_guard lock(m_mutex);
        return m_web;
    }

    void set_script(Program program, std::string script)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[program] = std::move(script);
    }
    // Decoders are the real program, not the stand-in.
    void use_real_decoder()
    {
        std::lock_guard lock(m_mutex);
        m_real_decoder = true;
    }
    void refuse(Program program, bool refused)
    {
        std::lock_guard lock(m_mutex);
        m_refused[program] = refused;
    }
    std::vector<Spawn> spawns()
    {
        std::lock_guard lock(m_mutex);
        return m_spawns;
    }
    std::size_t running()
    {
        std::lock_guard lock(m_mutex);
        return m_helpers.running();
    }

private:
    Answer start(const Request::Spawn& spawn)
    {
        static std::atomic<unsigned> counter = 0;
        const std::string record = m_folder + "/peer-" + std::to_string(counter++);
        m_spawns.push_back({ spawn.program, spawn.arguments, record });
        if (m_refused[spawn.program]) return core_testing::refused("the test refuses it");
        std::vector<std::string> args { BRIMTAL_CHANNEL_PEER,
            spawn.program == Program::Decoder         ? "decoder"
                : spawn.program == Program::PhoneKeyboard ? "keyboard"
                                                          : "fetcher" };
        if (m_real_decoder && spawn.program == Program::Decoder) args = { BRIMTAL_DECODER };
        args.insert(args.end(), spawn.arguments.begin(), spawn.arguments.end());
        return m_helpers.spawn(
            std::move(args), { "PEER_RECORD=" + record, "PEER_SCRIPT=" + m_scripts[spawn.program] });
    }

    std::mutex m_mutex;
    std::string m_folder;
    core_testing::HelperTable m_helpers;
    std::map<Program, std::string> m_scripts;
    std::map<Program, bool> m_refused;
    std::vector<Spawn> m_spawns;
    std::vector<std::string> m_web;
    std::optional<std::string> m_web_refusal;
    bool m_real_decoder = false;
};

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A page image all in one of its two colours (0 black, 1 white), for the
// frame pacing.
inline brimtal::frames::Image image(std::uint8_t fill)
{
    brimtal::frames::Image im;
    im.palette.size = 2;
    im.palette.colours[0] = { 0, 0, 0 };
    im.palette.colours[1] = { 255, 255, 255 };
    im.dots.assign(protocol::frame::DOTS, fill);
    return im;
}

// A tab of the given channel; a network channel has a fetch address.
inline brimtal::session::tab::Tab tab_of(
    std::uint32_t channel, std::optional<std::string> fetch = std::nullopt)
{
    brimtal::session::tab::Tab tab;
    tab.record.number = channel;
    tab.record.fetch_address = std::move(fetch);
    return tab;
}

class ChannelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        char folder_template[] = "/tmp/brimtal-channels-XXXXXX";
        folder = ::mkdtemp(folder_template);
        test_broker.emplace(folder);
        broker_link.serve([this](const Request& r) { return (*test_broker)(r); });
        g_now = Instant {} + 1000h;
    }
    void TearDown() override
    {
        stop_world();
        std::filesystem::remove_all(folder);
    }

    // A new broker and no core, for a test that runs several cases.
    void restart_world()
    {
        stop_world();
        test_broker.emplace(folder);
        broker_link.serve([this](const Request& r) { return (*test_broker)(r); });
        // The old helpers' readers may still report their ends; a new
        // channel keeps them from the new core, whose helper ids start again.
        events = brimtal::trusted_core::channel::make<CoreEvent>();
    }

    void stop_world()
    {
        if (core) {
            core->channels.each_decoder([](std::uint32_t, brimtal::trusted_core::DecoderHelper& decoder) {
                brimtal::trusted_core::stop_decoder(std::move(decoder));
            });
            core->channels.each_fetcher([](std::uint32_t, brimtal::trusted_core::FetcherHelper& fetcher) {
                brimtal::trusted_core::stop_fetcher(std::move(fetcher));
            });
            core.reset();
        }
        broker_link.end();
        test_broker.reset();
    }

    // The core on the given tabs: the active window's, then parked windows.
    Core& make_core(std::vector<brimtal::session::tab::Tab> tabs,
        std::vector<brimtal::session::windows::Window> others = {}, bool with_broker = true)
    {
        brimtal::session::Session session;
        session.tabs = std::move(tabs);
        session.windows = std::move(others);
        interface_shared = std::make_shared<brimtal::outbox::Shared>();
        core.emplace(Core::make(std::move(session), {}, {}, std::nullopt, *events.sender,
            std::make_unique<brimtal::outbox::Outbox>(interface_shared), with_broker ? broker_link.broker : nullptr,
            &test_now));
        return *core;
    }

    // What the core wrote to the interface since the last call.
    std::vector<ToInterface> interface_messages()
    {
        return core_testing::interface_messages(*core->interface_outbox, *interface_shared);
    }

    // Every decoder's pending messages to its writer. The stand-in decoders
    // run and read their input by then: each counts as having said it
    // started, which these tests do not pass on to the core themselves.
    void hand_over_decoders()
    {
        core->channels.each_decoder([](std::uint32_t, brimtal::trusted_core::DecoderHelper& decoder) {
            decoder.started = true;
            if (decoder.outbox) (void)decoder.outbox->hand_over();
        });
    }

    // Hands over what the decoders were sent and waits until their pipes
    // have taken it all; false when that did not happen within 20 s.
    bool drain_decoders()
    {
        hand_over_decoders();
        const auto until = std::chrono::steady_clock::now() + 20s;
        const auto drained = [&] {
            bool all = true;
            core->channels.each_decoder([&](std::uint32_t, brimtal::trusted_core::DecoderHelper& decoder) {
                if (decoder.outbox && !decoder.outbox->drained()) all = false;
            });
            return all;
        };
        while (!drained()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The next event of a helper, unboxed; none after the limit (long: sanitized, loaded machines).
    std::optional<CoreEvent> next_event(std::chrono::milliseconds limit = 20s)
    {
        auto item = events.receiver->receive(std::chrono::steady_clock::now() + limit);
        if (!item) return std::nullopt;
        if (auto* budgeted = std::get_if<brimtal::trusted_core::event::Budgeted>(&item->value))
            return std::move(*budgeted->event);
        return std::move(*item);
    }

    // Handles events until one of type E arrived and was handled.
    template <typename E> bool handle_until()
    {
        while (auto event = next_event()) {
            const bool found = std::holds_alternative<E>(event->value);
            auto handled = core->handle(std::move(*event));
            EXPECT_TRUE(handled.has_value()) << handled.error();
            if (found) return true;
        }
        return false;
    }

    // Handles events until the decoder `id` has ended. A decoder stopped by an
    // earlier case may still report its end; that one is handled and passed by.
    bool handle_until_decoder_ended(std::uint64_t id)
    {
        while (auto event = next_event()) {
            const auto* ended = std::get_if<brimtal::trusted_core::event::DecoderEnded>(&event->value);
            const bool found = ended && ended->id == id;
            auto handled = core->handle(std::move(*event));
            EXPECT_TRUE(handled.has_value()) << handled.error();
            if (found) return true;
        }
        return false;
    }

    // Waits for a peer's record to say `text`, up to twenty seconds (sanitized, loaded machines).
    bool record_says(const std::string& path, const std::string& text)
    {
        for (int i = 0; i < 2000; ++i) {
            if (read_text(path) == text) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The console lines, level first, of the core (no channel) or of one
    // channel's tab.
    std::vector<std::pair<brimtal::console::Level, std::string>> lines(
        std::optional<std::uint32_t> channel = std::nullopt,
        std::uint8_t tab = interface_types::console::TAB_LOG)
    {
        const brimtal::console::Ring* ring = &core->console.log_ring();
        if (channel) {
            const auto* of_channel = core->console.channel(*channel);
            if (!of_channel) return {};
            ring = &of_channel->rings[tab];
        }
        std::vector<std::pair<brimtal::console::Level, std::string>> out;
        for (const auto& numbered : ring->entries())
            out.emplace_back(numbered.entry.level, numbered.entry.text);
        return out;
    }

    std::string folder;
    std::optional<PeerBroker> test_broker;
    core_testing::BrokerLink broker_link;
    brimtal::trusted_core::channel::Pair<CoreEvent> events
        = brimtal::trusted_core::channel::make<CoreEvent>();
    std::shared_ptr<brimtal::outbox::Shared> interface_shared;
    std::optional<Core> core;
};

} // namespace channels_testing
