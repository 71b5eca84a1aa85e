// The sound helper run as a process for the tests, speaking the core's side
// of its wire.
#pragma once

#include "brimtal_base/testing/child_process.hpp"
#include "protocol/io.hpp"
#include "protocol/sound.hpp"

namespace sound::testing {

class Child : public brimtal_base::testing::ChildProcess {
public:
    // Starts brimtal-sound with exactly this environment.
    explicit Child(const std::vector<std::string>& environment)
        : ChildProcess(BRIMTAL_SOUND_EXE, environment, "the sound helper")
    {
    }

    void send(const protocol::sound::ToSound& message)
    {
        protocol::io::MemorySink sink;
        ASSERT_TRUE(protocol::sound::write_to_sound(sink, message));
        write_bytes(sink.bytes);
    }

    void send_audio(std::uint32_t source, protocol::audio::Audio command)
    {
        send(protocol::sound::Audio { source, std::move(command) });
    }
};

} // namespace sound::testing
