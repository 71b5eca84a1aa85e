// The core's answer to a change on the settings page: the page sent again
// with its message, the settings file kept, the other windows told when
// next selected, and the notices and messages a change brings.
#include "core/tests/channels_support.hpp"
#include "core/tests/links_support.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/settings_requests.hpp"

namespace settings_requests_test {

namespace {

using namespace channels_testing;
namespace tc = brimtal::trusted_core;
using links_testing::address_of;
using protocol::interface::to_core::SettingChange;
using protocol::interface::to_core::ToCore;

// Adds an entry with an address to the tab, so that the channel has one that home can be taken
// from.
brimtal::session::tab::Tab tab_at(std::uint32_t channel, const char* address)
{
    brimtal::session::tab::Tab tab = tab_of(channel);
    tab.entries.push_back({ .address = address_of(address) });
    return tab;
}

// The pointers lead into the given vector, so it must be kept in a variable and left unchanged for
// as long as they are used. Passing a temporary would leave them dangling.
template <typename M> std::vector<const M*> all_of(const std::vector<ToInterface>& messages)
{
    std::vector<const M*> found;
    for (const ToInterface& message : messages)
        if (const auto* m = std::get_if<M>(&message.value)) found.push_back(m);
    return found;
}

// Sends each change through on_interface, the way a message from the interface arrives, so the
// tests cover the saving and the messages sent as well as the rule itself.
class SettingsRequests : public ChannelsTest {
protected:
    tc::RequestOutcome change(SettingChange::Volume v) { return ask(SettingChange { v }); }
    tc::RequestOutcome ask(SettingChange change)
    {
        return tc::on_interface(*core, ToCore { ToCore::SettingChange { std::move(change) } });
    }
    // The one settings page among the messages sent since the last call.
    ToInterface::Settings page()
    {
        // This takes all waiting messages, not just the page. A test that also wants a strip or a
        // remote message must call interface_messages itself instead of page().
        const auto messages = interface_messages();
        const auto pages = all_of<ToInterface::Settings>(messages);
        EXPECT_EQ(pages.size(), 1u);
        // ASSERT cannot be used in a function that returns a value, so an empty page stands in
        // when none was sent; back() on an empty vector would be undefined.
        return pages.empty() ? ToInterface::Settings {} : *pages.back();
    }
    std::string saved_text() { return read_text(folder + "/settings.txt"); }
};

TEST_F(SettingsRequests, HomeFromTheActiveChannelKeepsTheChannelWithoutItsPage)
{
    make_core({ tab_at(1, "https://tv.example/teletext#101") }, {}, false);
    core->settings_folder = folder;
    ASSERT_EQ(ask(SettingChange { SettingChange::HomeFromChannel {} }), true);
    EXPECT_EQ(core->settings.home, "https://tv.example/teletext");
    const ToInterface::Settings shown = page();
    EXPECT_EQ(shown.home, "https://tv.example/teletext");
    EXPECT_EQ(shown.notice, std::nullopt);
    // The line breaks at both ends make the search match a whole line, so a home with the page
    // still attached would not pass.
    EXPECT_NE(saved_text().find("\nhome https://tv.example/teletext\n"), std::string::npos) << saved_text();
}

// A refusal is still a request handled properly: the outcome is true, and the reason reaches the
// user through the page's notice.
TEST_F(SettingsRequests, ARefusalIsShownOnThePageAndNothingIsSaved)
{
    make_core({}, {}, false);
    core->settings_folder = folder;
    ASSERT_EQ(ask(SettingChange { SettingChange::HomeFromChannel {} }), true);
    EXPECT_EQ(page().notice, "No channel is open");
    ASSERT_EQ(change({ 101 }), true);
    EXPECT_EQ(page().notice, "The volume is from 0 to 100");
    // Must come before the accepted change below, which is the first one to create the file.
    EXPECT_FALSE(std::filesystem::exists(folder + "/settings.txt"));

    // The next accepted change clears the message.
    ASSERT_EQ(change({ 40 }), true);
    // Kept in a variable because a second call to page() would find no messages left.
    const ToInterface::Settings shown = page();
    EXPECT_EQ(shown.notice, std::nullopt);
    EXPECT_EQ(shown.volume, 40);
    EXPECT_NE(saved_text().find("\nvolume 40\n"), std::string::npos);
}

TEST_F(SettingsRequests, AFailedSaveKeepsTheChangeAndSaysSo)
{
    make_core({ tab_of(1) }, {}, false);
    // The settings folder is a path where a plain file stands, so nothing can be created beneath
    // it and the save has to fail.
    core->settings_folder = folder + "/a-file";
    std::ofstream(folder + "/a-file") << "not a folder";
    // The failure is printed while the change is handled, so the capture has to begin before it.
    testing::internal::CaptureStderr();
    ASSERT_EQ(change({ 30 }), true);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("brimtal: the settings could not be saved in " + folder + "/a-file: "), std::string::npos)
        << errors;
    // The new volume stays in use although it was not stored, and the request still counts as
    // handled.
    EXPECT_EQ(core->settings.volume, 30);
    EXPECT_EQ(page().notice, "The settings could not be saved");
}

TEST_F(SettingsRequests, TheOtherWindowIsSentTheSettingsWhenNextSelected)
{
    make_core({ tab_of(1) }, { { .tabs = { tab_of(2) }, .number = 2 } }, false);
    ASSERT_EQ(ask(SettingChange { SettingChange::Sound { false } }), true);
    EXPECT_EQ(page().sound, false);
    // Window 1 got its page at once; only the number of the other window is noted, to be served
    // later.
    EXPECT_EQ(core->pending_windows, (std::set<std::uint32_t> { 2 }));

    // Selecting the window settles the debt: it gets the settings along with its own update and
    // remote messages, and its number leaves the set.
    ASSERT_EQ(tc::on_interface(*core, ToCore { ToCore::SelectWindow { 2 } }), true);
    auto messages = interface_messages();
    EXPECT_EQ(all_of<ToInterface::Settings>(messages).size(), 1u);
    EXPECT_EQ(all_of<ToInterface::Update>(messages).size(), 1u);
    EXPECT_EQ(all_of<ToInterface::Remote>(messages).size(), 1u);
    EXPECT_TRUE(core->pending_windows.empty());

    // Selected again: nothing more.
    ASSERT_EQ(tc::on_interface(*core, ToCore { ToCore::SelectWindow { 1 } }), true);
    ASSERT_EQ(tc::on_interface(*core, ToCore { ToCore::SelectWindow { 2 } }), true);
    messages = interface_messages();
    EXPECT_TRUE(all_of<ToInterface::Settings>(messages).empty());

    // A refused change marks no window.
    ASSERT_EQ(change({ 101 }), true);
    EXPECT_TRUE(core->pending_windows.empty());
}

TEST_F(SettingsRequests, NoticesTheRemoteAndThePageCarryTheChange)
{
    make_core({ tab_of(1) }, {}, false);
    ASSERT_EQ(ask(SettingChange { SettingChange::AllowLocal { "192.168.1.10" } }), true);
    // Read as a whole, because the notice travels in the strip while the new list of addresses
    // travels in the page.
    auto messages = interface_messages();
    const auto strips = all_of<ToInterface::Strip>(messages);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0]->notice, "192.168.1.10 on the local network allowed for channels opened from now");
    const auto pages = all_of<ToInterface::Settings>(messages);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->local_addresses, std::vector<std::string> { "192.168.1.10" });

    ASSERT_EQ(ask(SettingChange { SettingChange::Proxy { { protocol::interface::Proxy::Kind::Socks5, "::1", 1080 } } }),
        true);
    EXPECT_EQ(page().proxy, (protocol::interface::Proxy { protocol::interface::Proxy::Kind::Socks5, "::1", 1080 }));

    ASSERT_EQ(ask(SettingChange { SettingChange::Remote { 2, 40, 50 } }), true);
    // Refilling this variable invalidates the pointers in strips and pages above, which are not
    // used after this point.
    messages = interface_messages();
    const auto remotes = all_of<ToInterface::Remote>(messages);
    ASSERT_EQ(remotes.size(), 1u);
    EXPECT_EQ(*remotes[0], (ToInterface::Remote { .x = 40, .y = 50, .mode = interface_types::remote::Mode::Floating }));
    EXPECT_EQ(all_of<ToInterface::Settings>(messages).size(), 1u);

    ASSERT_EQ(ask(SettingChange { SettingChange::Cookies { interface_types::settings::CookieMode::Block } }), true);
    // The cookie store holds a mode of its own, so it must follow the setting as well as the page.
    EXPECT_EQ(core->cookies.mode, brimtal::cookies::Mode::Block);
    EXPECT_EQ(page().cookie_mode, interface_types::settings::CookieMode::Block);
}

TEST_F(SettingsRequests, TheSoundHelperHearsTheSoundSwitchAndVolume)
{
    make_core({ tab_of(1) }, {}, false);
    // The test keeps its own hold on the queue, so it can read what was meant for the helper
    // without starting a process.
    auto sound_queue = std::make_shared<brimtal::outbox::Shared>();
    core->sound = tc::ProcessHelper { .child = {}, .outbox = std::make_unique<brimtal::outbox::Outbox>(sound_queue) };
    // The volume is 100 by default, so the switch alone is heard as off at 100. Volume 30 then
    // gives off at 30, and the refused 101 repeats that state unchanged.
    ASSERT_EQ(ask(SettingChange { SettingChange::Sound { false } }), true);
    ASSERT_EQ(change({ 30 }), true);
    ASSERT_EQ(change({ 101 }), true);
    (void)core->sound->outbox->hand_over();
    std::vector<std::uint8_t> bytes;
    {
        // The buffers are joined in queue order into one run of bytes for the reader, and the lock
        // is held only for this copying.
        auto state = sound_queue->lock();
        for (auto& buffer : state->queue)
            bytes.insert(bytes.end(), buffer.begin(), buffer.end());
    }
    protocol::io::MemorySource source(bytes);
    std::vector<protocol::sound::Sound> heard;
    // A failed read ends the loop and an empty result means the bytes are used up. Either way, a
    // message lost on the way shows in the comparison below; those of other kinds are skipped.
    while (auto message = protocol::sound::read_to_sound(source)) {
        if (!*message) break;
        if (const auto* sound = std::get_if<protocol::sound::Sound>(&**message)) heard.push_back(*sound);
    }
    // Every change sends the page, and with it the sound state, refused ones too.
    EXPECT_EQ(heard,
        (std::vector<protocol::sound::Sound> { { false, 100 }, { false, 30 }, { false, 30 } }));
    // Nothing stops this stand-in: it has no process.
    core->sound.reset();
}

} // namespace

} // namespace settings_requests_test
