/*
 * Holds the settings text format to its rules. Single texts go through Settings::read, which gives
 * back settings together with a record of dropped lines, and the tests look at both. Random
 * settings go out through text() and back through read, so writer and reader have to agree. The
 * last test takes settings through save and load in a temporary folder.
 */
#include "core/settings/settings.hpp"
#include "update/testing/temp_folder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace settings_test {

namespace {

using namespace brimtal::settings;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

// Compared byte for byte with text(), so line order and the last line feed count too.
constexpr std::string_view DEFAULT_TEXT
    = "brimtal-settings 1\nhome brimtal:home\nsound on\nvolume 100\nbar off\n"
      "restore on\nremote hidden\nupdates on\ncookies keep\n";

std::string with(std::string_view line)
{
    return fmt::format("brimtal-settings 1\n{}\n", line);
}

// Tells only that nothing was dropped, not what value was read, so values are checked apart from
// the table.
bool taken(std::string_view line)
{
    return Settings::read(with(line)).dropped.count() == 0;
}

TEST(SettingsFile, DefaultsAndVersionLine)
{
    EXPECT_EQ(Settings {}.text(), DEFAULT_TEXT);
    // A wrong first line drops the whole text with a single message. In the third text sound off
    // is not applied, as the settings still have to equal the defaults.
    for (std::string_view text : { "", "\n", "brimtal-settings 2\nsound off\n", "Brimtal-settings 1\n" }) {
        const auto read = Settings::read(text);
        EXPECT_EQ(read.settings, Settings {});
        EXPECT_EQ(read.dropped.lines(),
            std::vector<std::string> { "the settings file has no version line; defaults used" })
            << text;
    }
    EXPECT_EQ(Settings::read("brimtal-settings 1").dropped.count(), 0U);
    // The carriage return has to go before the value is matched, or off would not be recognised.
    EXPECT_EQ(Settings::read("brimtal-settings 1\r\nsound off\r\n").settings.sound, false);
    // One byte more than 3 * 1024 * 1024. The text has no version line either, so the expected
    // message shows that the length is judged first.
    const auto too_long = Settings::read(std::string(3'145'729, '\n'));
    EXPECT_EQ(too_long.dropped.lines(),
        std::vector<std::string> { "the settings file is longer than 3145728 bytes; defaults used" });
}

TEST(SettingsFile, KeywordRules)
{
    struct Case {
        std::string_view line;
        bool taken;
    };
    for (const Case& c : {
             // A number may have one plus sign and leading zeros, so +7 and 007 pass, while one
             // too big for an integer is dropped, not wrapped into range.
             Case { "volume 100", true },
             Case { "volume +7", true },
             Case { "volume 0", true },
             Case { "volume 007", true },
             Case { "volume 101", false },
             Case { "volume -1", false },
             Case { "volume +", false },
             Case { "volume", false },
             Case { "volume ", false },
             Case { "volume 1 ", false },
             Case { "volume ++1", false },
             Case { "volume 99999999999999999999999", false },
             Case { "sound on", true },
             Case { "sound off", true },
             Case { "SOUND on", false },
             Case { "sound On", false },
             Case { "sound on ", false },
             Case { "bar on", true },
             Case { "restore off", true },
             Case { "updates off", true },
             Case { "cookies close", true },
             Case { "cookies block", true },
             Case { "cookies Keep", false },
             Case { "remote floating 16384 0", true },
             Case { "remote floating 16385 0", false },
             Case { "remote floating 1", false },
             Case { "remote floating 1 2 ", false },
             Case { "remote hidden 1", false },
             Case { "remote docked ", false },
             Case { "remote docked", true },
             Case { "remote hidden", true },
             Case { "remote floating +1 +2", true },
             Case { "proxy socks5 ::1 1080", true },
             Case { "proxy http proxy.example 3128", true },
             Case { "proxy ftp proxy.example 21", false },
             Case { "proxy http proxy.example 3128 x", false },
             Case { "proxy http proxy.example 65536", false },
             Case { "proxy http  proxy.example 1", false },
             Case { "allow-local 192.168.1.10", true },
             Case { "allow-local 8.8.8.8", false },
             Case { "allow-local fe80::1", true },
             Case { "allow-local ::1", true },
             Case { "allow-local x", false },
             Case { "cookie-block https://h.example/tv/", true },
             Case { "cookie-block https://H.example/tv/", false },
             Case { "cookie-block https://h.example/tv/page", false },
             Case { "cookie-block ws://h.example/", false },
             Case { "home brimtal:home", true },
             Case { "unknown 1", false },
         })
        EXPECT_EQ(taken(c.line), c.taken) << c.line;

    const auto proxy = Settings::read(with("proxy socks5 ::1 1080")).settings.proxy;
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->kind, proxy::Kind::Socks5);
    EXPECT_EQ(proxy->port, 1080);
    // The settings line has the IPv6 address bare; the URL needs brackets to keep its colons apart
    // from the port's.
    EXPECT_EQ(proxy->url(), "socks5://[::1]:1080");
    EXPECT_EQ(proxy::Proxy::from_parts("http", "p.example", 3128)->url(), "http://p.example:3128");
    EXPECT_EQ(Settings::read(with("remote floating 16384 0")).settings.remote.place,
        (RemotePlace { RemotePlace::Floating { 16384, 0 } }).place);
    EXPECT_EQ(Settings::read(with("volume +7")).settings.volume, 7);
    // A home page never keeps a page fragment.
    EXPECT_EQ(Settings::read(with("home https://x.org/a#100")).settings.home, "https://x.org/a");
    EXPECT_EQ(checked_address("brimtal:home"), "brimtal:home");
    EXPECT_FALSE(checked_address("no address"));
}

TEST(SettingsFile, ListsAndLimits)
{
    std::string text = "brimtal-settings 1\n";
    for (int i = 1; i <= 17; ++i)
        text += fmt::format("allow-local 10.0.0.{}\n", i);
    text += "allow-local 10.0.0.1\n";
    auto read = Settings::read(text);
    EXPECT_EQ(read.settings.allow_local.size(), 16U);
    EXPECT_EQ(read.dropped.lines(),
        (std::vector<std::string> {
            "line 18 of the settings file dropped", "line 19 of the settings file dropped" }));

    read = Settings::read(with("cookie-block http://a.example/") + "cookie-block http://a.example/\n");
    EXPECT_EQ(read.settings.cookie_block, std::vector<std::string> { "http://a.example/" });
    EXPECT_EQ(read.dropped.lines(), std::vector<std::string> { "line 3 of the settings file dropped" });

    // 2061 bytes are read, 2062 dropped.
    const std::string home_2061 = "home " + std::string("brimtal:home");
    // The keyword and its space take 7 bytes, so 2054 zeros make a line of 2061. The value is 0 in
    // both lines, which leaves length as the only difference.
    const std::string pad(2061 - 7, '0');
    EXPECT_TRUE(taken("volume " + pad));
    EXPECT_FALSE(taken("volume 0" + pad));

    std::string bad = "brimtal-settings 1\n";
    for (int i = 0; i < 100; ++i)
        bad += "nonsense\n";
    read = Settings::read(bad);
    // The bad lines are 2 to 101: the first 64 are named and one closing line sums up the other
    // 36. Asserted because index 64 is read below.
    ASSERT_EQ(read.dropped.lines().size(), 65U);
    EXPECT_EQ(read.dropped.lines()[0], "line 2 of the settings file dropped");
    EXPECT_EQ(read.dropped.lines()[64], "and 36 more lines dropped");
    // Later lines win; empty lines are passed over but counted.
    read = Settings::read("brimtal-settings 1\nvolume 5\n\nvolume 6\nbad\n");
    EXPECT_EQ(read.settings.volume, 6);
    EXPECT_EQ(read.dropped.lines(), std::vector<std::string> { "line 5 of the settings file dropped" });
}

TEST(SettingsFile, RandomSettingsReadBackEqual)
{
    const auto seed = std::random_device {}();
    // Printed so that a failing run can be repeated by seeding with the same number.
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so a bound is one more than the largest value wanted: pick(101) covers
    // volumes 0 to 100. n must not be 0.
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    const int iterations = env ? std::atoi(env) : 300;
    for (int i = 0; i < iterations; ++i) {
        Settings s;
        s.sound = pick(2);
        s.bar = pick(2);
        s.restore = pick(2);
        s.updates = pick(2);
        s.volume = static_cast<std::uint8_t>(pick(101));
        s.cookies = static_cast<brimtal::cookies::Mode>(pick(3));
        switch (pick(3)) {
        case 0:
            s.remote.place = RemotePlace::Hidden {};
            break;
        case 1:
            s.remote.place = RemotePlace::Docked {};
            break;
        default:
            s.remote.place = RemotePlace::Floating { static_cast<std::uint16_t>(pick(16385)),
                static_cast<std::uint16_t>(pick(16385)) };
        }
        if (pick(2)) s.home = fmt::format("http://h{}.example/tv/", pick(1000));
        if (pick(2))
            s.proxy = proxy::Proxy::from_parts(pick(2) ? "http" : "socks5", pick(2) ? "::1" : "p.example",
                static_cast<std::uint16_t>(1 + pick(65535)));
        // n is drawn once and is at most 16, the reader's limit. The loop runs until the list has
        // n entries, not n times, because repeats are skipped; the reader would drop them and fail
        // the test.
        for (std::uint32_t n = pick(17); s.allow_local.size() < n;) {
            IpAddress address = pick(2)
                ? IpAddress { Ipv4Address { { 192, 168, static_cast<std::uint8_t>(pick(256)),
                    static_cast<std::uint8_t>(pick(256)) } } }
                : IpAddress { Ipv6Address { { 0xfe80, 0, 0, 0, 0, static_cast<std::uint16_t>(pick(3)), 0,
                    static_cast<std::uint16_t>(pick(65536)) } } };
            if (std::ranges::find(s.allow_local, address) == s.allow_local.end())
                s.allow_local.push_back(address);
        }
        for (std::uint32_t n = pick(5); s.cookie_block.size() < n;) {
            std::string key
                = fmt::format("https://b{}.example:{}/{}", pick(100), 1 + pick(9), pick(2) ? "x/" : "");
            if (std::ranges::find(s.cookie_block, key) == s.cookie_block.end()) s.cookie_block.push_back(key);
        }
        const auto read = Settings::read(s.text());
        ASSERT_EQ(read.dropped.count(), 0U) << s.text();
        ASSERT_EQ(read.settings, s) << s.text();
    }
}

TEST(SettingsFile, SaveAndLoad)
{
    TempFolder folder;
    // Neither folder exists yet, so load has to answer a missing place with the defaults, not a
    // failure, and save has to create both levels.
    const auto place = folder / "config" / "brimtal";
    auto missing = Settings::load(place);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->settings, Settings {});
    EXPECT_EQ(missing->dropped.count(), 0U);

    Settings s;
    s.volume = 42;
    s.cookie_block = { "https://h.example/" };
    ASSERT_TRUE(s.save(place));
    struct stat status { };
    ASSERT_EQ(::stat((place / "settings.txt").c_str(), &status), 0);
    // st_mode also holds the file type, so the mask leaves just the permissions: read and write
    // for the owner.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(place.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    auto loaded = Settings::load(place);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings, s);

    // A failed write leaves the previous file.
    std::filesystem::create_directories(place / "settings.txt.new" / "x");
    Settings other;
    // settings.txt.new is now a folder with something in it, which a plain remove or a file's
    // rename cannot replace, so save has to report failure.
    EXPECT_FALSE(other.save(place));
    EXPECT_EQ(read_file(place / "settings.txt"), s.text());

    write_file(place / "settings.txt", std::string(3'145'729, 'x'));
    loaded = Settings::load(place);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings, Settings {});
    EXPECT_EQ(loaded->dropped.lines(),
        std::vector<std::string> { "the settings file is longer than 3145728 bytes; defaults used" });
}

} // namespace

} // namespace settings_test
