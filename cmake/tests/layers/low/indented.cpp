// Reaches up from an indented directive.
// clang-format off
#if defined(ONE_WAY)
    #include "high/high.hpp"
#endif
