#include "brimtal_base/log_level.hpp"

#include <gtest/gtest.h>

namespace log_level_test {

namespace {

namespace log_level = brimtal_base::log_level;
using log_level::Level;

// Bytes 0 to 2 are the levels in order; any other byte is none, and a value
// cast from such a byte is no level.
TEST(LogLevel, OnlyTheThreeBytesAreLevels)
{
    EXPECT_EQ(log_level::from_byte(0), Level::Error);
    EXPECT_EQ(log_level::from_byte(1), Level::Warning);
    EXPECT_EQ(log_level::from_byte(2), Level::Information);
    for (const std::uint8_t byte : { 3, 4, 127, 255 }) {
        EXPECT_EQ(log_level::from_byte(byte), std::nullopt) << int { byte };
        EXPECT_FALSE(log_level::is_level(static_cast<Level>(byte))) << int { byte };
    }
    for (const Level level : log_level::LEVELS)
        EXPECT_TRUE(log_level::is_level(level));
}

} // namespace

} // namespace log_level_test
