#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/overloaded.hpp"

#include <gtest/gtest.h>

namespace {

using brimtal_base::Overloaded;
using brimtal_base::every_kind::HandlesEveryKind;

struct Ping {};
struct Pong {};
struct Quit {};
using Message = std::variant<Ping, Pong, Quit>;

struct Named {
    int operator()(Ping&&) const { return 0; }
    int operator()(const Pong&) const { return 1; }
    int operator()(Quit&&) const { return 2; }
};
struct MissesQuit {
    int operator()(Ping&&) const { return 0; }
    int operator()(Pong&&) const { return 1; }
};
struct CatchesAll {
    int operator()(Ping&&) const { return 0; }
    template <typename Other> int operator()(Other&&) const { return 1; }
};

// The check is made while compiling; the cases stand here so that a change
// to it that lets either fault through fails the build of this test.
static_assert(HandlesEveryKind<Named, Message>);
static_assert(!HandlesEveryKind<MissesQuit, Message>);
static_assert(!HandlesEveryKind<CatchesAll, Message>);

TEST(EveryKind, AVisitorOfLambdasNamesEachKindAndAGenericLambdaDoesNot)
{
    const auto lambdas = Overloaded { [](Ping) { return 0; }, [](Pong) { return 1; }, [](Quit) { return 2; } };
    EXPECT_TRUE((HandlesEveryKind<decltype(lambdas), Message>));
    const auto generic = [](auto&&) { return 0; };
    EXPECT_FALSE((HandlesEveryKind<decltype(generic), Message>));
    EXPECT_EQ(std::visit(lambdas, Message { Quit {} }), 2);
}

} // namespace
