/*
 * Compares the text of formatted doubles and floats with the exact strings expected.
 */
#include "base/Format.h"

#include <gtest/gtest.h>

using korvani::formatDouble;
using korvani::formatFloat;

TEST(Format, DoublesReadBackAndKeepOneDecimalWhenWhole)
{
    // 100000 stays in plain notation, while 0.00001 and 1e16 switch to an exponent and then carry
    // no ".0".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {30.0, "30.0"},           {0.0, "0.0"},       {0.25, "0.25"},
        {1.0 / 30, "0.03333333333333333"},           {1.07, "1.07"},
        {-420.0, "-420.0"},       {1920.0 / 1080, "1.7777777777777777"},
        {100000.0, "100000.0"},   {0.00001, "1e-05"}, {1e16, "1e+16"},
        {-1166.6666666666667, "-1166.6666666666667"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDouble(c.value), c.text) << c.value;
}

TEST(Format, FloatsUseTheirOwnShortestForm)
{
    // Widened to double, 29.97f would read 29.969999313354492, so a float needs its own shortest
    // form.
    EXPECT_EQ(formatFloat(29.97f), "29.97");
    EXPECT_EQ(formatFloat(30.0f), "30.0");
    EXPECT_EQ(formatFloat(12.5f), "12.5");
    EXPECT_EQ(formatFloat(0.0f), "0.0");
}
