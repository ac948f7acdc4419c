/*
 * Works the subtitle style card with mouse and keys and compares what it shows with the style
 * record held by the editor's state. Input goes to the shown window, the card writes the record,
 * and the tests read the record and the items back; some write the record directly and check that
 * the menus follow. The fixture puts the record back to the defaults before the card is shown.
 * Several tests depend on the installed fonts and first assert that these fit the case.
 */
#include "CardTestSupport.h"
#include "Fixtures.h"
#include "media/render/FontFace.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace korvani::test {
namespace {

class StyleCardTest : public CardTest {
protected:
    void SetUp() override
    {
        // The editor loads whatever style an earlier run stored; each case starts from the defaults.
        const QJsonObject defaults = QJsonDocument::fromJson(SubtitleSettings().encode()).object();
        // The state takes one value at a time, keyed by the names that encode() writes.
        for (auto field = defaults.begin(); field != defaults.end(); ++field)
            state().setStyleValue(field.key(), field.value().toVariant());
        // The card is shown only once the record equals the defaults; a key that did not take
        // stops the test here.
        ASSERT_TRUE(style() == SubtitleSettings());
        show("SubtitleCard", 674, 230);
    }

    // A reference to the live record: copy it to keep the values from before a change.
    const SubtitleSettings& style() { return state().subtitleSettings(); }
    QQuickItem* handle(const char* slider) { return item(slider)->property("handle").value<QQuickItem*>(); }

    // Drags a slider's knob horizontally to `toX` in one-point steps; returns every value of
    // `field` the style took on the way.
    std::vector<double> dragKnob(const char* slider, qreal toX, double SubtitleSettings::*field)
    {
        std::vector<double> written;
        // The signal stands for the whole record, so `field` is noted at each one without
        // comparing it with the last value.
        auto connection = QObject::connect(&state(), &ContentView::subtitleSettingsChanged, [&] {
            written.push_back(style().*field);
        });
        const QPointF start = sceneRect(handle(slider)).center();
        press(scene.window.get(), start);
        const qreal step = toX > start.x() ? 1 : -1;
        // Multiplying by `step` lets one condition serve both directions. From 100 to 103 the
        // moves go to 100, 101 and 102 and the release lands on 103; from 103 to 100 they go to
        // 103, 102 and 101.
        for (qreal x = start.x(); (toX - x) * step > 0; x += step)
            moveTo(scene.window.get(), {x, start.y()});
        release(scene.window.get(), {toX, start.y()});
        // The handler writes into the local `written`, so it must be gone before this returns.
        QObject::disconnect(connection);
        return written;
    }

    static bool installed(const std::string& family)
    {
        const auto& families = SubtitleSettings::fontFamilies();
        return std::find(families.begin(), families.end(), family) != families.end();
    }
    // The style name the Weight menu lists for a face of `family`, empty when it lists none.
    static QString listedName(const std::string& family, const QString& postscript)
    {
        // Each pair holds the style name shown in the menu and the PostScript name kept in the
        // record; the second is matched and the first returned.
        for (const auto& [name, face] : SubtitleSettings::weights(family))
            if (face == postscript.toStdString())
                return QString::fromStdString(name);
        return {};
    }
    // Opens a menu as a person would; returns its list's entries once it is open.
    std::vector<QQuickItem*> openEntries(const char* menu)
    {
        auto* popup = item(menu)->property("popup").value<QObject*>();
        click(scene.window.get(), sceneRect(item(menu)).center());
        // The popup opens over several event loop turns, and its entries may not be laid out until
        // a frame has been drawn, so both are waited for.
        EXPECT_TRUE(spinUntil([&] { return popup->property("opened").toBool(); }, std::chrono::seconds(2)));
        waitForFrame(scene.window.get());
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        std::vector<QQuickItem*> entries;
        // A list view keeps its entries as children of an inner content item, which can also hold
        // helpers such as a highlight; the test for visible text leaves those out. The order of
        // the children need not be the menu's.
        for (QQuickItem* entry : list->property("contentItem").value<QQuickItem*>()->childItems())
            if (entry->isVisible() && !entry->property("text").toString().isEmpty())
                entries.push_back(entry);
        return entries;
    }
};

TEST_F(StyleCardTest, ShowsTheDefaultStyle)
{
    // Where Helvetica Neue is not installed the menus show the face that stands in for it.
    const QString family = installed("Helvetica Neue") ? QStringLiteral("Helvetica Neue")
                                                       : FontFace::named("HelveticaNeue-Bold").family;
    EXPECT_EQ(item("fontMenu")->property("displayText").toString(), family);
    EXPECT_EQ(text("sizeLabel"), "72pt");
    EXPECT_EQ(item("textColorWell")->property("value").value<QColor>(), QColor(Qt::white));
    EXPECT_TRUE(item("shadowSwitch")->property("checked").toBool());
    EXPECT_TRUE(item("shadowColorWell")->isVisible());
    EXPECT_EQ(item("shadowColorWell")->property("value").value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(item("blurBox")->isVisible());
    EXPECT_EQ(text("blurLabel"), "8px");
    EXPECT_TRUE(item("popSwitch")->property("checked").toBool());
    // The slider holds 1 minus the vertical position, so the default of 0.85 reads 0.15.
    EXPECT_NEAR(findItem(item("positionSlider"), "control")->property("value").toDouble(), 0.15, 1e-9);
}

TEST_F(StyleCardTest, SizeAndBlurWriteOnlyTheirSteps)
{
    const auto sizes = dragKnob("sizeSlider", sceneRect(item("sizeSlider")).right() + 30, &SubtitleSettings::fontSize);
    // From 72 to 120 in steps of 2 there are 24 new values; ten of them are enough to show that
    // the record follows the drag and not just the release.
    ASSERT_GE(sizes.size(), 10u) << "the size is written while the knob moves";
    for (double size : sizes) {
        EXPECT_GE(size, 36);
        EXPECT_LE(size, 120);
        EXPECT_EQ(std::fmod(size, 2.0), 0.0) << size;
    }
    EXPECT_EQ(style().fontSize, 120);
    EXPECT_EQ(text("sizeLabel"), "120pt");

    const auto radii = dragKnob("blurSlider", sceneRect(item("blurSlider")).left() - 30, &SubtitleSettings::shadowRadius);
    // Only 7 whole values lie below the default of 8, so fewer writes are asked for than with the
    // size.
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
    // A copy, since style() would show the changed record later on.
    const SubtitleSettings before = style();
    // In place before the click, so the fade stands still until run() and the box can be checked
    // while it still shows.
    AnimationClock clock;
    click(scene.window.get(), sceneRect(item("shadowSwitch")).center());
    EXPECT_FALSE(style().hasShadow);
    // They fade and shrink over 0.18 s, then are gone.
    EXPECT_TRUE(item("blurBox")->isVisible());
    // Twelve frames of 16 ms, the first whole number of frames past the 180 ms fade.
    clock.run(192);
    EXPECT_FALSE(item("blurBoxSlot")->isVisible());
    EXPECT_FALSE(item("shadowColorWell")->isVisible());
    EXPECT_EQ(style().shadowRadius, before.shadowRadius);
    EXPECT_EQ(style().shadowColor(), before.shadowColor());

    click(scene.window.get(), sceneRect(item("shadowSwitch")).center());
    EXPECT_TRUE(style().hasShadow);
    clock.run(192);
    EXPECT_EQ(item("blurBox")->opacity(), 1.0);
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
    // The faces are listed with the heaviest last, and that is the one a newly chosen family gets.
    EXPECT_EQ(style().fontPostscriptName, faces.back().second);
    EXPECT_EQ(item("weightMenu")->property("currentText").toString(), QString::fromStdString(faces.back().first));
}

// On a first start the default family is not installed: the menus show the family and face
// that the captions are drawn with, and the record keeps its own until the user picks one.
TEST_F(StyleCardTest, AFamilyThatIsNotInstalledShowsTheFaceDrawnForIt)
{
    const SubtitleSettings stored;
    ASSERT_FALSE(installed(stored.fontFamilyName)) << "the set-up installs no " << stored.fontFamilyName;
    const FontFace drawn = FontFace::named(style().fontPostscriptName);
    const QString drawnName = listedName(drawn.family.toStdString(), drawn.postscriptName);
    ASSERT_FALSE(drawnName.isEmpty()) << drawn.postscriptName.toStdString();
    auto* fontMenu = item("fontMenu");
    auto* weightMenu = item("weightMenu");
    EXPECT_EQ(fontMenu->property("displayText").toString(), drawn.family);
    EXPECT_EQ(fontMenu->property("currentText").toString(), drawn.family);
    EXPECT_EQ(weightMenu->property("currentText").toString(), drawnName);
    EXPECT_EQ(weightMenu->property("displayText").toString(), drawnName);
    EXPECT_EQ(style().fontFamilyName, stored.fontFamilyName);
    EXPECT_EQ(style().fontPostscriptName, stored.fontPostscriptName);

    // Picking another face of the family shown picks that family and face.
    const int count = weightMenu->property("count").toInt();
    ASSERT_GE(count, 2) << drawn.family.toStdString();
    weightMenu->forceActiveFocus();
    // Moves to a neighbour that exists: down from the first entry, up from the others. With at
    // least two faces the key cannot run off the list.
    QTest::keyClick(scene.window.get(), weightMenu->property("currentIndex").toInt() > 0 ? Qt::Key_Up : Qt::Key_Down);
    const QString picked = weightMenu->property("currentValue").toString();
    EXPECT_NE(picked, drawn.postscriptName);
    // Only the weight was picked, yet the family has to change with it; otherwise the record would
    // pair the missing family with a face of another.
    EXPECT_EQ(QString::fromStdString(style().fontFamilyName), drawn.family);
    EXPECT_EQ(QString::fromStdString(style().fontPostscriptName), picked);
    EXPECT_EQ(fontMenu->property("displayText").toString(), drawn.family);
    EXPECT_EQ(weightMenu->property("currentText").toString(), listedName(style().fontFamilyName, picked));

    // Both menus follow the record from then on.
    fontMenu->forceActiveFocus();
    QTest::keyClick(scene.window.get(), fontMenu->property("currentIndex").toInt() > 0 ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_NE(QString::fromStdString(style().fontFamilyName), drawn.family);
    EXPECT_EQ(fontMenu->property("displayText").toString(), QString::fromStdString(style().fontFamilyName));
    EXPECT_EQ(weightMenu->property("currentText").toString(),
              listedName(style().fontFamilyName, QString::fromStdString(style().fontPostscriptName)));
}

TEST_F(StyleCardTest, TheWeightListIsWideEnoughForItsLongestFace)
{
    // The installed family with the widest face name, which a list as narrow as the button
    // (90 less the entries' and the list's padding) would elide.
    QFont menuFont;
    menuFont.setPixelSize(12);
    const QFontMetricsF metrics(menuFont);
    std::string family;
    QString longest;
    for (const auto& candidate : SubtitleSettings::fontFamilies())
        for (const auto& [name, postscript] : SubtitleSettings::weights(candidate))
            if (metrics.horizontalAdvance(QString::fromStdString(name)) > metrics.horizontalAdvance(longest)) {
                family = candidate;
                longest = QString::fromStdString(name);
            }
    // 90 less 6 on either side and 2 more leaves 76. If the longest name fitted in that, even a
    // list as narrow as the button would not elide it and the checks below would prove nothing.
    ASSERT_GT(metrics.horizontalAdvance(longest), 90 - 2 * 6 - 2) << "“" << longest.toStdString() << "” fits";
    state().chooseFontFamily(QString::fromStdString(family));
    waitForFrame(scene.window.get());

    const auto entries = openEntries("weightMenu");
    EXPECT_EQ(static_cast<int>(entries.size()), item("weightMenu")->property("count").toInt());
    bool sawLongest = false;
    for (QQuickItem* entry : entries) {
        const QString name = entry->property("text").toString();
        SCOPED_TRACE(name.toStdString());
        sawLongest |= name == longest;
        // The label has room for its whole text, so nothing is elided.
        auto* label = entry->property("contentItem").value<QQuickItem*>();
        // implicitWidth is what the whole text needs and width is what it gets; the extra half
        // covers rounding.
        EXPECT_LE(label->implicitWidth(), label->width() + 0.5);
    }
    EXPECT_TRUE(sawLongest);
    EXPECT_EQ(item("weightMenu")->width(), 90) << "the button keeps its width";
}

// The closed Weight box cuts a face name longer than itself with "…", so faces that share their
// first word ("Condensed", "Condensed Bold Italic") do not read alike; a short name shows whole.
TEST_F(StyleCardTest, TheClosedWeightBoxElidesALongFaceName)
{
    QFont menuFont;
    menuFont.setPixelSize(12);
    const QFontMetricsF metrics(menuFont);
    std::string family, longest, shortest;
    QString longestName, shortestName;
    for (const auto& candidate : SubtitleSettings::fontFamilies())
        for (const auto& [name, postscript] : SubtitleSettings::weights(candidate))
            if (metrics.horizontalAdvance(QString::fromStdString(name)) > metrics.horizontalAdvance(longestName)) {
                family = candidate;
                // Two names are kept for the face: the PostScript name to write into the record,
                // and the style name to measure and compare.
                longest = postscript;
                longestName = QString::fromStdString(name);
            }
    for (const auto& [name, postscript] : SubtitleSettings::weights(family))
        if (shortestName.isEmpty() || metrics.horizontalAdvance(QString::fromStdString(name)) <
                                          metrics.horizontalAdvance(shortestName)) {
            shortest = postscript;
            shortestName = QString::fromStdString(name);
        }
    // Measured against the full 90 of the box, padding included, so the name cannot fit whatever
    // the padding is.
    ASSERT_GT(metrics.horizontalAdvance(longestName), 90) << "“" << longestName.toStdString() << "” fits";
    state().chooseFontFamily(QString::fromStdString(family));
    // Set after the family, because choosing a family selects its heaviest face and would
    // overwrite this one.
    state().setStyleValue("fontPostscriptName", QString::fromStdString(longest));
    waitForFrame(scene.window.get());

    auto* label = item("weightMenu")->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), longestName);
    EXPECT_EQ(label->property("elide").toInt(), int(Qt::ElideRight));
    // `elide` only states the mode; `truncated` tells that the text really was cut.
    EXPECT_TRUE(label->property("truncated").toBool()) << "“" << longestName.toStdString() << "” shown whole";
    EXPECT_LE(label->x() + label->width(), item("weightMenu")->width()) << "the text stays inside the box";

    state().setStyleValue("fontPostscriptName", QString::fromStdString(shortest));
    waitForFrame(scene.window.get());
    EXPECT_EQ(label->property("text").toString(), shortestName);
    ASSERT_LT(metrics.horizontalAdvance(shortestName), 40) << "“" << shortestName.toStdString() << "” is long";
    EXPECT_FALSE(label->property("truncated").toBool()) << "“" << shortestName.toStdString() << "” cut";
}

TEST_F(StyleCardTest, ThePositionSliderIsUpsideDown)
{
    auto* control = findItem(item("positionSlider"), "control");
    const QRectF track = sceneRect(control);
    const QPointF knob = sceneRect(control->property("handle").value<QQuickItem*>()).center();
    press(scene.window.get(), knob);
    // Screen y grows downwards, so this moves the knob up, 4 at a time and on to 20 past the end
    // of the track, where the value must stop at exactly 0.
    for (qreal y = knob.y(); y > track.top() - 20; y -= 4)
        moveTo(scene.window.get(), {knob.x(), y});
    release(scene.window.get(), {knob.x(), track.top() - 20});
    EXPECT_EQ(style().verticalPosition, 0.0) << "knob at the top: captions at the top";

    // The knob has moved, so its centre is read again; a press at the old place would not grab it.
    const QPointF top = sceneRect(control->property("handle").value<QQuickItem*>()).center();
    press(scene.window.get(), top);
    for (qreal y = top.y(); y < track.bottom() + 20; y += 4)
        moveTo(scene.window.get(), {top.x(), y});
    release(scene.window.get(), {top.x(), track.bottom() + 20});
    EXPECT_EQ(style().verticalPosition, 1.0);
}

} // namespace
} // namespace korvani::test
