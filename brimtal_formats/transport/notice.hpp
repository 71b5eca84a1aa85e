// Notices of the transport-stream reader: each names the PID of the packet
// it concerns and carries that packet's input offset.
#pragma once

#include "brimtal_formats/item.hpp"
#include "brimtal_formats/transport/continuity.hpp"

#include <cstdint>

namespace brimtal_formats::transport {

[[nodiscard]] inline item::Item pid_notice(item::NoticeCode code, std::uint16_t pid, std::uint64_t offset)
{
    return item::Item { item::Notice { .line = std::nullopt, .code = code, .data = { pid, 0, 0 }, .count = 0,
                                       .offset = offset } };
}

// ContinuityJump: the counter expected after `previous`, the one found, the PID.
[[nodiscard]] inline item::Item continuity_notice(std::uint8_t previous, std::uint8_t found, std::uint16_t pid,
                                                  std::uint64_t offset)
{
    return item::Item { item::Notice { .line = std::nullopt,
                                       .code = item::NoticeCode::ContinuityJump,
                                       .data = { continuity::next(previous), found, pid },
                                       .count = 0,
                                       .offset = offset } };
}

} // namespace brimtal_formats::transport
