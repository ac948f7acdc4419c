/*
 * Checks that time arithmetic stays exact across different timescales and that an invalid time
 * carries through sums and comparisons.
 */
#include "media/model/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>

using korvani::MediaTime;

TEST(MediaTime, SumsAcrossTimescalesAreExact)
{
    const MediaTime preroll = MediaTime::fromSeconds(0.25, 600);
    EXPECT_EQ(preroll, MediaTime(150, 600));
    const MediaTime fade(882, 44100);
    const MediaTime sum = preroll + fade;
    // 88200 is the least common multiple of 600 and 44100: 150 · 147 + 882 · 2 = 23814, which is
    // 0.27 s.
    EXPECT_EQ(sum, MediaTime(0.27 * 88200, 88200));
    EXPECT_EQ(sum - fade, preroll);
    MediaTime cursor = MediaTime::zero();
    for (int i = 0; i < 1000; ++i)
        cursor = cursor + MediaTime::fromSeconds(0.01, 600);
    // Each step is 6/600, so a thousand make 6000/600, with no rounding gathered on the way.
    EXPECT_EQ(cursor, MediaTime(10, 1));
}

TEST(MediaTime, HalvingStaysExact)
{
    const MediaTime odd(1, 600);
    // Half a tick of 1/600 has no whole value at timescale 600.
    const MediaTime half = odd.multipliedByRatio(1, 2);
    EXPECT_EQ(half + half, odd);
    EXPECT_EQ(minimum(half, odd), half);
}

TEST(MediaTime, InvalidTimesHaveNoSeconds)
{
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_FALSE(MediaTime::fromSeconds(NAN, 600).isValid());
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).isValid());
    EXPECT_LT(MediaTime::invalid(), MediaTime::zero());
}
