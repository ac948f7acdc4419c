/*
 * Sets the editor's progress through ContentViewProbe and checks what the progress card draws for
 * it: the width of the fill, the percentage, the phase label and the colour of the status dot.
 * Changes of progress go through setProgress(), which lets the fill finish its run before the card
 * is read. The dot and the label also depend on the busy flags, so the tests that set those clear
 * them again at the end.
 */
#include "CardTestSupport.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

// The progress card alone, its bar 300 wide.
class ProgressCardTest : public CardTest {
protected:
    void SetUp() override
    {
        show("ProgressCard", 332, 100);
        ASSERT_EQ(item("progressBar")->width(), 300);
    }

    QColor dot() { return item("statusDot")->property("color").value<QColor>(); }
    void setProgress(double p)
    {
        ContentViewProbe::setProgress(*editor.view, p);
        // The fill runs to its new width over 0.25 s.
        const qreal target = editor.view->barWidth(300);
        AnimationClock clock;
        // Frames are 16 ms, so this is fifteen of them and a last one of 10, exactly the 0.25 s.
        clock.run(250);
        ASSERT_NEAR(item("progressFill")->width(), target, 1e-9);
    }
};

// A channel rounded to 8 bits can be off by half of 1/255, about 0.00196, which 0.002 just lets
// through.
void expectColour(const QColor& actual, const QColor& expected)
{
    EXPECT_NEAR(actual.redF(), expected.redF(), 0.002);
    EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.002);
    EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.002);
    EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.002);
}

struct ProgressCase {
    double progress;
    qreal fillWidth;
    const char* percent;
    const char* phase;  // empty: no phase label and no highlight
};

TEST_F(ProgressCardTest, BarPercentageAndPhase)
{
    // Three rows pin the edges: 0.001 would fill 0.3 of 300 but gets a width of 10; 0.29 * 100
    // comes out just under 29 in floating point and is cut to 28; 0.2999 is still extracting where
    // 0.3 is transcribing.
    const ProgressCase cases[] = {
        {0.0, 0, "0%", ""},
        {0.001, 10, "0%", "Extracting audio"},
        {0.29, 87, "28%", "Extracting audio"},
        {0.2999, 89.97, "29%", "Extracting audio"},
        {0.3, 90, "30%", "Transcribing"},
        {0.5, 150, "50%", "Transcribing"},
        {0.999, 299.7, "99%", "Transcribing"},
        {1.0, 300, "100%", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        setProgress(c.progress);
        EXPECT_NEAR(item("progressFill")->width(), c.fillWidth, 1e-9);
        EXPECT_EQ(text("percentText"), c.percent);
        const bool midway = *c.phase != 0;
        EXPECT_EQ(item("phaseText")->isVisible(), midway);
        EXPECT_EQ(item("progressHighlight")->isVisible(), midway);
        if (midway) {
            EXPECT_EQ(text("phaseText"), c.phase);
            EXPECT_EQ(item("progressHighlight")->width(), item("progressFill")->width());
            EXPECT_EQ(item("progressHighlight")->y(), 0.5);
        }
    }
}

TEST_F(ProgressCardTest, DotColours)
{
    const QColor accent = QColor::fromRgbF(0.24f, 0.60f, 1.00f);
    const QColor green = QColor::fromRgbF(0.25f, 0.85f, 0.55f);
    const QColor stopHi = QColor::fromRgbF(0.95f, 0.34f, 0.34f);

    {
        SCOPED_TRACE("dim white at the start");
        expectColour(dot(), QColor::fromRgbF(1, 1, 1, 0.25f));
    }
    setProgress(0.6);
    const QColor orange = dot();
    EXPECT_GT(orange.redF(), 0.9);
    EXPECT_GT(orange.greenF(), 0.4);
    EXPECT_LT(orange.blueF(), 0.2);
    EXPECT_NE(orange, stopHi);
    EXPECT_TRUE(item("phaseText")->isVisible()) << "a stopped transcription still names its phase";
    setProgress(1.0);
    expectColour(dot(), green);
    // Progress is still 1 here, so the accent colour shows that being busy wins over the green of
    // a finished run.
    ContentViewProbe::setBusy(*editor.view, true, false, false);
    expectColour(dot(), accent);
    ContentViewProbe::setBusy(*editor.view, false, false, false);
}

TEST_F(ProgressCardTest, PhaseOfAnExportBelowTheTranscriptionBoundary)
{
    ContentViewProbe::setBusy(*editor.view, false, false, true);
    // At 0.1 the label would read "Extracting audio" if no export were running.
    setProgress(0.1);
    EXPECT_EQ(text("phaseText"), "Exporting video");
    ContentViewProbe::setBusy(*editor.view, false, false, false);
}

} // namespace
} // namespace korvani::test
