// The supplementary groups of the test's process, set for one test (root
// only) and put back afterwards: sudo leaves root's own (root's group,
// say) to the program it runs, which a test run as root from a service or
// a container may not hold.
#pragma once

#include <algorithm>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace brimtal_base::testing {

class HeldGroups {
public:
    explicit HeldGroups(const std::vector<gid_t>& groups)
    {
        const int count = ::getgroups(0, nullptr);
        if (count >= 0) {
            m_old.resize(static_cast<std::size_t>(count));
            m_kept = ::getgroups(count, m_old.data()) == count;
        }
        m_set = m_kept && ::setgroups(groups.size(), groups.data()) == 0;
        EXPECT_TRUE(m_set) << "the test's process could not take the groups it needs";
    }
    ~HeldGroups()
    {
        if (m_set) {
            EXPECT_EQ(::setgroups(m_old.size(), m_old.data()), 0);
        }
    }
    HeldGroups(const HeldGroups&) = delete;
    HeldGroups& operator=(const HeldGroups&) = delete;

    [[nodiscard]] bool held() const { return m_set; }

    // The groups the process holds now.
    [[nodiscard]] static std::vector<gid_t> now()
    {
        std::vector<gid_t> out(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        out.resize(
            static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(out.size()), out.data()), 0)));
        return out;
    }

private:
    std::vector<gid_t> m_old;
    bool m_kept = false;
    bool m_set = false;
};

} // namespace brimtal_base::testing
