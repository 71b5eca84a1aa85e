/*
 * Takes u32 ids until the payload is used up, as no count precedes them; the limit is tested
 * before each read, so a 65th id is refused unread.
 */
#include "protocol/interface/channel_ids.hpp"

#include "brimtal_base/try.hpp"
#include "protocol/sound.hpp"

namespace protocol::interface {

std::expected<std::vector<std::uint32_t>, error::ProtocolError> read_channel_ids(wire::Cursor& cursor)
{
    std::vector<std::uint32_t> ids;
    while (cursor.remaining() > 0) {
        if (ids.size() == sound::MAX_ACTIVE_SOURCES)
            return std::unexpected(error::ProtocolError::invalid("too many channels"));
        ids.push_back(TRY(cursor.u32()));
    }
    return ids;
}

} // namespace protocol::interface
