#include "CardTestSupport.h"
#include "Fixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace korvani::test {
namespace {

class StyleCardTest : public CardTest {
protected:
    void SetUp() override { show("SubtitleCard", 674, 230); }

    const SubtitleSettings& style() { return state().subtitleSettings(); }
    QQuickItem* handle(const char* slider) { return item(slider)->property("handle").value<QQuickItem*>(); }

    // Drags a slider's knob horizontally to `toX` in one-point steps; returns every value of
    // `field` the style took on the way.
    std::vector<double> dragKnob(const char* slider, qreal toX, double SubtitleSettings::*field)
    {
        std::vector<double> written;
        auto connection = QObject::connect(&state(), &ContentView::subtitleSettingsChanged, [&] {
            written.push_back(style().*field);
        });
        const QPointF start = sceneRect(handle(slider)).center();
        press(scene.window.get(), start);
        const qreal step = toX > start.x() ? 1 : -1;
        for (qreal x = start.x(); (toX - x) * step > 0; x += step)
            moveTo(scene.window.get(), {x, start.y()});
        release(scene.window.get(), {toX, start.y()});
        QObject::disconnect(connection);
        return written;
    }
};

TEST_F(StyleCardTest, ShowsTheDefaultStyle)
{
    EXPECT_EQ(item("fontMenu")->property("displayText").toString(), "Helvetica Neue");
    EXPECT_EQ(text("sizeLabel"), "72pt");
    EXPECT_EQ(item("textColorWell")->property("value").value<QColor>(), QColor(Qt::white));
    EXPECT_TRUE(item("shadowSwitch")->property("checked").toBool());
    EXPECT_TRUE(item("shadowColorWell")->isVisible());
    EXPECT_EQ(item("shadowColorWell")->property("value").value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(item("blurBox")->isVisible());
    EXPECT_EQ(text("blurLabel"), "8px");
    EXPECT_TRUE(item("popSwitch")->property("checked").toBool());
    EXPECT_NEAR(findItem(item("positionSlider"), "control")->property("value").toDouble(), 0.15, 1e-9);
}

TEST_F(StyleCardTest, SizeAndBlurWriteOnlyTheirSteps)
{
    const auto sizes = dragKnob("sizeSlider", sceneRect(item("sizeSlider")).right() + 30, &SubtitleSettings::fontSize);
    ASSERT_GE(sizes.size(), 10u) << "the size is written while the knob moves";
    for (double size : sizes) {
        EXPECT_GE(size, 36);
        EXPECT_LE(size, 120);
        EXPECT_EQ(std::fmod(size, 2.0), 0.0) << size;
    }
    EXPECT_EQ(style().fontSize, 120);
    EXPECT_EQ(text("sizeLabel"), "120pt");

    const auto radii = dragKnob("blurSlider", sceneRect(item("blurSlider")).left() - 30, &SubtitleSettings::shadowRadius);
    ASSERT_GE(radii.size(), 3u);
    for (double radius : radii) {
        EXPECT_GE(radius, 1);
        EXPECT_LE(radius, 32);
        EXPECT_EQ(radius, std::floor(radius));
    }
    EXPECT_EQ(style().shadowRadius, 1);
    EXPECT_EQ(text("blurLabel"), "1px");
}

TEST_F(StyleCardTest, TheShadowSwitchTakesItsControlsAwayAndBack)
{
    const SubtitleSettings before = style();
    click(scene.window.get(), sceneRect(item("shadowSwitch")).center());
    EXPECT_FALSE(style().hasShadow);
    // They fade and shrink over 0.18 s, then are gone.
    EXPECT_TRUE(item("blurBox")->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !item("blurBoxSlot")->isVisible() && !item("shadowColorWell")->isVisible(); },
                          std::chrono::seconds(1)));
    EXPECT_EQ(style().shadowRadius, before.shadowRadius);
    EXPECT_EQ(style().shadowColor(), before.shadowColor());

    click(scene.window.get(), sceneRect(item("shadowSwitch")).center());
    EXPECT_TRUE(style().hasShadow);
    EXPECT_TRUE(spinUntil([&] { return item("blurBox")->opacity() == 1.0; }, std::chrono::seconds(1)));
    EXPECT_TRUE(item("shadowColorWell")->isVisible());
}

TEST_F(StyleCardTest, ChoosingAFamilySelectsItsHeaviestFace)
{
    const auto families = state().fontFamilies();
    ASSERT_GE(families.size(), 2);
    auto* menu = item("fontMenu");
    menu->forceActiveFocus();
    QTest::keyClick(scene.window.get(), Qt::Key_Down);
    const QString family = menu->property("currentText").toString();
    ASSERT_FALSE(family.isEmpty());
    EXPECT_EQ(QString::fromStdString(style().fontFamilyName), family);
    const auto faces = SubtitleSettings::weights(family.toStdString());
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(style().fontPostscriptName, faces.back().second);
    EXPECT_EQ(item("weightMenu")->property("currentText").toString(), QString::fromStdString(faces.back().first));
}

TEST_F(StyleCardTest, ThePositionSliderIsUpsideDown)
{
    auto* control = findItem(item("positionSlider"), "control");
    const QRectF track = sceneRect(control);
    const QPointF knob = sceneRect(control->property("handle").value<QQuickItem*>()).center();
    press(scene.window.get(), knob);
    for (qreal y = knob.y(); y > track.top() - 20; y -= 4)
        moveTo(scene.window.get(), {knob.x(), y});
    release(scene.window.get(), {knob.x(), track.top() - 20});
    EXPECT_EQ(style().verticalPosition, 0.0) << "knob at the top: captions at the top";

    const QPointF top = sceneRect(control->property("handle").value<QQuickItem*>()).center();
    press(scene.window.get(), top);
    for (qreal y = top.y(); y < track.bottom() + 20; y += 4)
        moveTo(scene.window.get(), {top.x(), y});
    release(scene.window.get(), {top.x(), track.bottom() + 20});
    EXPECT_EQ(style().verticalPosition, 1.0);
}

} // namespace
} // namespace korvani::test
