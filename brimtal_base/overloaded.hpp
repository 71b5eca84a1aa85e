// One visitor from several lambdas, for std::visit over a variant whose
// alternatives each want their own handling.
#pragma once

namespace brimtal_base {

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace brimtal_base
