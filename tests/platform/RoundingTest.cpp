/*
 * Checks RoundHalfUp against a table: halves go up even below zero, so -2.5 gives -2, and results
 * beyond int's range stop at its limits.
 */
#include <gtest/gtest.h>

#include "platform/Rounding.h"

TEST(RoundHalfUp, FollowsTheSystemRule)
{
    const struct {
        double x;
        int expected;
    } cases[] = {
        {2.5, 3}, {2.49, 2}, {2.4999, 2}, {0.5, 1}, {0.0, 0}, {-0.7, 0}, {-1.5, -1}, {-2.5, -2},
        {266.87149, 267}, {1.0, 1}, {354.5, 355}, {1e12, 2147483647}, {-1e12, -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfUp(c.x), c.expected) << c.x;
}
