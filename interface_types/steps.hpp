// The back or forward list of a tab, as the core sends it and the list under
// the back and forward buttons shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace interface_types::steps {

// One entry: how many steps it lies away (the number going there sends back).
struct StepRow {
    std::uint8_t steps = 1; // 1 to 49
    std::uint16_t page = 0; // 0: no page
    std::string title;
    std::string address;

    friend bool operator==(const StepRow&, const StepRow&) = default;
};

// The entries of one direction, nearest first: the nearer ones, then the
// further ones (shown below a rule), present only after a full near list.
struct StepList {
    bool forward = false;
    std::vector<StepRow> near; // at most 12
    std::vector<StepRow> far;  // at most 5

    friend bool operator==(const StepList&, const StepList&) = default;
};

} // namespace interface_types::steps
