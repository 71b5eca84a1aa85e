// Navigation's rules that only tell, on their own, with a recording Telling
// and no core built.
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/navigation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace navigation_test {

namespace {

namespace tc = brimtal::trusted_core;
using brimtal::trusted_core::RecordingTelling;
using protocol::interface::to_interface::HyperlinkUpdate;
using protocol::interface::to_interface::ToInterface;

// What came of a web address handed to the web browser: a line on the
// private tab's channel (or the core's own log), and on a failure the
// window's word that no web browser could be opened, whose failed write
// is the handler's error.
TEST(Navigation, AWebAddressHandedOverIsToldWhereItsTabsLinesGo)
{
    struct Case {
        std::optional<std::uint32_t> channel;
        std::expected<void, std::string> opened;
        std::optional<std::string> failing;
        std::vector<std::string> told;
        bool done;
    };
    const ToInterface hyperlinks { ToInterface::Hyperlinks {
        HyperlinkUpdate { HyperlinkUpdate::Prompt {} } } };
    const std::string to_window = fmt::format("to window: kind {}", hyperlinks.value.index());
    const std::string handed = "handed https://example.org/ to the web browser, from page 1A0 of channel 3, "
                               "at 86400 seconds past 1970";
    const Case cases[] = {
        { std::nullopt, {}, std::nullopt, { "report - 2: " + handed }, true },
        { 7, {}, "the interface stopped reading", { "report channel 7 2: " + handed }, true },
        { std::nullopt, std::unexpected(std::string("no browser here")), std::nullopt,
            { "report - 1: https://example.org/: no browser here", to_window }, true },
        { 7, std::unexpected(std::string("no browser here")), "the interface stopped reading",
            { "report channel 7 1: https://example.org/: no browser here", to_window }, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.told));
        RecordingTelling telling;
        telling.failing = test.failing;
        const tc::event::WebOpened opening { .address = "https://example.org/",
            .source = "page 1A0 of channel 3",
            .seconds = 86400,
            .channel = test.channel,
            .opened = test.opened };
        EXPECT_EQ(tc::web_opened(telling, opening).has_value(), test.done);
        EXPECT_EQ(telling.told, test.told);
        if (test.opened) {
            EXPECT_TRUE(telling.windows.empty());
            continue;
        }
        ASSERT_EQ(telling.windows.size(), 1u);
        const auto* links = std::get_if<ToInterface::Hyperlinks>(&telling.windows[0].value);
        ASSERT_NE(links, nullptr);
        EXPECT_EQ(links->update,
            (HyperlinkUpdate { HyperlinkUpdate::Pointing {
                HyperlinkUpdate::Destination { 3, "Could not open your web browser" } } }));
    }
}

} // namespace

} // namespace navigation_test
