#include "confine/sandbox/limits.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <utility>

namespace confine::sandbox::limits {

namespace {

std::expected<void, error::Error> lower(int resource, std::uint64_t most)
{
    rlimit limit {};
    if (::getrlimit(resource, &limit) != 0) return std::unexpected(error::Error::system(errno));
    const rlim_t value = limit.rlim_max == RLIM_INFINITY ? most : std::min<rlim_t>(limit.rlim_max, most);
    limit.rlim_cur = value;
    limit.rlim_max = value;
    if (::setrlimit(resource, &limit) != 0) return std::unexpected(error::Error::system(errno));
    return {};
}

} // namespace

Limits of(plan::Calls calls)
{
    switch (calls) {
    case plan::Calls::Decoder:
        return { DECODER_ADDRESS_SPACE, 64, DECODER_NICE };
    case plan::Calls::Core:
        return { CORE_ADDRESS_SPACE, 4096 };
    case plan::Calls::Interface:
        return { INTERFACE_ADDRESS_SPACE, 1024 };
    case plan::Calls::Sound:
        return { SOUND_ADDRESS_SPACE, 256 };
    case plan::Calls::Network:
        return { NETWORK_ADDRESS_SPACE, 1024 };
    }
    std::unreachable();
}

std::expected<void, error::Error> apply(plan::Calls calls)
{
    const Limits limits = of(calls);
    if (auto ok = lower(RLIMIT_CORE, 0); !ok) return ok;
    if (auto ok = lower(RLIMIT_NOFILE, limits.open_files); !ok) return ok;
    if constexpr (!plan::SANITIZER_BUILD) {
        if (auto ok = lower(RLIMIT_AS, limits.address_space); !ok) return ok;
    }
    // No role raises its own priority: with both limits at 0 and no
    // capability, a nicer process stays as nice.
    if (auto ok = lower(RLIMIT_NICE, 0); !ok) return ok;
    if (auto ok = lower(RLIMIT_RTPRIO, 0); !ok) return ok;
    if (limits.nice != 0) {
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, 0);
        if (now == -1 && errno != 0) return std::unexpected(error::Error::system(errno));
        if (::setpriority(PRIO_PROCESS, 0, std::min(now + limits.nice, 19)) != 0)
            return std::unexpected(error::Error::system(errno));
    }
    return {};
}

} // namespace confine::sandbox::limits
