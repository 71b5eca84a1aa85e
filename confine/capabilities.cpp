#include "confine/capabilities.hpp"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace confine::capabilities {

namespace {

struct Sets {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
};

bool read_sets(Sets& sets)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capget, &header, sets.data) == 0;
}

} // namespace

bool any_held()
{
    Sets sets;
    if (!read_sets(sets)) return false;
    for (const auto& word : sets.data)
        if (word.permitted != 0 || word.effective != 0 || word.inheritable != 0) return true;
    return false;
}

std::expected<void, error::Error> drop()
{
    Sets held;
    if (!read_sets(held)) return std::unexpected(error::Error::system(errno));
    if (!any_held()) return {};
    // The bounding set first: emptying it needs CAP_SETPCAP, which goes
    // with the rest below. Without it an exec as root would get back every
    // capability the bounding set holds.
    const bool may_bound = (held.data[0].effective & (1U << CAP_SETPCAP)) != 0;
    for (int cap = 0; may_bound && cap < 64; ++cap) {
        if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) < 0) break; // past the last one this kernel knows
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return std::unexpected(error::Error::system(errno));
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return std::unexpected(error::Error::system(errno));
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    Sets none;
    if (::syscall(SYS_capset, &header, none.data) != 0) return std::unexpected(error::Error::system(errno));
    return {};
}

} // namespace confine::capabilities
