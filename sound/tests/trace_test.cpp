// The debug forms of the trace lines.
#include "sound/trace.hpp"

#include <gtest/gtest.h>

namespace trace_test {

namespace {

namespace wire = protocol::audio;
using sound::trace::debug_form;
using sound::trace::is_traced;

TEST(Trace, DebugForms)
{
    const wire::Sound sound { 3, 7 };
    // A command and the exact text it must give, to the last space and brace.
    struct Case {
        wire::Audio command;
        const char* text;
    };
    // The two Start cases cover both ends of the flags: 0 gives looped and after_current as false,
    // and 3, with both low bits set, gives both as true. The two Mute cases do the same for its
    // one flag.
    const Case cases[] = {
        { wire::Define { sound, 16'000, 32'000 },
            "Define { sound: Sound { handle: 3, generation: 7 }, rate_hz: 16000, samples: 32000 }" },
        { wire::Forget { sound }, "Forget(Sound { handle: 3, generation: 7 })" },
        { wire::Start {
              .channel = 0, .sound = sound, .gain = 100, .fade_ms = 5, .duck_percent = 100, .flags = 0 },
            "Start { channel: 0, sound: Sound { handle: 3, generation: 7 }, gain: 100, fade_ms: 5, looped: "
            "false, "
            "duck_percent: 100, after_current: false }" },
        { wire::Start {
              .channel = 2, .sound = sound, .gain = 40, .fade_ms = 50, .duck_percent = 25, .flags = 3 },
            "Start { channel: 2, sound: Sound { handle: 3, generation: 7 }, gain: 40, fade_ms: 50, looped: "
            "true, "
            "duck_percent: 25, after_current: true }" },
        { wire::Stop { 0, 100 }, "Stop { channel: 0, fade_ms: 100 }" },
        { wire::Gain { 0, 50, 20 }, "Gain { channel: 0, gain: 50, fade_ms: 20 }" },
        { wire::Stream { sound, 48'000 },
            "Stream { sound: Sound { handle: 3, generation: 7 }, rate_hz: 48000 }" },
        { wire::Reset {}, "Reset" },
        { wire::Mute { true }, "Mute(true)" },
        { wire::Mute { false }, "Mute(false)" },
    };
    // The commands in the table are also the ones that are traced, so one loop checks both
    // functions.
    for (const auto& c : cases) {
        EXPECT_EQ(debug_form(c.command), c.text);
        EXPECT_TRUE(is_traced(c.command));
    }
    // Sample blocks, plain or streamed, are the commands kept out of the trace, so they stand
    // outside the table.
    EXPECT_FALSE(is_traced(wire::Samples { sound, 0, { 1, 2 } }));
    EXPECT_FALSE(is_traced(wire::StreamSamples { sound, { 1 } }));
}

} // namespace

} // namespace trace_test
