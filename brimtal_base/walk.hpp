// A walk: a range whose iterator knows where it ends, so that a loop over
// it may stop at what it looks for. A walk's iterator gives `*`, the prefix
// `++` and `==` with std::default_sentinel_t; these give the rest.
#pragma once

#include <iterator>
#include <utility>

namespace brimtal_base::walk {

// The postfix step of a walk's iterator, made from its prefix one.
template <typename Derived> struct Steps {
    Derived operator++(int)
    {
        Derived& self = static_cast<Derived&>(*this);
        Derived before = self;
        ++self;
        return before;
    }
};

// The range of a walk that starts at `begin`.
template <typename Iterator> class Walk {
public:
    explicit Walk(Iterator begin)
        : m_begin(std::move(begin))
    {
    }

    [[nodiscard]] Iterator begin() const { return m_begin; }
    [[nodiscard]] std::default_sentinel_t end() const { return {}; }

private:
    Iterator m_begin;
};

} // namespace brimtal_base::walk
