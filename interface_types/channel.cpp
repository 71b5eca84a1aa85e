/*
 * Builds an empty channel and counts its listed pages, by bank or in total; a slot is listed when
 * it has a title.
 */
#include "interface_types/channel.hpp"

namespace interface_types::channel {

static_assert(page_index(0x100) == 0);
// The digits are read as decimal: (8 - 1) * 100 + 99 = 799.
static_assert(page_index(0x899) == 799);
static_assert(!page_index(0x1A0));
static_assert(page_number(799) == 0x899);

Channel Channel::empty()
{
    Channel channel;
    channel.slots.resize(PAGE_COUNT);
    return channel;
}

std::size_t Channel::bank_count(std::size_t bank) const
{
    constexpr std::size_t BANK = 100;
    // Bank 7 needs 800 slots; a shorter vector gives 0 instead of a read past its end.
    if (bank >= MAGAZINE_COUNT || (bank + 1) * BANK > slots.size()) return 0;
    std::size_t count = 0;
    for (std::size_t slot = bank * BANK; slot < (bank + 1) * BANK; ++slot)
        if (slots[slot].title) ++count;
    return count;
}

Channel::Counts Channel::counts() const
{
    Counts counts;
    for (const PageSlot& slot : slots) {
        if (!slot.title) continue;
        ++counts.listed;
        if (slot.status == 2) ++counts.received;
    }
    return counts;
}

} // namespace interface_types::channel
