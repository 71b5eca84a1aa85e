// Error propagation over std::expected.
//
// TRY(expr) evaluates an expression of type std::expected<T, E>; on an error
// it returns that error from the enclosing function, otherwise it yields the
// value (nothing for std::expected<void, E>). MUST(expr) is for calls that
// cannot fail where they stand (tests, constant inputs): it aborts on error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <utility>

#define TRY(expr)                                                                                            \
    __extension__({                                                                                          \
        auto&& brimtal_try_result_ = (expr);                                                                 \
        if (!brimtal_try_result_.has_value())                                                                \
            return std::unexpected(std::move(brimtal_try_result_).error());                                  \
        std::move(brimtal_try_result_).value();                                                              \
    })

#define MUST(expr)                                                                                           \
    __extension__({                                                                                          \
        auto&& brimtal_must_result_ = (expr);                                                                \
        if (!brimtal_must_result_.has_value()) {                                                             \
            std::fprintf(stderr, "%s:%d: MUST failed: %s\n", __FILE__, __LINE__, #expr);                     \
            std::abort();                                                                                    \
        }                                                                                                    \
        std::move(brimtal_must_result_).value();                                                             \
    })

// Invariant checks for programmer errors only; data errors return std::expected.
#define BRIMTAL_ASSERT(cond)                                                                                 \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #cond);                \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)
