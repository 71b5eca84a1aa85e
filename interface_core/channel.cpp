/*
 * Pins the page index at compile time (0x899 is slot 799, 0x1A0 has none) and sizes new channels.
 */
#include "interface_core/channel.hpp"

namespace interface_core::channel {

static_assert(page_index(0x100) == 0);
static_assert(page_index(0x899) == 799);
static_assert(!page_index(0x1A0));
static_assert(page_number(799) == 0x899);

Channel Channel::empty()
{
    Channel channel;
    channel.slots.resize(PAGE_COUNT);
    return channel;
}

} // namespace interface_core::channel
