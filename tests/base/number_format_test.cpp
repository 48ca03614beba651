/*
 * Runs a table of numbers through grouped(), covering zero, the step from 999 to 1,000, two
 * separators and a minus sign.
 */
#include "base/number_format.h"

#include <gtest/gtest.h>

TEST(Grouped, PutsACommaBetweenGroupsOfThreeDigits) {
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {
        {0, "0"},          {999, "999"},       {1000, "1,000"}, {522410, "522,410"}, {1234567, "1,234,567"},
        {-1234, "-1,234"}, {100000, "100,000"}};
    for (const auto& c : cases)
        EXPECT_EQ(grouped(c.n), QString::fromLatin1(c.text)) << c.n;
}
