// What the update side reads: the launcher's state file, the version mark
// in a downloaded program, version texts, and the updater's messages to the
// core. The first byte picks which. Promises checked: a state file read
// keeps its limits (bad versions strictly increasing and at most 32, trial
// counts in range); a version read writes a text that reads back to it; a
// message of the updater its reader accepts is written again to a frame
// whose payload reads back to the same message.
#include "fuzz/support/check.hpp"
#include "update/mark.hpp"
#include "update/state.hpp"
#include "update/version.hpp"
#include "update/wire.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

void check_version(const update::version::Version& version)
{
    const std::string text = version.display();
    const auto again = update::version::Version::parse(text);
    FUZZ_CHECK(again && *again == version, "a version's text reads back to another version");
}

void state_file(std::span<const std::uint8_t> bytes)
{
    const auto state = update::state::State::parse(bytes);
    if (!state) {
        FUZZ_CHECK(!state.error().display().empty(), "a refused state file says nothing");
        return;
    }
    FUZZ_CHECK(bytes.size() <= update::state::MAX_STATE_BYTES, "a state file over its limit was read");
    FUZZ_CHECK(state->bad.size() <= update::state::MAX_BAD_VERSIONS, "too many bad versions");
    FUZZ_CHECK(std::ranges::adjacent_find(state->bad, std::greater_equal {}) == state->bad.end(),
        "the bad versions are not strictly increasing");
    if (state->trial)
        FUZZ_CHECK(state->trial->failed_starts <= 3 && state->trial->never_started <= 4,
            "a trial count out of range");
    check_version(state->current);
    check_version(state->running());
}

void mark(std::span<const std::uint8_t> bytes)
{
    const auto found = update::mark::find(bytes);
    if (found) check_version(*found);
}

void version_text(std::span<const std::uint8_t> bytes)
{
    const auto version = update::version::Version::parse(fuzz::as_text(bytes.data(), bytes.size()));
    if (version) check_version(*version);
}

void from_updater(std::span<const std::uint8_t> bytes)
{
    namespace wire = update::wire;
    if (bytes.empty()) return;
    const auto message = wire::decode_from_updater(bytes[0], bytes.subspan(1));
    if (!message) {
        FUZZ_CHECK(!message.error().display().empty(), "a refused message says nothing");
        return;
    }
    const auto frame = wire::encode_from_updater(*message);
    FUZZ_CHECK(
        frame.size() >= wire::HEADER_BYTES && frame[0] == bytes[0], "a written message has another kind");
    const auto again = wire::decode_from_updater(frame[0], std::span(frame).subspan(wire::HEADER_BYTES));
    FUZZ_CHECK(again && *again == *message, "a written message reads back to another");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        state_file(bytes);
        break;
    case 1:
        mark(bytes);
        break;
    case 2:
        version_text(bytes);
        break;
    default:
        from_updater(bytes);
        break;
    }
    return 0;
}
