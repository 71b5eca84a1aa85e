// The core's Star message in the model's terms: the pop-up's offer to
// bookmark the whole channel and the depth of each folder come along.
#include "interface/convert.hpp"

#include <gtest/gtest.h>

namespace brimtal_interface::convert {
namespace convert_star_test {
namespace {

TEST(ConvertStar, KeepsTheWholeChannelOfferAndFolderDepths)
{
    wire::ToInterface::Star message;
    message.shown = true;
    message.name = "Teefax 100";
    message.folder = 7;
    message.folders = { { 1, 0, "Bookmarks" }, { 7, 2, "News" } };
    message.page = true;
    const browser::StarMessage star = convert::star(std::move(message));
    EXPECT_TRUE(star.open);
    EXPECT_TRUE(star.whole_channel);
    EXPECT_EQ(star.folder, 7U);
    ASSERT_EQ(star.folders.size(), 2U);
    EXPECT_EQ(star.folders[1], (browser::StarFolder { 7, "News", 2 }));

    wire::ToInterface::Star plain;
    EXPECT_FALSE(convert::star(std::move(plain)).whole_channel);
}

} // namespace

} // namespace convert_star_test
} // namespace brimtal_interface::convert
