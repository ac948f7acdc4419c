/*
 * Checks the wrapping row layout twice: through its static functions on plain sizes, and through
 * the QML item with real children. The table cases feed the size reported by sizeThatFits back
 * into placeSubviews as bounds, so both functions have to break rows at the same places. The
 * spacing is 5 across and 6 down throughout, which makes the expected positions easy to work out
 * by hand. The QML tests call ensurePolished before reading geometry, so that a pending layout
 * pass has run.
 */
#include "QuickTestSupport.h"

#include "ui/WordFlowLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using korvani::WordFlowLayout;
using namespace korvani::test;

namespace {

struct FlowCase {
    const char* name;
    std::optional<qreal> width;
    std::vector<QSizeF> sizes;
    QSizeF expectedSize;
    std::vector<QPointF> expectedOrigins;  // placed in bounds at (0, 0) of the reported size
};

class WordFlowLayoutCases : public ::testing::TestWithParam<FlowCase> {};

TEST_P(WordFlowLayoutCases, SizesAndPlacesTheSameRows)
{
    const FlowCase& c = GetParam();
    const QSizeF size = WordFlowLayout::sizeThatFits(c.width, c.sizes, 5, 6);
    EXPECT_EQ(size, c.expectedSize);
    const auto origins = WordFlowLayout::placeSubviews(QRectF(QPointF(0, 0), size), c.sizes, 5, 6);
    EXPECT_EQ(origins, c.expectedOrigins);
}

const QSizeF w100(100, 20);

// Three 100-wide items need 100 + 5 + 100 + 5 + 100 = 310, so 310 holds them and 309 does not.
// With no width, 200 + 5 + 190 = 395 fits in 400, but the next item would end at 410 and drops to
// y = 20 + 6 = 26. The reported width is the proposed one even when the rows are narrower or there
// are no items.
INSTANTIATE_TEST_SUITE_P(
    Flow, WordFlowLayoutCases,
    ::testing::Values(
        FlowCase{"NoProposedWidthWrapsAt400", std::nullopt,
                 {QSizeF(200, 20), QSizeF(190, 20), QSizeF(10, 20)},
                 {400, 46}, {{0, 0}, {205, 0}, {0, 26}}},
        FlowCase{"ThirdItemEndsExactlyAtTheEdge", 310.0, {w100, w100, w100},
                 {310, 20}, {{0, 0}, {105, 0}, {210, 0}}},
        FlowCase{"ThirdItemWrapsOnePointShort", 309.0, {w100, w100, w100},
                 {309, 46}, {{0, 0}, {105, 0}, {0, 26}}},
        FlowCase{"OverWideFirstItemStaysAndOverflows", 400.0, {QSizeF(500, 20), QSizeF(50, 20)},
                 {400, 46}, {{0, 0}, {0, 26}}},
        FlowCase{"RowsAreAsTallAsTheirTallestItem", 120.0,
                 {QSizeF(50, 20), QSizeF(50, 24), QSizeF(50, 18), QSizeF(50, 18)},
                 {120, 48}, {{0, 0}, {55, 0}, {0, 30}, {55, 30}}},
        FlowCase{"NoChildren", 250.0, {}, {250, 0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordFlowLayout, PlacesWithinBoundsOfAnOffsetOrigin)
{
    // The wrap test uses the bounds' own left and right edges, not 0 and the width.
    const std::vector<QSizeF> sizes{w100, w100, w100};
    // The right edge is 40 + 210 = 250. The second word ends at 245 and stays; comparing that 245
    // with the width 210 would wrap it. The third would end at 350, so it moves to y = 30 + 20 + 6
    // = 56.
    const auto origins = WordFlowLayout::placeSubviews(QRectF(40, 30, 210, 50), sizes, 5, 6);
    EXPECT_EQ(origins, (std::vector<QPointF>{{40, 30}, {145, 30}, {40, 56}}));
}

TEST(WordFlowLayout, LaysOutItsQmlChildrenByTheirImplicitSizes)
{
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        Item {
            property alias flowWidth: flow.width
            WordFlowLayout {
                id: flow
                objectName: "flow"
                width: 309
                hSpacing: 5
                vSpacing: 6
                Repeater {
                    model: 3
                    Rectangle { implicitWidth: 100; implicitHeight: 20 + index * 2 }
                }
                Rectangle { implicitWidth: 30; implicitHeight: 10; visible: false }
            }
        })", 500, 300);
    auto* flow = findItem(scene.root, "flow");
    ASSERT_TRUE(flow);
    flow->ensurePolished();
    std::vector<QRectF> rects;
    // The Repeater is itself a child item, so it is skipped here along with the hidden rectangle.
    // The first row is 22 high, its taller word, which puts the second at 22 + 6 = 28 and the
    // total at 28 + 24 = 52.
    for (QQuickItem* child : flow->childItems()) {
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            rects.emplace_back(child->position(), child->size());
    }
    EXPECT_EQ(rects, (std::vector<QRectF>{{0, 0, 100, 20}, {105, 0, 100, 22}, {0, 28, 100, 24}}));
    EXPECT_EQ(flow->implicitHeight(), 52);

    // Widening lets the third word back on the first row.
    scene.root->setProperty("flowWidth", 310);
    flow->ensurePolished();
    EXPECT_EQ(flow->implicitHeight(), 24);
}

TEST(WordFlowLayout, TakesFourHundredWhenNoWidthIsGiven)
{
    auto scene = showQml(R"(
        import QtQuick
        import Korvani.Ui
        WordFlowLayout {
            hSpacing: 5
            vSpacing: 6
            Repeater { model: 5; Rectangle { implicitWidth: 100; implicitHeight: 20 } }
        })", 800, 300);
    scene.root->ensurePolished();
    // Three words take 310 and a fourth would end at 415, so the five split into 3 and 2: 20 + 6 +
    // 20 = 46.
    EXPECT_EQ(scene.root->implicitWidth(), 400);
    EXPECT_EQ(scene.root->width(), 400);
    EXPECT_EQ(scene.root->implicitHeight(), 46);
}

} // namespace
