/*
 * Drives the caption overlay and the player view from C++: a small QML scene is shown, properties
 * are set on its root item, and the resulting geometry, scale or player is read back. The overlay
 * tests set a style map and then the caption text, and follow the pop under an AnimationClock or
 * picture by picture. The player tests swap players on one view and watch its sink binding and its
 * hasPicture property.
 */
#include "Fixtures.h"
#include "QuickTestSupport.h"

#include "composition/VideoEditor.h"
#include "media/model/Composition.h"
#include "media/playback/Player.h"
#include "media/playback/PlayerItem.h"
#include "style/SubtitleSettings.h"
#include "ui/PlayerSinkBinding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

using namespace korvani;
using namespace korvani::test;

namespace {

// The overlay takes its style as a map, so the record goes through its own JSON encoding and the
// keys are those that encode() writes.
QVariantMap styleMap(const SubtitleSettings& settings)
{
    return QJsonDocument::fromJson(settings.encode()).object().toVariantMap();
}

QuickScene overlayScene()
{
    return showQml(R"(
        import QtQuick
        import Korvani.Ui
        CaptionOverlay { width: 270; height: 480 }
    )", 270, 480);
}

TEST(CaptionOverlay, TheExportBoxScaledToTheAreaWithTheTextOnItsCentre)
{
    auto scene = overlayScene();
    ASSERT_TRUE(scene.root);
    scene.root->setProperty("style", styleMap(SubtitleSettings{}));
    auto* caption = findItem(scene.root, "captionText");
    ASSERT_TRUE(caption);
    EXPECT_FALSE(caption->isVisible()) << "no caption, nothing shown";

    scene.root->setProperty("captionText", "hello there");
    settle(600);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), 18);
    EXPECT_NEAR(caption->width(), 232.2, 1e-9);
    const QRectF box = caption->mapRectToItem(scene.root, QRectF(0, 0, caption->width(), caption->height()));
    EXPECT_NEAR(box.center().x(), 135, 1e-9);
    // The block is 72 high and keeps 18 clear of either edge, so its centre runs from 54 at
    // position 0 to 426 at position 1. The default position of 0.85 puts it at 54 + 0.85 * 372 =
    // 370.2.
    EXPECT_NEAR(box.center().y(), 370.2, 1e-9);
    EXPECT_TRUE(caption->property("layer").value<QObject*>()->property("enabled").toBool()) << "shadow on";

    SubtitleSettings top;
    top.verticalPosition = 0;
    top.hasShadow = false;
    // The place is read with no event loop turn in between, so it has to follow from the property
    // change itself.
    scene.root->setProperty("style", styleMap(top));
    // Margin 18, block 72: the centre sits 36 below the margin.
    EXPECT_NEAR(caption->mapRectToItem(scene.root, QRectF(0, 0, caption->width(), caption->height())).center().y(),
                18 + 36, 1e-9);
    EXPECT_FALSE(caption->property("layer").value<QObject*>()->property("enabled").toBool());
}

TEST(CaptionOverlay, ANewCaptionPopsInFromSeventyEightPercentWithAnOvershoot)
{
    auto scene = overlayScene();
    ASSERT_TRUE(scene.root);
    scene.root->setProperty("style", styleMap(SubtitleSettings{}));
    scene.root->setProperty("popOnEntry", true);
    auto* caption = findItem(scene.root, "captionText");
    ASSERT_TRUE(caption);

    // Installed before the caption is set, so the pop cannot advance until run() is called and its
    // first scale can be read exactly.
    AnimationClock clock;
    scene.root->setProperty("captionText", "first");
    EXPECT_NEAR(caption->scale(), 0.78, 1e-9);
    qreal largest = 0;
    int settledAt = -1;
    for (int ran = 0; ran < 1000; ran += 16) {
        largest = std::max(largest, caption->scale());
        // The scale must have passed 1 first, so that the climb from 0.78 cannot count as settled.
        // The time noted is that of the first sample within 0.002 of full size from then on; each
        // sample is taken before its 16 ms step.
        if (settledAt < 0 && largest > 1 && std::abs(caption->scale() - 1) < 0.002)
            settledAt = ran;
        clock.run(16);
    }
    EXPECT_GT(largest, 1.01) << "a visible overshoot";
    EXPECT_NEAR(caption->scale(), 1, 1e-3);
    EXPECT_GT(settledAt, 150);
    EXPECT_LT(settledAt, 900);

    // Switched off, the next caption shows at full size straight away.
    scene.root->setProperty("popOnEntry", false);
    // The clock is not run after this, so a scale of exactly 1 means that no pop was started from
    // a smaller size.
    scene.root->setProperty("captionText", "second");
    EXPECT_EQ(caption->scale(), 1);
}

// Over a playing picture the pop is no running animation: the caption moves only when a new
// picture is shown, and still grows from 0.78 past full size and settles there.
TEST(CaptionOverlay, OverPicturesThePopMovesWithEachPicture)
{
    auto scene = overlayScene();
    ASSERT_TRUE(scene.root);
    scene.root->setProperty("style", styleMap(SubtitleSettings{}));
    scene.root->setProperty("popOnEntry", true);
    scene.root->setProperty("stepsWithPictures", true);
    auto* caption = findItem(scene.root, "captionText");
    ASSERT_TRUE(caption);

    AnimationClock clock;
    scene.root->setProperty("captionText", "first");
    EXPECT_NEAR(caption->scale(), 0.78, 1e-9);
    clock.run(48);
    EXPECT_NEAR(caption->scale(), 0.78, 1e-9) << "no animation moves it between pictures";

    qreal largest = 0;
    const auto started = std::chrono::steady_clock::now();
    // settle() waits in real time and leaves the AnimationClock where it is, so what moves the
    // caption here is the pictureShown call. One comes about every 33 ms, some 36 in the 1.2 s.
    while (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1200)) {
        QMetaObject::invokeMethod(scene.root, "pictureShown");
        largest = std::max(largest, caption->scale());
        settle(33);
    }
    EXPECT_GT(largest, 1.01) << "a visible overshoot";
    EXPECT_EQ(caption->scale(), 1) << "settled";
}

TEST(PlayerView, KeepsItsPlayerWhenGivenTheSameOneAgain)
{
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        PlayerView { width: 90; height: 160 }
    )", 90, 160);
    ASSERT_TRUE(scene.root);
    auto* binding = scene.root->findChild<PlayerSinkBinding*>("playerSinkBinding");
    ASSERT_TRUE(binding);
    ASSERT_TRUE(binding->videoSink());

    auto composition = std::make_shared<Composition>();
    Player first(PlayerItem::make(composition));
    Player second(PlayerItem::make(composition));
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&first));
    EXPECT_EQ(binding->player(), &first);
    // The count tells a second attach apart from none, which the player pointer alone cannot show.
    EXPECT_EQ(binding->attachCount(), 1);
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&first));
    EXPECT_EQ(binding->attachCount(), 1) << "the same player is left alone";
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&second));
    EXPECT_EQ(binding->player(), &second);
    EXPECT_EQ(binding->attachCount(), 2);
    // Taking the player away is not counted as an attach. It also leaves the view without
    // `second`, which is destroyed before the scene because it was declared later.
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(nullptr));
    EXPECT_EQ(binding->player(), nullptr);
    EXPECT_EQ(binding->attachCount(), 2);
}

TEST(PlayerView, HasAPictureOnceItsPlayerHandedOneToTheSink)
{
    TempDir folder;
    const auto video = makeVideo(folder / "clip.mp4", {.width = 320, .height = 180, .seconds = 2, .audio = false});
    VideoEditor editor;
    const auto bundle = await(editor.buildBundle(video, {{"word", 0.5, 1.0}}, SubtitleSettings{}));
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        PlayerView { width: 90; height: 160 }
    )", 90, 160);
    ASSERT_TRUE(scene.root);

    Player playing(bundle.previewPlayerItem);
    Player empty(PlayerItem::make(std::make_shared<Composition>()));
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&playing));
    EXPECT_FALSE(scene.root->property("hasPicture").toBool()) << "the player opens its sources later";
    // Up to 10 s are allowed for opening the clip. The steps below mean nothing until one picture
    // has arrived, hence the ASSERT.
    ASSERT_TRUE(spinUntil([&] { return scene.root->property("hasPicture").toBool(); }, std::chrono::seconds(10)));

    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&empty));
    // Leaves time for a late picture from the first player to turn up and fill the view after all.
    settle(100);
    EXPECT_FALSE(scene.root->property("hasPicture").toBool()) << "a player with no pictures leaves the view empty";
    // Back to the first player: the picture it holds is handed over again.
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(&playing));
    EXPECT_TRUE(spinUntil([&] { return scene.root->property("hasPicture").toBool(); }, std::chrono::seconds(1)));
    scene.root->setProperty("player", QVariant::fromValue<QObject*>(nullptr));
    EXPECT_FALSE(scene.root->property("hasPicture").toBool());
}

} // namespace
