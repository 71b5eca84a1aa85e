#include "core/trusted_core/core.hpp"

namespace brimtal::trusted_core {

Done Core::send_to_interface(const ToInterface&) { return {}; }
Done Core::send_to_window(const ToInterface&) { return {}; }
void Core::deliver_sound(std::span<SoundOutput>) { }
Done send_window_state(Core&) { return {}; }
std::vector<std::uint32_t> decoders_not_reading(Core&) { return {}; }
Done flush_outboxes(Core&) { return {}; }
std::optional<std::string> run_loop(Core&, EventReceiver&) { return {}; }
void finish(Core) { }
void start_sound(Core&) { }
Done on_sound(Core&, std::span<const std::uint32_t>) { return {}; }

} // namespace brimtal::trusted_core
