/*
 * Checks two small contracts of the item header: a Sink can be made from a function object or a
 * lambda and passes items on to it, and certain notice codes and limits keep their numbers and
 * names.
 */
#include "brimtal_formats/item.hpp"

#include <gtest/gtest.h>

namespace item_test {

namespace {

using namespace brimtal_formats::item;

struct Counter {
    int packets = 0;
    int others = 0;
    void operator()(const Item& item)
    {
        if (std::holds_alternative<Item::Packet>(item.value))
            ++packets;
        else
            ++others;
    }
};

void deliver_three(Sink sink)
{
    sink(Item { Item::Packet {} });
    sink(Item { byte_notice(NoticeCode::SkippedBytes, 1, 0) });
    sink(Item { Item::Packet {} });
}

TEST(ItemSink, CallsTheCallableItWasMadeFrom)
{
    Counter counter;
    // The counter goes in as an lvalue and is read afterwards, so the sink must refer to it; a
    // sink holding a copy would leave both counts at 0.
    deliver_three(counter);
    EXPECT_EQ(counter.packets, 2);
    EXPECT_EQ(counter.others, 1);

    int seen = 0;
    deliver_three([&seen](const Item&) { ++seen; });
    EXPECT_EQ(seen, 3);
}

TEST(ItemNotice, CodesKeepTheirNumbersAndNames)
{
    EXPECT_EQ(static_cast<int>(NoticeCode::NoTeletextService), 9);
    EXPECT_EQ(static_cast<int>(NoticeCode::PageIssue), 23);
    EXPECT_EQ(static_cast<int>(NoticeCode::FormatNotBuilt), 29);
    EXPECT_EQ(static_cast<int>(Limit::TextBytes), 5);
    EXPECT_EQ(notice_name(NoticeCode::TrailingBytes), "trailing bytes");
    EXPECT_EQ(notice_name(NoticeCode::FormatNotBuilt), "format not built");
}

} // namespace

} // namespace item_test
