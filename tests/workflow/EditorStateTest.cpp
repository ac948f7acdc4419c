// The editor state: initial values, the language table, the derived values and the edits that
// the views make (selection and caption style).
#include "EditorTestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <unordered_set>

using namespace korvani;
using namespace std::chrono_literals;

namespace {

// Has to be the key that SubtitleSettings saves under. If the two differ, the cleanup leaves the
// real style in place and the check after the first font size edit fails.
const char* const kStyleKey = "subtitleSettings_v1";

bool styleStored()
{
    // Asks whether the key exists instead of comparing values, so a needless save of the default
    // style is noticed too.
    return QSettings().contains(kStyleKey);
}

void forgetStoredStyle()
{
    QSettings().remove(kStyleKey);
}

std::vector<SpeechSegment> fiveWords()
{
    // Indices 0 to 4 are valid. The pauses between the words belong to no word, so they do not
    // count towards a selected duration.
    return {{"zero", 0.0, 0.4}, {"one", 0.5, 0.9}, {"two", 1.0, 1.25}, {"three", 1.5, 1.9}, {"four", 2.0, 2.5}};
}

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'700'000'000s);
    ContentView::Clock clock()
    {
        // The returned function points back at this object, so the clock has to outlive the editor
        // that holds it and must stay where it is. The tests declare the clock before the editor,
        // which destroys it after the editor.
        return [this] { return now; };
    }
};

class EditorStateTest : public ::testing::Test {
protected:
    // Settings outlive the process, so a style left by an earlier run could change the initial
    // values. Clearing again in TearDown keeps this test's edits from later ones.
    void SetUp() override { forgetStoredStyle(); }
    void TearDown() override { forgetStoredStyle(); }
};

} // namespace

TEST_F(EditorStateTest, StartsEmptyAndSavesNoStyle)
{
    test::Editor editor;
    const ContentView& view = *editor.view;
    EXPECT_FALSE(view.selectedURL());
    EXPECT_EQ(view.selectedLanguage().id, "ru-RU");
    EXPECT_TRUE(view.segments().empty());
    EXPECT_TRUE(view.selectedWordIndices().empty());
    EXPECT_FALSE(view.previewBundle());
    EXPECT_EQ(view.previewPlayer(), nullptr);
    EXPECT_EQ(view.statusText(), "Ready");
    EXPECT_EQ(view.overallProgress(), 0.0);
    EXPECT_FALSE(view.isAnyActive());
    EXPECT_FALSE(view.etaText());
    EXPECT_EQ(view.selectedDuration(), 0.0);
    EXPECT_EQ(view.currentSubtitle(), "");
    EXPECT_EQ(view.subtitleTimer(), nullptr);
    EXPECT_EQ(view.subtitleSettings(), SubtitleSettings());
    EXPECT_EQ(view.emptyStateText(), "Load a video to get started.");
    // Building the editor reads the style but must not write it back; SetUp removed the key, so
    // its presence here could come only from the constructor.
    EXPECT_FALSE(styleStored());
}

TEST_F(EditorStateTest, LanguageTableAndEquality)
{
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ru-RU", "🇷🇺  Russian"},  {"en-US", "🇺🇸  English (US)"}, {"uk-UA", "🇺🇦  Ukrainian"},
        {"fr-FR", "🇫🇷  French"},   {"de-DE", "🇩🇪  German"},       {"es-ES", "🇪🇸  Spanish"},
        {"it-IT", "🇮🇹  Italian"},  {"zh-CN", "🇨🇳  Chinese"},      {"ja-JP", "🇯🇵  Japanese"},
    };
    const auto& languages = ContentView::languages();
    ASSERT_EQ(languages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(languages[i].id, expected[i].first);
        EXPECT_EQ(languages[i].name, expected[i].second);
    }
    // Equality covers the name as well as the id: the same id with another name is a different
    // language.
    EXPECT_FALSE((Language{"en-US", "🇺🇸  English (US)"} == Language{"en-US", "English"}));
    // The hash has to agree with that equality. Inserting an equal copy leaves the size unchanged,
    // and the size matching the table also shows that the table has no duplicates.
    std::unordered_set<Language> distinct(languages.begin(), languages.end());
    distinct.insert(Language{"en-US", "🇺🇸  English (US)"});
    EXPECT_EQ(distinct.size(), languages.size());

    // The menu writes by id; an unknown id changes nothing.
    test::Editor editor;
    editor.view->setSelectedLanguageId("ja-JP");
    EXPECT_EQ(editor.view->selectedLanguage().name, "🇯🇵  Japanese");
    editor.view->setSelectedLanguageId("xx-XX");
    EXPECT_EQ(editor.view->selectedLanguage().id, "ja-JP");
}

TEST_F(EditorStateTest, SelectionKeepsSourceOrderAndSumsOnlyForwardWords)
{
    test::Editor editor;
    ContentView& view = *editor.view;
    // The indices are given out of order on purpose. The set sorts them to 0, 2, 3, and the
    // selected words have to follow that order.
    ContentViewProbe::setWords(view, fiveWords(), {3, 0, 2});
    std::vector<std::string> texts;
    for (const auto& word : view.selectedSegments())
        texts.push_back(word.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"zero", "two", "three"}));

    // The sum is 0.4 + 0.25 = 0.65. The third word ends before it starts, so it adds nothing,
    // where a plain subtraction would take 0.5 away. It still counts as selected.
    ContentViewProbe::setWords(view, {{"a", 0.0, 0.4}, {"b", 1.0, 1.25}, {"backwards", 2.0, 1.5}}, {0, 1, 2});
    EXPECT_NEAR(view.selectedDuration(), 0.65, 1e-12);
    EXPECT_EQ(view.selectedCount(), 3);
}

TEST_F(EditorStateTest, TimeLeftFollowsProgressAndElapsedTime)
{
    struct Case {
        const char* name;
        bool active;
        double progress;
        std::chrono::nanoseconds elapsed;
        std::optional<std::string> expected;
    };
    // At progress 0.5 the remaining time equals the elapsed time.
    const std::vector<Case> cases{
        {"not running", false, 1.0, 10s, std::nullopt},
        {"progress exactly 0.05", true, 0.05, 10s, std::nullopt},
        {"progress 0.06", true, 0.06, 10s, "~2m 36s left"},
        {"remaining 10", true, 0.5, 10s, "~10s left"},
        {"remaining 3", true, 0.4, 2s, "Almost done…"},
        {"remaining 4.999", true, 0.5, 4999ms, "Almost done…"},
        {"remaining 5", true, 0.5, 5s, "~5s left"},
        {"remaining 59.9", true, 0.5, 59900ms, "~59s left"},
        {"remaining 60", true, 0.5, 60s, "~1m 0s left"},
        {"remaining 125.7", true, 0.5, 125700ms, "~2m 5s left"},
        {"remaining one hour", true, 0.5, 3600s, "~60m 0s left"},
        {"start in the future", true, 0.5, -30s, "Almost done…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        test::Editor editor(clock.clock());
        ContentView& view = *editor.view;
        ContentViewProbe::setBusy(view, c.active, false, false);
        // The start time is read from the manual clock, so it has to be marked before the clock
        // moves; otherwise the elapsed time would be zero.
        ContentViewProbe::markStart(view);
        clock.now += c.elapsed;
        ContentViewProbe::setProgress(view, c.progress);
        EXPECT_EQ(view.etaText(), c.expected);
        // The string form turns a missing estimate into an empty text.
        EXPECT_EQ(view.etaTextOrEmpty().toStdString(), c.expected.value_or(""));
    }

    // No start time: no text, even while running.
    test::Editor editor;
    ContentViewProbe::setBusy(*editor.view, true, false, false);
    ContentViewProbe::setProgress(*editor.view, 0.5);
    EXPECT_FALSE(editor.view->etaText());
}

TEST_F(EditorStateTest, ProgressCardValues)
{
    const QColor accent = QColor::fromRgbF(0.24f, 0.60f, 1.00f);
    const QColor green = QColor::fromRgbF(0.25f, 0.85f, 0.55f);
    const QColor orange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);
    const QColor dim = QColor::fromRgbF(1, 1, 1, 0.25f);
    struct Case {
        double p;
        bool processing, building, exporting;
        QColor dot;
        double bar;  // of 300
        const char* phase;
    };
    // The dot shows accent while an operation runs. When idle it is dim at 0, orange when progress
    // stopped part way and green at 1. The bar is progress times the width, but at width 300 a
    // started run shows at least 10: 0.001 would give 0.3. Zero stays at zero. Building and
    // exporting have their own labels at the tested progress values; otherwise the label changes
    // at exactly 0.3.
    const std::vector<Case> cases{
        {0.0, false, false, false, dim, 0, "Extracting audio"},
        {0.001, true, false, false, accent, 10, "Extracting audio"},
        {0.2999, true, false, false, accent, 89.97, "Extracting audio"},
        {0.3, true, false, false, accent, 90, "Transcribing"},
        {0.5, false, true, false, accent, 150, "Building preview"},
        {0.2, false, false, true, accent, 60, "Exporting video"},
        {0.6, false, false, false, orange, 180, "Transcribing"},
        {1.0, false, false, false, green, 300, "Transcribing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        test::Editor editor;
        ContentView& view = *editor.view;
        ContentViewProbe::setBusy(view, c.processing, c.building, c.exporting);
        ContentViewProbe::setProgress(view, c.p);
        EXPECT_EQ(view.dotColor(), c.dot);
        EXPECT_NEAR(view.barWidth(300), c.bar, 1e-9);
        EXPECT_EQ(view.phaseLabel(), c.phase);
    }
}

TEST_F(EditorStateTest, WordsCardEmptyStateText)
{
    test::Editor editor;
    ContentView& view = *editor.view;
    EXPECT_EQ(view.emptyStateText(), "Load a video to get started.");
    ContentViewProbe::setSelectedURL(view, "/videos/clip.mp4");
    EXPECT_EQ(view.emptyStateText(), "Press Transcribe to start.");
    EXPECT_EQ(view.selectedFileName(), "clip.mp4");
    // The file is still selected here, so the running transcription has to take precedence over
    // the prompt to start one.
    ContentViewProbe::setBusy(view, true, false, false);
    EXPECT_EQ(view.emptyStateText(), "Transcribing…");
}

TEST_F(EditorStateTest, ExportDurationText)
{
    // The form is chosen by the unrounded value: 59.96 is below 60, keeps the one-decimal form and
    // rounds to "60.0s". From 60 on the seconds are cut, not rounded, so 75.9 gives 1:15. There is
    // no hour field, so 3600 gives 60:00.
    const std::vector<std::pair<double, const char*>> cases{
        {0.0, "0.0s"}, {12.34, "12.3s"}, {59.96, "60.0s"}, {60.0, "1:00"},
        {75.9, "1:15"}, {3599.9, "59:59"}, {3600.0, "60:00"},
    };
    for (const auto& [seconds, text] : cases) {
        test::Editor editor;
        // A single selected word starting at 0 makes the selected duration equal to the tested
        // number.
        ContentViewProbe::setWords(*editor.view, {{"word", 0.0, seconds}}, {0});
        EXPECT_EQ(editor.view->exportDurationText(), text) << seconds;
    }
}

TEST_F(EditorStateTest, AllNoneAndTokensChangeTheSelectionOnlyWhileIdle)
{
    test::Editor editor;
    ContentView& view = *editor.view;
    ContentViewProbe::setWords(view, fiveWords(), {});
    int announced = 0;
    // Connected after setWords, so only the edits below are counted: select all, two toggles and
    // select none make 4. The toggle of the missing word 7 must not announce anything.
    QObject::connect(&view, &ContentView::selectedWordIndicesChanged, [&] { ++announced; });

    view.selectAll();
    EXPECT_EQ(view.selectedWordIndices(), (std::set<int>{0, 1, 2, 3, 4}));
    view.toggleWord(2);
    EXPECT_FALSE(view.isWordSelected(2));
    view.toggleWord(2);
    EXPECT_TRUE(view.isWordSelected(2));
    view.selectNone();
    EXPECT_TRUE(view.selectedWordIndices().empty());
    view.toggleWord(7);  // no such token
    EXPECT_TRUE(view.selectedWordIndices().empty());
    EXPECT_EQ(announced, 4);

    // Each kind of operation has to block the edits by itself, so just one flag is set at a time.
    // The selection is empty at this point, so an edit that got through would leave a word in it.
    for (const std::array<bool, 3>& busy : std::initializer_list<std::array<bool, 3>>{
             {true, false, false}, {false, true, false}, {false, false, true}}) {
        ContentViewProbe::setBusy(view, busy[0], busy[1], busy[2]);
        view.selectAll();
        view.toggleWord(1);
        EXPECT_TRUE(view.selectedWordIndices().empty());
        ContentViewProbe::setBusy(view, false, false, false);
    }
}

TEST_F(EditorStateTest, StyleEditsSaveEveryChangeThatIsNotEqual)
{
    test::Editor editor;
    ContentView& view = *editor.view;
    int announced = 0;
    QObject::connect(&view, &ContentView::subtitleSettingsChanged, [&] { ++announced; });

    // 72 is the default size, so the style stays equal to the current one. The save is skipped on
    // equality, not merely when the setter is not called.
    view.setStyleValue("fontSize", 72.0);  // equal: nothing saved
    EXPECT_FALSE(styleStored());
    view.setStyleValue("fontSize", 80.0);
    ASSERT_TRUE(styleStored());
    EXPECT_EQ(SubtitleSettings::load().fontSize, 80.0);

    view.setStyleValue("hasShadow", false);
    view.setStyleValue("verticalPosition", 0.25);
    // The 0.3 alpha has to be dropped: the expected style below is built from the same colour
    // without it.
    view.setTextColor(QColor::fromRgbF(1.0f, 0.0f, 0.5f, 0.3f));
    SubtitleSettings expected;
    expected.fontSize = 80;
    expected.hasShadow = false;
    expected.verticalPosition = 0.25;
    expected.setTextColor(QColor::fromRgbF(1.0f, 0.0f, 0.5f));
    EXPECT_EQ(view.subtitleSettings(), expected);
    EXPECT_EQ(SubtitleSettings::load(), expected);
    EXPECT_EQ(view.subtitleSettingsMap().value("hasShadow").toBool(), false);
    // Font size 80, shadow, position and text colour make 4 announcements; the first call with the
    // equal size adds none.
    EXPECT_EQ(announced, 4);

    // Unknown keys and values of the wrong type leave the style alone.
    view.setStyleValue("noSuchField", 1);
    view.setStyleValue("fontSize", "large");
    EXPECT_EQ(view.subtitleSettings(), expected);
    EXPECT_EQ(announced, 4);

    // Style edits go on while an operation runs.
    ContentViewProbe::setBusy(view, false, false, true);
    view.setShadowColor(QColor::fromRgbF(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(SubtitleSettings::load().shadowColor(), QColor::fromRgbF(0.0f, 0.0f, 1.0f));
}

TEST_F(EditorStateTest, ChoosingAFamilyPicksItsHeaviestFace)
{
    // An installed family with more than one face.
    std::string family;
    // The fonts differ between machines, so the family is looked up at run time. It needs at least
    // two faces, otherwise the lightest and the heaviest would be the same and the checks below
    // would prove nothing.
    for (const std::string& candidate : SubtitleSettings::fontFamilies())
        if (SubtitleSettings::weights(candidate).size() > 1) {
            family = candidate;
            break;
        }
    ASSERT_FALSE(family.empty()) << "no installed family with several faces";
    const auto faces = SubtitleSettings::weights(family);

    test::Editor editor;
    ContentView& view = *editor.view;
    view.chooseFontFamily(QString::fromStdString(family));
    EXPECT_EQ(view.subtitleSettings().fontFamilyName, family);
    // The faces are taken as ordered from light to heavy, with the face name second in each pair,
    // so the last entry is the expected choice.
    EXPECT_EQ(view.subtitleSettings().fontPostscriptName, faces.back().second);
    EXPECT_EQ(SubtitleSettings::load(), view.subtitleSettings());

    // Picking a lighter face, then the same family again: nothing changes.
    view.setStyleValue("fontPostscriptName", QString::fromStdString(faces.front().second));
    view.chooseFontFamily(QString::fromStdString(family));
    EXPECT_EQ(view.subtitleSettings().fontPostscriptName, faces.front().second);

    // A family without faces keeps the face.
    view.chooseFontFamily("No Such Family Anywhere");
    // The family name is stored even though it has no faces to choose from; only the face stays as
    // it was, and the pair is saved like any other edit.
    EXPECT_EQ(view.subtitleSettings().fontFamilyName, "No Such Family Anywhere");
    EXPECT_EQ(view.subtitleSettings().fontPostscriptName, faces.front().second);
    EXPECT_EQ(SubtitleSettings::load(), view.subtitleSettings());
}
