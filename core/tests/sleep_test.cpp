/*
 * Feeds Sleep channel numbers, made-up times and decoder messages, and checks when a channel
 * counts as awake and what is kept of its stream. seen, set_pushing and set_sounding bear on
 * awake; keep stores messages that kept later hands out in order. The two sides meet at the size
 * limit: an overflowed stream keeps its channel awake until forget.
 */
#include "core/sleep.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace brimtal::sleep {
namespace sleep_test {
namespace {

namespace to = protocol::decoder::to;
using namespace std::chrono_literals;

const Clock::time_point START {};

to::Data chunk(std::size_t bytes, std::uint8_t fill = 0)
{
    return { std::vector<std::uint8_t>(bytes, fill) };
}

TEST(Sleep, AwakeRulesInOrder)
{
    Sleep sleep;
    EXPECT_FALSE(sleep.awake(1, std::nullopt, START)) << "never seen, nothing holds";
    EXPECT_TRUE(sleep.awake(1, 1, START)) << "the active tab's channel";

    sleep.seen(1, START);
    // A seen time holds for less than 900 seconds: 899.9 is inside, exactly 900 is not.
    EXPECT_TRUE(sleep.awake(1, std::nullopt, START + 899'900ms));
    EXPECT_FALSE(sleep.awake(1, std::nullopt, START + 900s));
    EXPECT_TRUE(sleep.awake(1, std::nullopt, START - 5s)) << "a seen time in the future";

    sleep.set_pushing(1, true);
    // An hour is past the seen time and the active channel is 2, so pushing is the only thing left
    // to hold channel 1.
    EXPECT_TRUE(sleep.awake(1, 2, START + 1h));
    sleep.set_pushing(1, false);
    EXPECT_FALSE(sleep.awake(1, 2, START + 1h));

    const std::uint32_t sounding[] = { 1, 3 };
    sleep.set_sounding(sounding);
    EXPECT_TRUE(sleep.awake(1, 2, START + 1h));
    EXPECT_TRUE(sleep.awake(3, 2, START + 1h));
    // A call replaces the whole set, so an empty one clears both channels.
    sleep.set_sounding({});
    EXPECT_TRUE(sleep.sounding().empty());
    EXPECT_FALSE(sleep.awake(3, 2, START + 1h));
}

TEST(Sleep, KeepsUpToEightMebibytes)
{
    Sleep sleep;
    EXPECT_TRUE(sleep.has_everything(1)) << "no kept stream";
    sleep.keep(1, chunk(4 * 1024 * 1024));
    sleep.keep(1, chunk(4 * 1024 * 1024));
    // Twice 4194304 bytes is exactly the limit, which still fits.
    EXPECT_EQ(sleep.stream(1)->kept_bytes, 8'388'608u);
    sleep.keep(1, to::End {});
    EXPECT_EQ(sleep.stream(1)->messages.size(), 3u) << "an end at the limit is kept";
    EXPECT_TRUE(sleep.has_everything(1));

    // One byte over drops the whole stream, not just this chunk. The entry itself stays and marks
    // the loss until forget.
    sleep.keep(1, chunk(1));
    EXPECT_TRUE(sleep.stream(1)->messages.empty());
    EXPECT_FALSE(sleep.has_everything(1));
    EXPECT_TRUE(sleep.kept(1).empty());
    EXPECT_TRUE(sleep.awake(1, std::nullopt, START)) << "overflowed";
    sleep.keep(1, chunk(1));
    sleep.keep(1, to::End {});
    EXPECT_TRUE(sleep.stream(1)->messages.empty()) << "nothing more is kept";

    sleep.forget(1);
    EXPECT_TRUE(sleep.has_everything(1));
    EXPECT_FALSE(sleep.awake(1, std::nullopt, START));
}

TEST(Sleep, KeepsOnlyStreamMessages)
{
    Sleep sleep;
    sleep.keep(1, to::View {});
    sleep.keep(1, to::Pages { { 0x100 } });
    sleep.keep(1, to::SoundPage { 0x100 });
    sleep.keep(1, to::Quit {});
    EXPECT_EQ(sleep.stream(1), nullptr);
    // Whole counts with the size of its file, so 42 and 10 make 52.
    sleep.keep(1, to::Whole { .packets = true, .file = std::vector<std::uint8_t>(42, 1) });
    sleep.keep(1, chunk(10));
    EXPECT_EQ(sleep.stream(1)->kept_bytes, 52u);
    const auto kept = sleep.kept(1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<to::Whole>(kept[0]));
    EXPECT_TRUE(sleep.kept(1).empty()) << "handed out once";
}

TEST(Sleep, MovesChunksInAndOut)
{
    Sleep sleep;
    auto data = chunk(65'535, 3);
    // Moving a vector hands over its buffer, so the same address at the end shows that neither
    // keep nor kept copied the bytes.
    const auto* bytes = data.bytes.data();
    sleep.keep(1, std::move(data));
    const auto kept = sleep.kept(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(std::get<to::Data>(kept[0]).bytes.data(), bytes);
}

TEST(Sleep, KeepsARecordingByteForByte)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    const std::filesystem::path path = BRIMTAL_TESTDATA_DIR "/ts/tsduck-test108-rai-it.ts";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file { std::istreambuf_iterator<char>(in), {} };
    ASSERT_EQ(file.size(), 3'760'000u);

    Sleep sleep;
    const auto keep_file = [&] {
        for (std::size_t at = 0; at < file.size(); at += 65'535) {
            const auto end = std::min(file.size(), at + 65'535);
            sleep.keep(7,
                to::Data { { file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(end) } });
        }
        sleep.keep(7, to::End {});
    };
    keep_file();
    const auto kept = sleep.kept(7);
    std::vector<std::uint8_t> back;
    // Leaves out the last message, the End. Written as i + 1 so that an empty list does not wrap
    // the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const auto& bytes = std::get<to::Data>(kept[i]).bytes;
        back.insert(back.end(), bytes.begin(), bytes.end());
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(std::holds_alternative<to::End>(kept.back()));
    EXPECT_EQ(back, file);
    EXPECT_TRUE(sleep.has_everything(7));

    // kept emptied the stream above, so counting starts again: two files make 7520000 bytes, under
    // the limit of 8388608, and a third would make 11280000.
    keep_file();
    keep_file();
    EXPECT_EQ(sleep.stream(7)->kept_bytes, 7'520'000u) << "twice still fits";
    EXPECT_TRUE(sleep.has_everything(7));
    keep_file();
    EXPECT_FALSE(sleep.has_everything(7)) << "a third time overflows";
}

} // namespace

} // namespace sleep_test
} // namespace brimtal::sleep
