// An array of zero bytes from the system. A large block comes as fresh pages
// that are neither written nor resident until first used, so a store sized
// for its worst case costs little while it stays empty. Only for types that
// zero bytes make valid and that need no destructor.
#pragma once

#include <cstdlib>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace brimtal_base {

template <typename T>
class Zeroed {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(std::is_aggregate_v<T> || std::is_scalar_v<T>);  // objects that calloc's bytes start

public:
    Zeroed() = default;
    explicit Zeroed(std::size_t count)
        : m_items(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))))
        , m_count(count)
    {
        if (!m_items) std::abort(); // out of memory ends the process, as a failed new does
    }
    Zeroed(Zeroed&& other) noexcept
        : m_items(std::move(other.m_items))
        , m_count(std::exchange(other.m_count, 0))
    {
    }
    Zeroed& operator=(Zeroed&& other) noexcept
    {
        m_items = std::move(other.m_items);
        m_count = std::exchange(other.m_count, 0);
        return *this;
    }

    [[nodiscard]] std::span<T> span() { return { m_items.get(), m_count }; }
    [[nodiscard]] std::span<const T> span() const { return { m_items.get(), m_count }; }
    [[nodiscard]] std::size_t size() const { return m_count; }

private:
    struct Free {
        void operator()(T* items) const { std::free(items); }
    };
    std::unique_ptr<T[], Free> m_items;
    std::size_t m_count = 0;
};

} // namespace brimtal_base
