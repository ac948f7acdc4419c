/*
 * Checks the numbers behind layer animation without drawing anything: timing curves against an
 * independently computed Bézier, then single animations sampled at chosen times, then a layer that
 * picks among several. Each level rests on the one before, since keyframes pace their segments
 * with the curves and a layer's presentation values come from the animations added to it. An empty
 * optional means that an animation has no say at that time, and the layer then shows its model
 * value.
 */
#include "media/render/Animation.h"
#include "media/render/Layer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvani;

namespace {

// x and y of a cubic Bézier from (0,0) to (1,1) at parameter t, for an independent check.
Point bezierAt(const TimingFunction& f, double t)
{
    const double u = 1 - t;
    return {3 * u * u * t * f.x1 + 3 * u * t * t * f.x2 + t * t * t,
            3 * u * u * t * f.y1 + 3 * u * t * t * f.y2 + t * t * t};
}

// Opacity runs from 0.2 to 0.6, so at progress p the expected value is 0.2 + 0.4p; the tests below
// derive their numbers from that.
std::shared_ptr<BasicAnimation> opacityAnimation(double begin, double duration, FillMode fill, bool removed)
{
    auto animation = std::make_shared<BasicAnimation>();
    animation->keyPath = "opacity";
    animation->fromValue = 0.2;
    animation->toValue = 0.6;
    animation->beginTime = begin;
    animation->duration = duration;
    animation->fillMode = fill;
    animation->isRemovedOnCompletion = removed;
    return animation;
}

} // namespace

TEST(TimingFunction, NamedCurvesFollowTheirBezier)
{
    struct Case {
        const char* name;
        TimingFunction f;
    };
    for (const auto& [name, f] : {Case{"linear", TimingFunction::linear()}, Case{"easeOut", TimingFunction::easeOut()},
                                  Case{"easeInEaseOut", TimingFunction::easeInEaseOut()}}) {
        SCOPED_TRACE(name);
        EXPECT_DOUBLE_EQ(f(0), 0);
        EXPECT_NEAR(f(1), 1, 1e-12);
        // Every point of the curve lies on the function's graph.
        for (int i = 0; i <= 1000; ++i) {
            // Stepping the parameter rather than x gives points known to lie on the curve, with no
            // need to invert x here.
            const Point p = bezierAt(f, i / 1000.0);
            EXPECT_NEAR(f(p.x), p.y, 1e-7) << "t " << i / 1000.0;
        }
    }
    EXPECT_NEAR(TimingFunction::easeInEaseOut()(0.5), 0.5, 1e-9);
    EXPECT_GT(TimingFunction::easeOut()(0.25), 0.25 + 0.1);  // fast start
    EXPECT_LT(TimingFunction::easeInEaseOut()(0.1), 0.1);    // slow start
    EXPECT_NEAR(TimingFunction::linear()(0.3), 0.3, 1e-8);
}

TEST(Animation, AppliesOnlyWithinItsSpanUnlessFilled)
{
    struct Case {
        FillMode fill;
        bool removedOnCompletion;
        double time;
        std::optional<double> value;
    };
    // The animation covers 1 s up to but not including 3 s. At 2.999 its progress is 1.999 / 2 =
    // 0.9995, hence 0.2 + 0.4 × 0.9995 = 0.5998; at 3.0 a value needs a fill that reaches
    // forwards. Removal on completion wins over that fill, as the row at 5.0 shows.
    const Case cases[] = {
        {FillMode::removed, false, 0.999, std::nullopt},
        {FillMode::removed, false, 1.0, 0.2},
        {FillMode::removed, false, 2.0, 0.4},
        {FillMode::removed, false, 2.999, 0.5998},
        {FillMode::removed, false, 3.0, std::nullopt},
        {FillMode::forwards, false, 3.0, 0.6},
        {FillMode::forwards, false, 0.5, std::nullopt},
        {FillMode::forwards, true, 5.0, std::nullopt},
        {FillMode::backwards, false, 0.5, 0.2},
        {FillMode::backwards, false, 3.5, std::nullopt},
        {FillMode::both, false, 0.0, 0.2},
        {FillMode::both, false, 9.0, 0.6},
    };
    for (const auto& c : cases) {
        const auto animation = opacityAnimation(1, 2, c.fill, c.removedOnCompletion);
        const auto value = animation->value(c.time);
        SCOPED_TRACE(testing::Message() << "fill " << int(c.fill) << " removed " << c.removedOnCompletion << " t " << c.time);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-9);
        }
    }
}

TEST(Animation, BeginTimeAtZeroStartsAtTheFirstInstant)
{
    // The constant has to resolve to exactly zero, so that the frame at time 0 already has the
    // start value.
    const auto animation = opacityAnimation(AVCoreAnimationBeginTimeAtZero, 0.5, FillMode::removed, false);
    ASSERT_TRUE(animation->value(0).has_value());
    EXPECT_DOUBLE_EQ(*animation->value(0), 0.2);
    EXPECT_FALSE(animation->value(0.5).has_value());
    EXPECT_DOUBLE_EQ(resolvedBeginTime(AVCoreAnimationBeginTimeAtZero), 0.0);
    EXPECT_DOUBLE_EQ(resolvedBeginTime(1.25), 1.25);
}

TEST(KeyframeAnimation, HitsItsValuesAtKeyTimesAndPacesEachSegment)
{
    KeyframeAnimation animation;
    animation.keyPath = "transform.scale";
    animation.values = {0.78, 1.08, 1.0};
    animation.keyTimes = {0, 0.55, 1.0};
    animation.timingFunctions = {TimingFunction::easeOut(), TimingFunction::easeInEaseOut()};
    animation.beginTime = 10;
    animation.duration = 0.2;
    EXPECT_NEAR(*animation.value(10), 0.78, 1e-12);
    EXPECT_NEAR(*animation.value(10 + 0.55 * 0.2), 1.08, 1e-9);
    // Sampled just short of the end, because an animation that is not filled forwards has no value
    // at its end instant.
    EXPECT_NEAR(*animation.value(10.2 - 1e-9), 1.0, 1e-6);
    // Halfway through the first segment the ease-out curve is ahead of a straight line.
    const double half = *animation.value(10 + 0.275 * 0.2);
    // The time is half of 0.55, where a straight line would give 0.78 + 0.5 × 0.30 = 0.93; the
    // curve has to pass 0.96.
    EXPECT_GT(half, 0.78 + 0.6 * 0.30);
    EXPECT_LT(half, 1.08);
    // The second segment eases in and out: symmetric about its middle.
    const double mid = *animation.value(10 + 0.775 * 0.2);
    EXPECT_NEAR(mid, 1.04, 1e-6);

    // Without key times the values are spread evenly, linearly paced when no curve is given.
    KeyframeAnimation even;
    even.values = {0, 10, 30};
    even.duration = 1;
    // Three values get the key times 0, 0.5 and 1, so 0.25 is halfway from 0 to 10 and 0.75
    // halfway from 10 to 30.
    EXPECT_NEAR(*even.value(0.25), 5, 1e-9);
    EXPECT_NEAR(*even.value(0.75), 20, 1e-9);
}

TEST(Layer, PresentationValuesComeFromTheLatestApplicableAnimation)
{
    Layer layer;
    layer.opacity = 0.3f;
    EXPECT_FLOAT_EQ(layer.presentationOpacity(5), 0.3f);
    EXPECT_DOUBLE_EQ(layer.presentationScale(5), 1.0);

    layer.add(opacityAnimation(0, 10, FillMode::removed, false), "long");
    auto late = opacityAnimation(4, 2, FillMode::removed, false);
    // Its span of 4 to 6 s lies inside the longer animation's, so at 5 both apply and the order of
    // adding decides.
    late->fromValue = late->toValue = 0.9;
    layer.add(late, "late");
    EXPECT_NEAR(layer.presentationOpacity(1), 0.2 + 0.4 * 0.1, 1e-6);
    EXPECT_FLOAT_EQ(layer.presentationOpacity(5), 0.9f);  // added last, applies
    EXPECT_FLOAT_EQ(layer.presentationOpacity(11), 0.3f);  // model value again

    // A key holds one animation: adding under it replaces the old one, in place of order.
    auto replacement = opacityAnimation(0, 1, FillMode::removed, false);
    layer.add(replacement, "long");
    EXPECT_EQ(layer.animation("long"), replacement.get());
    EXPECT_EQ(layer.animationKeys(), (std::vector<std::string>{"late", "long"}));
    EXPECT_EQ(layer.animation("missing"), nullptr);
    // At 2 s neither animation applies: the new one ended at 1 and the late one starts at 4. The
    // replaced one would have given 0.28.
    EXPECT_FLOAT_EQ(layer.presentationOpacity(2), 0.3f);

    // The layer's own begin time moves its timeline.
    layer.beginTime = 3;
    EXPECT_DOUBLE_EQ(layer.localTime(7), 4);
    layer.beginTime = AVCoreAnimationBeginTimeAtZero;
    EXPECT_DOUBLE_EQ(layer.localTime(7), 7);
}
