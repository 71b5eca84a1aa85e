/*
 * Decodes a packet's data-line fragment and accepts it only when it holds one whole frame of an
 * input kind.
 */
#include "brimtal_input/carriage.hpp"

#include "brimtal_audio/idl/fragment.hpp"

namespace brimtal_input::carriage {

bool is_input_packet(std::span<const std::uint8_t, 42> packet)
{
    const auto fragment = brimtal_audio::idl::fragment(packet);
    // An error and an empty result both mean no input packet.
    if (!fragment || !*fragment) return false;
    const auto& f = **fragment;
    // The frame's second byte is its kind.
    return f.first && f.last && (f.data[1] == CURSOR_RECORD_KIND || f.data[1] == CONTROL_RECORD_KIND);
}

} // namespace brimtal_input::carriage
