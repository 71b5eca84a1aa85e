/*
 * Defines the members that output.hpp only declares. Both noexcept conditions must match their
 * declarations there, or this does not compile.
 */
#include "interface_core/browser/output.hpp"

namespace interface_core::browser::output {

Output::Output(const Output&) = default;
Output::Output(Output&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>)
    = default;
Output& Output::operator=(const Output&) = default;
Output& Output::operator=(Output&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>)
    = default;
Output::~Output() = default;
bool operator==(const Output&, const Output&) = default;

} // namespace interface_core::browser::output
