#include "media/export/ExportSession.h"

#include "CutFixture.h"
#include "Fixtures.h"
#include "media/render/TextLayer.h"

#include <gtest/gtest.h>

using namespace korvani;
using namespace korvani::test;

namespace {

// Whether a 270 × 480 view of the output holds the caption's red at `seconds`.
bool showsCaption(const std::filesystem::path& file, double seconds)
{
    const auto rgb = rgbFrame(file, seconds, 270, 480);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] > 170 && rgb[i + 1] < 90 && rgb[i + 2] < 90)
            return true;
    return false;
}

} // namespace

// The layer tree is drawn into every frame at the frame's composition time: a caption shown
// from 0.5 to 0.9 s on the timeline, which begins with a 0.25 s pre-roll, is in the file from
// 0.25 to 0.65 s and nowhere else.
TEST(ExportSession, BurnsTheLayerTreeInAtCompositionTime)
{
    TempDir dir;
    const auto source = dir / "grey.mp4";
    ffmpeg({"-f", "lavfi", "-i", "color=gray:size=1920x1080:rate=30:duration=3", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", source.string()});
    Cut cut = makeCut(source, {{1.0, 2.0}});

    auto caption = std::make_shared<TextLayer>();
    caption->string = "MMMM";
    caption->font = "DejaVuSans-Bold";
    caption->fontSize = 160;
    caption->foregroundColor = QColor(255, 0, 0);
    caption->alignmentMode = TextAlignment::center;
    caption->frame = {90, 1200, 900, 400};
    caption->opacity = 0;
    auto visible = std::make_shared<BasicAnimation>();
    visible->keyPath = "opacity";
    visible->fromValue = visible->toValue = 1;
    visible->beginTime = 0.5;
    visible->duration = 0.4;
    visible->isRemovedOnCompletion = false;
    caption->add(visible, "visibility");
    auto video = std::make_shared<Layer>();
    video->frame = {0, 0, 1080, 1920};
    auto root = std::make_shared<Layer>();
    root->frame = {0, 0, 1080, 1920};
    root->beginTime = AVCoreAnimationBeginTimeAtZero;
    root->addSublayer(video);
    root->addSublayer(caption);
    cut.videoComposition.animationTool = std::make_shared<AnimationTool>(AnimationTool{video, root});

    const auto output = dir / "captioned.mp4";
    const auto session = exportCut(cut, output);
    ASSERT_EQ(session->status(), ExportSession::Status::completed);
    for (const double t : {0.05, 0.2, 0.7, 0.9})
        EXPECT_FALSE(showsCaption(output, t)) << t;
    for (const double t : {0.3, 0.45, 0.6})
        EXPECT_TRUE(showsCaption(output, t)) << t;
}
