// A Telling that records what a rule told, for the tests of one rule on its
// store, with no core built: each call is one line, in the order told.
#pragma once

#include "core/trusted_core/telling.hpp"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

class RecordingTelling final : public Telling {
public:
    void report(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override
    {
        told.push_back(fmt::format("report {} {}: {}", place(channel), static_cast<int>(level), text));
    }
    // Told as report is; the kind is kept apart.
    void report_limited(
        Refusal kind, std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override
    {
        refusals.push_back(kind);
        report(channel, level, text);
    }
    void log(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) override
    {
        told.push_back(fmt::format("log {} {}: {}", place(channel), static_cast<int>(level), text));
    }
    [[nodiscard]] Done show_notice(std::string_view text) override
    {
        told.push_back(fmt::format("notice: {}", text));
        return result();
    }
    [[nodiscard]] Done show_tab_notice(std::uint32_t channel, std::string_view notice) override
    {
        told.push_back(fmt::format("tab notice {}: {}", channel, notice));
        return result();
    }
    [[nodiscard]] Done to_window(const ToInterface& message) override
    {
        told.push_back(fmt::format("to window: kind {}", message.value.index()));
        windows.push_back(message);
        return result();
    }

    // Every line told so far, and the messages to the window.
    std::vector<std::string> told;
    std::vector<ToInterface> windows;
    // The kind of each limited report, in the order told.
    std::vector<Refusal> refusals;
    // What telling the window answers: a write that fails ends a handler.
    std::optional<std::string> failing;

private:
    static std::string place(std::optional<std::uint32_t> channel)
    {
        return channel ? fmt::format("channel {}", *channel) : std::string("-");
    }
    [[nodiscard]] Done result() const
    {
        if (failing) return std::unexpected(*failing);
        return {};
    }
};

} // namespace brimtal::trusted_core
