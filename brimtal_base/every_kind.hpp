// Whether a visitor names every kind of a message variant: it takes each
// alternative and nothing else. A visitor with a catch-all arm takes
// anything, so a kind added later would compile and be dropped in silence;
// one without a handler for a kind does not take that kind. Receivers of
// messages assert this of their dispatch, so either fault stops the build.
#pragma once

#include <type_traits>
#include <variant>

namespace brimtal_base::every_kind {

// A type no message variant holds: only a catch-all arm takes it.
struct NoSuchKind {};

template <typename Visitor, typename Variant> inline constexpr bool takes_each = false;
template <typename Visitor, typename... Kinds>
inline constexpr bool takes_each<Visitor, std::variant<Kinds...>> = (std::is_invocable_v<Visitor, Kinds&&> && ...);

template <typename Visitor, typename Variant>
concept HandlesEveryKind = takes_each<Visitor, Variant> && !std::is_invocable_v<Visitor, NoSuchKind&&>;

// Whether a type is one of a variant's alternatives.
template <typename Kind, typename Variant> inline constexpr bool is_kind_of = false;
template <typename Kind, typename... Kinds>
inline constexpr bool is_kind_of<Kind, std::variant<Kinds...>> = (std::is_same_v<Kind, Kinds> || ...);

} // namespace brimtal_base::every_kind
