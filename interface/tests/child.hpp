// brimtal-interface run as a process for the tests, speaking the core's
// side of its wire.
#pragma once

#include "brimtal_base/testing/child_process.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/io.hpp"

#include <optional>

namespace brimtal_interface::testing {

// The environment with the sanitizer builds' list of the system libraries'
// leaks (read only by those builds).
inline std::vector<std::string> with_suppressions(std::vector<std::string> environment)
{
    environment.emplace_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" BRIMTAL_SOURCE_DIR
                             "/interface/tests/lsan_suppressions.txt");
    return environment;
}

class Child : public brimtal_base::testing::ChildProcess {
public:
    // Starts brimtal-interface with exactly this environment.
    explicit Child(const std::vector<std::string>& environment)
        : ChildProcess(BRIMTAL_INTERFACE_EXE, with_suppressions(environment), "the interface")
    {
    }

    void send(const protocol::interface::to_interface::ToInterface& message)
    {
        protocol::io::MemorySink sink;
        const auto written = protocol::interface::to_interface::write_to_interface(sink, message);
        ASSERT_TRUE(written) << written.error().display();
        write_bytes(sink.bytes);
    }

    // The next message to the core, or none when none came before the deadline.
    std::optional<protocol::interface::to_core::ToCore> next_message(
        std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto bytes = read_frame(deadline);
        protocol::io::MemorySource source(bytes);
        auto read = protocol::interface::to_core::read_from_interface(source);
        if (!read || !*read) return std::nullopt;
        return std::move(**read);
    }
};

} // namespace brimtal_interface::testing
