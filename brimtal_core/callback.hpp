// A borrowed callback: a reference to any callable taking one `const T&`,
// passed down a call without copying or allocating. The callable must
// outlive the call it is passed to; a callback is never stored.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

namespace brimtal_core::callback {

template <typename T>
class Callback {
public:
    template <typename F>
        requires std::invocable<F&, const T&> && (!std::same_as<std::remove_cvref_t<F>, Callback>)
    Callback(F&& callable) // NOLINT: implicit, so that a lambda can be passed directly
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(callable))))
        , m_call(&invoke<std::remove_reference_t<F>>)
    {
    }

    void operator()(const T& value) const { m_call(m_object, value); }

private:
    template <typename F>
    static void invoke(void* object, const T& value)
    {
        (*static_cast<F*>(object))(value);
    }

    void* m_object;
    void (*m_call)(void*, const T&);
};

} // namespace brimtal_core::callback
