#pragma once
// Whether this test program was built with AddressSanitizer or
// UndefinedBehaviorSanitizer: their run-time reads /proc, which no confined
// role may, so tests of confined processes skip under them.

namespace brimtal_base::testing {

inline constexpr bool SANITIZED =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    true;
#else
    false;
#endif

} // namespace brimtal_base::testing
