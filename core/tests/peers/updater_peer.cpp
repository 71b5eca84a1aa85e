// A stand-in `brimtal-updater` for the core's updater tests. It records its
// arguments and every message the core sends in the file PEER_RECORD, answers
// each Check with a Checked offering PEER_NEWEST (none when empty or unset),
// and each Download with Staged, or with Failed when PEER_DOWNLOAD is
// "failed". PEER_SEND, when set, is written as raw bytes before anything else.
#include "update/wire.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using update::wire::FromUpdater;
using update::wire::ToUpdater;

bool read_exact(std::uint8_t* into, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(0, into, count);
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(1, bytes.data() + done, bytes.size() - done);
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The version field of a Download: length byte, then the text.
std::string download_text(const std::vector<std::uint8_t>& payload)
{
    if (payload.empty() || payload.size() != 1u + payload[0]) return "?";
    return std::string(payload.begin() + 1, payload.end());
}

} // namespace

int main(int argc, char** argv)
{
    std::ofstream record(environment("PEER_RECORD"), std::ios::app);
    std::string arguments = "args";
    for (int i = 1; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    record << arguments << std::endl;

    if (const std::string raw = environment("PEER_SEND"); !raw.empty())
        if (!write_all({ raw.begin(), raw.end() })) return 1;

    const auto newest = update::version::Version::parse(environment("PEER_NEWEST"));
    const bool downloads_fail = environment("PEER_DOWNLOAD") == "failed";
    while (true) {
        std::array<std::uint8_t, update::wire::HEADER_BYTES> header {};
        if (!read_exact(header.data(), header.size())) break;
        const std::size_t length = static_cast<std::size_t>(header[1]) << 24
            | static_cast<std::size_t>(header[2]) << 16 | static_cast<std::size_t>(header[3]) << 8 | header[4];
        if (length > update::wire::MAX_PAYLOAD_BYTES) return 1;
        std::vector<std::uint8_t> payload(length);
        if (!read_exact(payload.data(), length)) break;
        std::optional<FromUpdater> answer;
        if (header[0] == static_cast<std::uint8_t>(ToUpdater::Kind::Check)) {
            record << "check" << std::endl;
            answer = { FromUpdater::Checked { newest, 1'700'000'000 } };
        } else if (header[0] == static_cast<std::uint8_t>(ToUpdater::Kind::Download)) {
            const std::string text = download_text(payload);
            record << "download " << text << std::endl;
            const auto version = update::version::Version::parse(text);
            if (downloads_fail || !version)
                answer = { FromUpdater::Failed { "the download broke off", std::nullopt } };
            else
                answer = { FromUpdater::Staged { *version } };
        } else {
            record << "unknown " << int(header[0]) << std::endl;
            continue;
        }
        if (!write_all(update::wire::encode_from_updater(*answer))) break;
    }
    record << "end" << std::endl;
    return 0;
}
