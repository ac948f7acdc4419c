/*
 * Shows small QML scenes with the card, pill and slider controls and checks their layout, looks,
 * animation and reported values. Each test hands QML text to showQml, finds items by objectName
 * with findItem, then changes properties or sends mouse events to the scene's window. The press
 * and release test moves animations on in 16 ms steps through AnimationClock, so that it can look
 * at single frames on the way.
 */
#include "QuickTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace korvani::test;

namespace {

TEST(GlassCard, PadsItsContentAndDoesNotClipIt)
{
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        Row {
            GlassCard {
                objectName: "defaults"
                Rectangle { objectName: "content"; anchors.fill: parent; implicitWidth: 100; implicitHeight: 30 }
            }
            GlassCard {
                objectName: "custom"
                verticalPadding: 12
                width: 60
                Rectangle { objectName: "wide"; implicitWidth: 100; implicitHeight: 30; width: 100; height: 30 }
            }
        })", 400, 200);
    auto* card = findItem(scene.root, "defaults");
    auto* content = findItem(scene.root, "content");
    ASSERT_TRUE(card && content);
    // The card takes its size from the content plus padding on both sides: 100 + 2 × 16 = 132 wide
    // and 30 + 2 × 14 = 58 high.
    EXPECT_EQ(card->size(), QSizeF(132, 58));
    EXPECT_EQ(content->mapRectToItem(card, QRectF(0, 0, content->width(), content->height())),
              QRectF(16, 14, 100, 30));

    auto* custom = findItem(scene.root, "custom");
    auto* wide = findItem(scene.root, "wide");
    ASSERT_TRUE(custom && wide);
    // The custom vertical padding replaces the default 14: 30 + 2 × 12 = 54.
    EXPECT_EQ(custom->height(), 54);
    EXPECT_FALSE(custom->clip());
    // The content is 100 wide in a card only 60 wide, so it must stick out on the right.
    EXPECT_GT(sceneRect(wide).right(), sceneRect(custom).right());
}

// Shared by both pill tests. The plain Item takes over the implicit size of its pill, since an
// Item has none of its own and the Column would otherwise leave no room for it.
constexpr auto pillsQml = R"(
    import QtQuick
    import Korvani.Ui
    Column {
        spacing: 10
        GhostPill { objectName: "rest"; text: "Load Video" }
        PrimaryPill { objectName: "disabled"; text: "Transcribe"; enabled: false }
        Item {
            enabled: false
            implicitWidth: inner.implicitWidth; implicitHeight: inner.implicitHeight
            StopPill { id: inner; objectName: "inDisabledContainer"; text: "Stop" }
        }
        SuccessPill { objectName: "held"; text: "Export" }
    })";

TEST(PillButtons, RestDisabledAndHeldLooks)
{
    auto scene = showQml(pillsQml, 300, 300);
    auto* rest = findItem(scene.root, "rest");
    auto* disabled = findItem(scene.root, "disabled");
    auto* contained = findItem(scene.root, "inDisabledContainer");
    auto* held = findItem(scene.root, "held");
    ASSERT_TRUE(rest && disabled && contained && held);

    EXPECT_EQ(rest->opacity(), 1.0);
    EXPECT_EQ(rest->scale(), 1.0);
    EXPECT_DOUBLE_EQ(disabled->opacity(), 0.32);
    EXPECT_EQ(disabled->scale(), 1.0);
    // The pill's own button is enabled, but the container around it is not.
    EXPECT_DOUBLE_EQ(contained->opacity(), 0.32);

    // 13-point label, 18 left and right, 8 above and below.
    EXPECT_EQ(rest->property("leftPadding").toReal(), 18);
    EXPECT_EQ(rest->property("topPadding").toReal(), 8);

    AnimationClock clock;
    const QPointF centre = sceneRect(held).center();
    press(scene.window.get(), centre);
    clock.run(16);
    EXPECT_LT(held->scale(), 1.0) << "the press shrinks the pill straight away";
    // Long enough for the press to settle at its held values, which are also where the release
    // starts from.
    clock.run(400);
    EXPECT_NEAR(held->opacity(), 0.78, 0.005);
    EXPECT_NEAR(held->scale(), 0.96, 0.002);

    // The release runs back along the spring, frame by frame, and settles in well under a second.
    release(scene.window.get(), centre);
    std::vector<qreal> path;
    // Samples the scale once per 16 ms step and ends when it is exactly 1.0, or after 50 steps
    // (800 ms) if it never gets there.
    for (int ran = 0; ran < 800 && held->scale() != 1.0; ran += 16) {
        clock.run(16);
        path.push_back(held->scale());
    }
    ASSERT_FALSE(path.empty());
    EXPECT_GT(path.front(), 0.962) << "the first frame moves the pill";
    EXPECT_LT(path.front(), 0.998) << "the release is not one step";
    // The bounds lie 0.002 inside the held scale 0.96 and the resting scale 1.0. Three samples
    // between them show a gradual movement, where a jump would give none.
    EXPECT_GE(std::count_if(path.begin(), path.end(), [](qreal s) { return s > 0.962 && s < 0.998; }), 3);
    EXPECT_NEAR(held->scale(), 1.0, 0.002);
    EXPECT_NEAR(held->opacity(), 1.0, 0.005);
}

TEST(PillButtons, EnablingIsNotAnimated)
{
    auto scene = showQml(pillsQml, 300, 300);
    auto* disabled = findItem(scene.root, "disabled");
    ASSERT_TRUE(disabled);
    disabled->setEnabled(true);
    // Read without letting any time pass: an animated change would still be close to the disabled
    // 0.32 here.
    EXPECT_EQ(disabled->opacity(), 1.0);
}

TEST(VerticalSlider, FollowsTheModelBeyondOneMillionthAndReportsEveryDragPosition)
{
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        Item {
            property real model: 0.25
            property var written: []
            VerticalSlider {
                objectName: "slider"
                height: 200
                value: parent.model
                onMoved: v => { parent.written.push(v); parent.model = v }
            }
        })", 100, 240);
    auto* slider = findItem(scene.root, "slider");
    auto* control = findItem(scene.root, "control");
    ASSERT_TRUE(slider && control);
    EXPECT_DOUBLE_EQ(control->property("value").toDouble(), 0.25);

    // A change of half a millionth is below the threshold, so the control keeps its old value; the
    // next one, ten millionths, is above it and must come through.
    scene.root->setProperty("model", 0.25 + 0.0000005);
    EXPECT_DOUBLE_EQ(control->property("value").toDouble(), 0.25);
    scene.root->setProperty("model", 0.25 + 0.00001);
    EXPECT_DOUBLE_EQ(control->property("value").toDouble(), 0.25001);

    // Minimum at the bottom: dragging the knob up from the bottom writes rising values on the way.
    const QRectF track = sceneRect(control);
    const qreal x = track.center().x();
    // Position counts from the bottom while y counts from the top, hence the 1 - position: at 0.25
    // the knob lies three quarters of the way down the track.
    const qreal knobY = track.top() + (1 - control->property("position").toDouble()) * track.height();
    press(scene.window.get(), {x, knobY});
    // The drag goes 20 beyond the top of the track, so the value has to stop at the maximum, 1.0,
    // instead of running past it.
    for (qreal y = knobY; y >= track.top() - 20; y -= 10)
        moveTo(scene.window.get(), {x, y});
    release(scene.window.get(), {x, track.top() - 20});
    const auto written = scene.root->property("written").toList();
    ASSERT_GE(written.size(), 5);
    // Equal neighbours are allowed, because moves beyond the top can report the maximum again.
    for (int i = 1; i < written.size(); ++i)
        EXPECT_GE(written[i].toDouble(), written[i - 1].toDouble());
    EXPECT_DOUBLE_EQ(written.back().toDouble(), 1.0);
    // The handler writes each reported value back to the model, which the slider's value is bound
    // to, so both must end at the same figure.
    EXPECT_DOUBLE_EQ(scene.root->property("model").toDouble(), 1.0);
}

} // namespace
