#include "confine/sandbox/limits.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <utility>

namespace confine::sandbox::limits {

namespace {

constexpr std::uint64_t GIB = 1ULL << 30;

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
        return { 4 * GIB, 64 };
    case plan::Calls::Core:
        return { 16 * GIB, 4096 };
    case plan::Calls::Interface:
        return { 16 * GIB, 1024 };
    case plan::Calls::Sound:
        return { 4 * GIB, 256 };
    case plan::Calls::Network:
        return { 16 * GIB, 1024 };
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
    return {};
}

} // namespace confine::sandbox::limits
