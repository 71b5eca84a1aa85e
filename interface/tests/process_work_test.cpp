// brimtal-interface at work against a scripted core: page images, the open
// page reported back, trace lines and the ends of a bad image or a closed
// pipe.
#include "app_fixture.hpp"
#include "child.hpp"

#include <regex>

namespace brimtal_interface::testing {
namespace process_work_test {
namespace {

using interface_core::canvas::PageKey;
using protocol::interface::to_interface::ToInterface;
namespace wire = protocol::interface::to_interface;

const std::vector<std::string> OFFSCREEN { "SDL_VIDEODRIVER=offscreen", "PATH=/usr/bin:/bin" };
// Page numbers are written in hexadecimal so that their digits read as the page number: 0x150 is
// printed as page 150 in the trace lines.
const PageKey PAGE_150 { 3, 0x150 };
const std::string CONFINED = "brimtal-interface: confined: not confined\n";

ToInterface image(PageKey key, std::uint32_t version, std::vector<std::uint8_t> frame)
{
    return ToInterface { ToInterface::PageImage { key, version, std::move(frame) } };
}

// Fills slot 0, the slot of page 0x100, and leaves the other slots as the empty channel has them.
// A window given this channel can then be asked to show page 100.
ToInterface channel_with_page_100(std::uint32_t number)
{
    ToInterface::Channel channel { interface_types::channel::Channel::empty() };
    channel.channel.number = number;
    channel.channel.slots[0] = { "Index", 2 };
    return ToInterface { channel };
}

TEST(ProcessAtWork, AChangesFrameAgainstAnotherVersionEndsWithStatus1)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::WindowNumber { 1 } });
    const auto held = dots_with_row(0);
    // Encoded without a held frame, so this is a whole frame and becomes version 7 of page 150,
    // the base that later changes are measured against.
    child.send(image(PAGE_150, 7, encoded(held)));
    // Nothing held for this page: waits for a whole frame.
    child.send(image({ 3, 0x100 }, 2, encoded(held, protocol::frame::Held { 1, held })));
    // The window holds version 7 but these changes are made against version 6. The pixels of the
    // base are the same, so it is the version number alone that makes the image unusable.
    child.send(image(PAGE_150, 8, encoded(dots_with_row(1), protocol::frame::Held { 6, held })));
    EXPECT_EQ(child.wait_exit(), 1);
    // The text is compared whole, which also shows that the changes for page 100, where nothing
    // was held, were passed over without a line of their own.
    EXPECT_EQ(child.error_text(),
        CONFINED
            + "brimtal-interface: bad page image from the trusted core: changes against a frame not held\n");
}

TEST(ProcessAtWork, TheOpenPageIsReportedAndTracesArePrinted)
{
    auto environment = OFFSCREEN;
    // Tracing is what makes the interface print the lines looked for below.
    environment.push_back("BRIMTAL_FRAME_TRACE=1");
    Child child(environment);
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    child.send(channel_with_page_100(3));
    child.send(image({ 3, 0x100 }, 7, encoded(dots_with_row(0))));
    child.send(ToInterface { ToInterface::PageUpdated { 3, 0x150 } });
    // Showing the page makes the window report it back as its open page, the second message
    // expected below; the first is the window's geometry.
    child.send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 3, 0x100 } } } } });
    child.send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child.wait_exit(), 0);
    const auto messages = without_first_frame(messages_in(child.all_output()));
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[1], (ToCore { ToCore::PageOption { PageKey { 3, 0x100 } } }));
    // The times vary from run to run and are matched as digits. The order is fixed: the frame line
    // of page 100 has to come before the update line of page 150.
    const std::string err = child.error_text();
    // Frame lines of the redraws may come between.
    EXPECT_TRUE(std::regex_search(err,
        std::regex("brimtal-interface: at [0-9]+ ms: frame 7 of page 100 of channel 3\n"
                   "(brimtal-interface: frame at [^\n]*\n)*"
                   "brimtal-interface: at [0-9]+ ms: page 150 of channel 3 updated\n")))
        << err;
}

TEST(ProcessAtWork, MessagesGoToTheWindowTheyAddress)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::RestoreGeometry { { 0, 0, 1200, 800, false } } });
    child.send(ToInterface { ToInterface::OpenWindow { 2, std::nullopt } });
    // A WindowNumber directs the messages after it to that window until the next one: channel 4
    // goes to window 2, then channel 3 and its page to window 1.
    child.send(ToInterface { ToInterface::WindowNumber { 2 } });
    child.send(channel_with_page_100(4));
    child.send(ToInterface { ToInterface::WindowNumber { 1 } });
    child.send(channel_with_page_100(3));
    child.send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 3, 0x100 } } } } });
    // Window 2 shows channel 4: a show for channel 3 there changes nothing.
    child.send(ToInterface { ToInterface::WindowNumber { 2 } });
    child.send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 3, 0x100 } } } } });
    child.send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 4, 0x100 } } } } });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    auto messages = without_first_frame(messages_in(child.all_output()));
    // Window 2 was opened without a geometry, so its size and place are the interface's choice.
    // Dropping the geometry messages leaves the selections and open pages to compare.
    std::erase_if(
        messages, [](const ToCore& m) { return std::holds_alternative<ToCore::Geometry>(m.value); });
    // The first selection announces window 2 when it opens. Later ones appear when the reporting
    // window changes, so each PageOption follows the number of its own window. The show that
    // window 2 ignored would have added a PageOption for channel 3.
    const std::vector<ToCore> expected {
        ToCore { ToCore::SelectWindow { 2 } },
        ToCore { ToCore::SelectWindow { 1 } },
        ToCore { ToCore::PageOption { PageKey { 3, 0x100 } } },
        ToCore { ToCore::SelectWindow { 2 } },
        ToCore { ToCore::PageOption { PageKey { 4, 0x100 } } },
    };
    EXPECT_EQ(messages, expected);
}

TEST(ProcessAtWork, AClosedPipeEndsTheFirstTurnWithBytesQueued)
{
    Child child(OFFSCREEN);
    child.send(ToInterface { ToInterface::WindowNumber { 1 } });
    // The window may already have written its first messages when the pipe closes. The page shown
    // afterwards gives the interface something more to write, so a write fails whichever side is
    // quicker.
    child.close_output();
    child.send(channel_with_page_100(3));
    child.send(ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 3, 0x100 } } } } });
    EXPECT_EQ(child.wait_exit(), 1);
    const std::string err = child.error_text();
    // Only the start is compared; the system's own words for the failed write follow it.
    EXPECT_TRUE(err.starts_with(CONFINED + "brimtal-interface: cannot write to the trusted core: ")) << err;
}

} // namespace

} // namespace process_work_test
} // namespace brimtal_interface::testing
