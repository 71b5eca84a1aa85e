#include "brimtal_base/try.hpp"

#include <gtest/gtest.h>

namespace try_test {

namespace {

enum class E { Bad };

std::expected<int, E> half(int v)
{
    if (v % 2 != 0) return std::unexpected(E::Bad);
    return v / 2;
}

std::expected<void, E> check_even(int v)
{
    if (v % 2 != 0) return std::unexpected(E::Bad);
    return {};
}

std::expected<int, E> quarter(int v)
{
    TRY(check_even(v));
    int h = TRY(half(v));
    return TRY(half(h));
}

TEST(Try, PropagatesTheFirstErrorAndYieldsValues)
{
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), E::Bad);
    EXPECT_EQ(quarter(3).error(), E::Bad);
    EXPECT_EQ(MUST(half(10)), 5);
}

} // namespace

} // namespace try_test
