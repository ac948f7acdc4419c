/*
 * Checks the export card's summary, hint and buttons against editor states that are set directly,
 * without building a preview or exporting. The fixture shows the card before each test; the tests
 * then change the state through ContentViewProbe or the view itself and read the items by name.
 * Fades and springs are stepped with AnimationClock, so states halfway can be checked too.
 */
#include "CardTestSupport.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

class ExportCardTest : public CardTest {
protected:
    void SetUp() override { show("ExportCard", 292, 230); }

    // Words one after another with these lengths, all selected.
    void selectWords(const std::vector<double>& lengths)
    {
        std::vector<SpeechSegment> words;
        std::set<int> selected;
        double t = 0;
        for (double length : lengths) {
            words.push_back({"word" + std::to_string(words.size()), t, t + length});
            // The set's size before the insertion is the next index, so it matches the word just
            // added. Lengths {30, 30} give words at 0–30 and 30.5–60.5 with indices 0 and 1.
            selected.insert(static_cast<int>(selected.size()));
            t += length + 0.5;
        }
        ContentViewProbe::setWords(state(), words, selected);
    }
};

TEST_F(ExportCardTest, SummaryOfTheSelection)
{
    struct Case {
        std::vector<double> lengths;
        const char* duration;
        const char* words;
    };
    // These sit on the edges of the format: 59.96 is below a minute and rounds to "60.0s", not
    // "1:00", while 3599.9 drops its fraction and stays at "59:59".
    const Case cases[] = {
        {{0.0}, "0.0s", "1 word · 1080 × 1920"},
        {{59.96}, "60.0s", "1 word · 1080 × 1920"},
        {{30, 30}, "1:00", "2 words · 1080 × 1920"},
        {{3599.9}, "59:59", "1 word · 1080 × 1920"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        selectWords(c.lengths);
        EXPECT_EQ(text("exportDuration"), QString::fromUtf8(c.duration));
        EXPECT_EQ(text("exportWords"), QString::fromUtf8(c.words));
    }
    EXPECT_TRUE(item("previewButton")->isEnabled());
    EXPECT_FALSE(item("exportButton")->isEnabled()) << "no preview to export yet";
    AnimationClock clock;
    clock.run(180);
    EXPECT_EQ(item("exportSummaryText")->opacity(), 1.0);
    EXPECT_EQ(item("exportHint")->opacity(), 0.0);

    // Selecting nothing cross-fades to the hint over 0.18 s.
    state().selectNone();
    EXPECT_FALSE(item("previewButton")->isEnabled());
    // Six frames of 16 ms are about half of the 180 ms fade; the second 96 brings the total to 192
    // ms, just past its end.
    clock.run(96);
    const qreal midway = item("exportHint")->opacity();
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0);
    clock.run(96);
    EXPECT_EQ(item("exportHint")->opacity(), 1.0);
    EXPECT_EQ(item("exportSummaryText")->opacity(), 0.0);
    // The hint stands where the summary stood: on the middle of the taller summary, not at its top.
    QQuickItem* hint = item("exportHint");
    QQuickItem* summary = item("exportSummaryText");
    EXPECT_NEAR(hint->y() + hint->height() / 2, summary->y() + summary->height() / 2, 1.0);
    EXPECT_EQ(hint->x(), summary->x());
}

TEST_F(ExportCardTest, StopShowsOnlyForThePreviewBuildAndTheExport)
{
    selectWords({1, 1});
    EXPECT_FALSE(item("exportStopButton")->isVisible());
    ContentViewProbe::setBusy(state(), true, false, false);
    // Gives a button that wrongly appears the time to do so before its absence is checked.
    settle(50);
    EXPECT_FALSE(item("exportStopButton")->isVisible()) << "a transcription has its Stop in the file card";
    EXPECT_FALSE(item("previewButton")->isEnabled());
    ContentViewProbe::setBusy(state(), false, false, true);
    settle(50);
    EXPECT_TRUE(item("exportStopButton")->isVisible());
    EXPECT_FALSE(item("previewButton")->isEnabled());
    EXPECT_FALSE(item("exportButton")->isEnabled());
    AnimationClock clock;
    ContentViewProbe::setBusy(state(), false, false, false);
    clock.run(16);
    EXPECT_TRUE(item("exportStopButton")->isVisible()) << "Stop leaves along its spring, not at once";
    clock.run(1000);
    EXPECT_FALSE(item("exportStopButton")->isVisible());
}

} // namespace
} // namespace korvani::test
