#pragma once
// Whether this test program was built with AddressSanitizer or
// UndefinedBehaviorSanitizer, as the programs it runs then are.

namespace brimtal_base::testing {

inline constexpr bool SANITIZED =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    true;
#else
    false;
#endif

} // namespace brimtal_base::testing
