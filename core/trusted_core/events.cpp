/*
 * Defines CoreEvent's moves and destructor where the CoreEvent boxed inside event::Budgeted is a
 * complete type.
 */
#include "core/trusted_core/events.hpp"

namespace brimtal::trusted_core {

CoreEvent::CoreEvent(CoreEvent&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>)
    = default;
CoreEvent& CoreEvent::operator=(CoreEvent&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>)
    = default;
CoreEvent::~CoreEvent() = default;

} // namespace brimtal::trusted_core
