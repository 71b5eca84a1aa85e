// What the history and the bookmarks share between the browser window and
// the core: the time ranges a clearing covers.
#pragma once

#include <cstdint>

namespace interface_types::library {

// A time range of history or cookies to clear, newest first.
enum class ClearRange : std::uint8_t {
    Last15Minutes = 0, // 900 seconds
    LastHour = 1,      // 3,600
    Last24Hours = 2,   // 86,400
    Last7Days = 3,     // 604,800
    Last28Days = 4,    // 2,419,200: the last four weeks
    AllTime = 5,
};

} // namespace interface_types::library
