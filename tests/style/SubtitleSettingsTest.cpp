/*
 * Checks the subtitle style record: its defaults, equality, colour access, JSON form and storage.
 * A record leaves through encode as a JSON object and returns through decode, while save and load
 * pass such bytes through one QSettings entry. Tests built on StoredStyle first send QSettings to
 * a temporary folder, which keeps them apart from the user's own settings. Loading turns an entry
 * that cannot be decoded into the defaults and brings numbers into their ranges, and in both cases
 * it leaves the stored entry as it was.
 */
#include "style/SubtitleSettings.h"

#include "Fixtures.h"
#include "base/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using korvani::Error;
using korvani::SubtitleSettings;

namespace {

// The entry's name is spelled out again here, so changing it in the settings code makes the
// storage tests fail instead of silently dropping saved styles.
const QString key = QStringLiteral("subtitleSettings_v1");

// Points the application's QSettings at a fresh temporary folder for one test.
class StoredStyle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both formats are redirected, since either may be the one that a plain QSettings object
        // uses. This has to come before the test creates its first QSettings, because setPath does
        // not affect existing objects.
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(dir.path().string()));
        // The application name helps decide which file QSettings opens and is shared by the whole
        // process, so TearDown puts the old one back for the tests that follow.
        previousName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName("style-test");
    }
    void TearDown() override { QCoreApplication::setApplicationName(previousName); }

    // The temporary QSettings writes its pending change out when it is destroyed at the end of the
    // statement, so fileBytes can see the new entry straight away.
    static void store(const QVariant& value) { QSettings().setValue(key, value); }
    static QVariant stored() { return QSettings().value(key); }
    QByteArray fileBytes() const
    {
        // A file that is absent or cannot be opened gives empty bytes, the same result as an empty
        // file.
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    korvani::test::TempDir dir;
    QString previousName;
};

// A record in which every field differs from its default.
SubtitleSettings custom()
{
    // The numbers stay inside the ranges that load enforces: size 36 to 120, radius 1 to 32,
    // position and colours 0 to 1. A value outside them would come back changed and break the
    // tests that compare a loaded record with this one.
    SubtitleSettings s;
    s.fontFamilyName = "Noto Sans Écriture ✓";
    s.fontPostscriptName = "NotoSans-Bold";
    s.fontSize = 36 + (0.1 + 0.2);
    // One third, two thirds and 1e-300 have no short exact decimal form, so they survive a round
    // trip only if the JSON text keeps enough digits.
    s.textColorR = 1.0 / 3;
    s.textColorG = 0.25;
    s.textColorB = 1e-300;
    s.hasShadow = false;
    s.shadowColorR = 0.5;
    s.shadowColorG = 2.0 / 3;
    s.shadowColorB = 0.125;
    s.shadowRadius = 12.75;
    s.verticalPosition = 0.1;
    s.hasPopAnimation = false;
    return s;
}

// JSON text of an object with the twelve other keys valid, plus `rest`.
QByteArray objectWith(const char* rest)
{
    // The object leaves out fontSize and hasPopAnimation for the caller to supply. Unless it is
    // empty, the added text must begin with a comma, because the last pair here ends without one.
    return QByteArray(R"({"hasShadow":true,"fontPostscriptName":"DejaVuSans-Bold","fontFamilyName":"DejaVu Sans",)"
                      R"("textColorR":0.5,"textColorG":0.25,"textColorB":0,"shadowColorR":0,"shadowColorG":0,)"
                      R"("shadowColorB":1,"shadowRadius":3,"verticalPosition":0.5)")
        + rest + "}";
}

} // namespace

TEST(SubtitleSettings, DefaultsAreTheDocumentedStyle)
{
    // The default numbers also lie within the ranges that load enforces: 72 in 36 to 120, 8 in 1
    // to 32 and 0.85 in 0 to 1.
    const SubtitleSettings s;
    EXPECT_EQ(s.fontFamilyName, "Helvetica Neue");
    EXPECT_EQ(s.fontPostscriptName, "HelveticaNeue-Bold");
    EXPECT_EQ(s.fontSize, 72);
    EXPECT_EQ(std::make_tuple(s.textColorR, s.textColorG, s.textColorB), std::make_tuple(1.0, 1.0, 1.0));
    EXPECT_TRUE(s.hasShadow);
    EXPECT_EQ(std::make_tuple(s.shadowColorR, s.shadowColorG, s.shadowColorB), std::make_tuple(0.0, 0.0, 0.0));
    EXPECT_EQ(s.shadowRadius, 8);
    EXPECT_EQ(s.verticalPosition, 0.85);
    EXPECT_TRUE(s.hasPopAnimation);
}

TEST(SubtitleSettings, EqualityLooksAtEveryField)
{
    // Each entry moves one field away from its default, and a failure reports its index in this
    // list. The size 72.0000001 shows that numbers are compared without a tolerance. A field added
    // to the record needs an entry here to be covered.
    const std::vector<std::function<void(SubtitleSettings&)>> changes = {
        [](auto& s) { s.fontFamilyName = "DejaVu Sans"; },   [](auto& s) { s.fontPostscriptName = "X"; },
        [](auto& s) { s.fontSize = 72.0000001; },           [](auto& s) { s.textColorR = 0.9; },
        [](auto& s) { s.textColorG = 0.9; },                [](auto& s) { s.textColorB = 0.9; },
        [](auto& s) { s.hasShadow = false; },               [](auto& s) { s.shadowColorR = 0.1; },
        [](auto& s) { s.shadowColorG = 0.1; },              [](auto& s) { s.shadowColorB = 0.1; },
        [](auto& s) { s.shadowRadius = 9; },                [](auto& s) { s.verticalPosition = 0.5; },
        [](auto& s) { s.hasPopAnimation = false; },
    };
    const SubtitleSettings base;
    const SubtitleSettings copy = base;
    EXPECT_TRUE(copy == base);
    for (size_t i = 0; i < changes.size(); ++i) {
        SubtitleSettings changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "field " << i;
    }
}

TEST(SubtitleSettings, ColourSettersStoreRgbComponentsWithoutAlphaOrClamping)
{
    // The half transparent row expects its channels as given, so alpha is neither stored nor
    // multiplied in. A hue of 1/3 is 120 degrees, which is green, so other colour models must be
    // converted to RGB first. The invalid colour gives 1, 1, 1 for the shadow too, whose default
    // is black, so the setter has to write it and not skip it.
    const struct {
        const char* what;
        QColor color;
        double r, g, b;
    } cases[] = {
        {"half transparent", QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f), 0.2, 0.4, 0.6},
        {"hsv green", QColor::fromHsvF(1.0f / 3, 1, 1), 0, 1, 0},
        {"cmyk red", QColor::fromCmykF(0, 1, 1, 0), 1, 0, 0},
        {"extended range", QColor::fromRgbF(1.5f, -0.25f, 0.5f), 1.5, -0.25, 0.5},
        {"invalid", QColor(), 1, 1, 1},
    };
    // QColor holds ordinary RGB channels as 16-bit integers, so a component may come back slightly
    // off, but by less than one such step.
    const double step = 1.0 / 65535;
    for (const auto& c : cases) {
        SubtitleSettings s;
        s.setTextColor(c.color);
        s.setShadowColor(c.color);
        for (auto [stored, expected] : {std::pair{s.textColorR, c.r}, {s.textColorG, c.g}, {s.textColorB, c.b},
                                        {s.shadowColorR, c.r}, {s.shadowColorG, c.g}, {s.shadowColorB, c.b}})
            EXPECT_NEAR(stored, expected, step) << c.what;
    }
}

TEST(SubtitleSettings, ColourGettersAreOpaqueAndUnclamped)
{
    SubtitleSettings s;
    s.textColorR = 1.5;
    s.textColorG = -0.25;
    s.textColorB = 0.3;
    s.shadowColorR = 0.2;
    const QColor text = s.textColor();
    // 1.5 and -0.25 are exact binary fractions and survive QColor's narrower storage, so they are
    // compared exactly. 0.3 is not one, hence the tolerance below.
    EXPECT_EQ(text.redF(), 1.5f);
    EXPECT_EQ(text.greenF(), -0.25f);
    EXPECT_NEAR(text.blueF(), 0.3, 0.001);
    EXPECT_EQ(text.alphaF(), 1.0f);
    EXPECT_EQ(s.shadowColor(), QColor::fromRgbF(0.2f, 0, 0));

    // A colour with opacity read back through the setter keeps its channels at opacity 1.
    s.setTextColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_EQ(s.textColor(), QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1.0f));
}

TEST(SubtitleSettings, EncodesExactlyTheThirteenKeysWithJsonTypes)
{
    SubtitleSettings s;
    s.hasShadow = false;
    const QJsonDocument document = QJsonDocument::fromJson(s.encode());
    ASSERT_TRUE(document.isObject());
    const QJsonObject object = document.object();
    const QStringList keys = {"fontFamilyName", "fontPostscriptName", "fontSize", "textColorR", "textColorG",
                              "textColorB", "hasShadow", "shadowColorR", "shadowColorG", "shadowColorB",
                              "shadowRadius", "verticalPosition", "hasPopAnimation"};
    // QJsonObject returns its keys in sorted order, so the expected list is sorted as well.
    // Comparing whole lists catches both a missing key and an additional one.
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    EXPECT_EQ(object.keys(), sortedKeys);
    for (const auto& k : keys) {
        const QJsonValue v = object.value(k);
        // The expected type follows from the key's prefix. The longer prefixes fontF and fontP
        // pick the two names and leave fontSize among the numbers.
        const bool text = k.startsWith("fontF") || k.startsWith("fontP");
        const bool flag = k.startsWith("has");
        EXPECT_EQ(v.type(), text ? QJsonValue::String : flag ? QJsonValue::Bool : QJsonValue::Double) << k.toStdString();
    }
    EXPECT_EQ(object.value("hasShadow"), QJsonValue(false));
    EXPECT_EQ(object.value("shadowRadius"), QJsonValue(8.0));
}

TEST(SubtitleSettings, NonFiniteNumbersCannotBeEncoded)
{
    // JSON has no notation for NaN or infinity, so a single such field must make encode throw.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SubtitleSettings s;
        s.verticalPosition = bad;
        EXPECT_THROW(s.encode(), Error);
    }
}

TEST(SubtitleSettings, DecodingIgnoresExtraKeysAndTakesWholeNumbers)
{
    const SubtitleSettings s = SubtitleSettings::decode(objectWith(R"(,"hasPopAnimation":false,"fontSize":60,"extra":[1])"));
    // Fields not set below keep their defaults, which agree with the text: the shadow is on and
    // its red and green are 0.
    SubtitleSettings expected;
    expected.fontFamilyName = "DejaVu Sans";
    expected.fontPostscriptName = "DejaVuSans-Bold";
    expected.fontSize = 60;
    expected.textColorR = 0.5;
    expected.textColorG = 0.25;
    expected.textColorB = 0;
    expected.shadowColorB = 1;
    expected.shadowRadius = 3;
    expected.verticalPosition = 0.5;
    expected.hasPopAnimation = false;
    EXPECT_TRUE(s == expected);
}

TEST_F(StoredStyle, NoEntryLoadsDefaultsAndWritesNothing)
{
    EXPECT_TRUE(SubtitleSettings::load() == SubtitleSettings());
    // A load that stored its defaults would leave an entry or a new file behind, and the fresh
    // folder starts with neither.
    EXPECT_FALSE(QSettings().contains(key));
    EXPECT_FALSE(QFile::exists(QSettings().fileName()));
}

TEST_F(StoredStyle, SaveThenLoadGivesTheSameRecordAndReplacesTheEntry)
{
    // This save only provides an entry for the second one to replace. If size 40 came back, the
    // old entry would have won.
    SubtitleSettings first;
    first.fontSize = 40;
    first.save();
    const SubtitleSettings second = custom();
    second.save();

    // The entry has to be a byte array, since load refuses the same JSON when it is stored as a
    // string.
    EXPECT_EQ(stored().typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(QJsonDocument::fromJson(stored().toByteArray()).isObject());
    const SubtitleSettings loaded = SubtitleSettings::load();
    EXPECT_TRUE(loaded == second);
    EXPECT_EQ(loaded.fontFamilyName, "Noto Sans Écriture ✓");
    // Compared exactly on purpose: the size must return as the very same double, not as a rounded
    // one.
    EXPECT_EQ(loaded.fontSize, 36 + (0.1 + 0.2));
}

TEST_F(StoredStyle, SaveOfAnUnencodableRecordKeepsThePreviousEntry)
{
    // A good entry must exist first, otherwise keeping the old one could not be told apart from
    // writing nothing.
    custom().save();
    const QVariant before = stored();
    SubtitleSettings broken;
    broken.fontSize = std::numeric_limits<double>::infinity();
    // Although encode throws for an infinite size, save must not let the exception out, or the
    // test would fail here.
    broken.save();
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(SubtitleSettings::load() == custom());
}

TEST_F(StoredStyle, MalformedEntriesLoadAsDefaultsAndStayUntouched)
{
    // The entries fail at different stages: some are not JSON, some are JSON but no object, some
    // are objects with a key absent or of the wrong type, and the last two are not byte arrays. No
    // value is converted, so the text "72" is no size and 1 is no switch. The replacement in the
    // family row hits only the family name, as the PostScript name has no space.
    const struct {
        const char* what;
        QVariant entry;
    } cases[] = {
        {"empty bytes", QByteArray()},
        {"not JSON", QByteArray("{fontSize: 72")},
        {"JSON array", QByteArray("[1,2,3]")},
        {"JSON text", QByteArray(R"("fontSize")")},
        {"without hasPopAnimation", objectWith("")},
        {"fontSize as text", objectWith(R"(,"hasPopAnimation":true,"fontSize":"72")")},
        {"fontSize null", objectWith(R"(,"hasPopAnimation":true,"fontSize":null)")},
        {"switch as number", objectWith(R"(,"hasPopAnimation":1,"fontSize":72)")},
        {"number as switch", objectWith(R"(,"hasPopAnimation":true,"fontSize":true)")},
        {"family as number", QByteArray(objectWith(R"(,"hasPopAnimation":true,"fontSize":72)"))
                                 .replace(R"("DejaVu Sans")", "7")},
        {"valid JSON stored as a string", QString::fromUtf8(custom().encode())},
        {"a number", 42},
    };
    for (const auto& c : cases) {
        store(c.entry);
        // Read back instead of reusing the entry from the table, as storage may hand a value back
        // in another type.
        const QVariant before = stored();
        // The bytes cover the whole file, so a change to some other key would be noticed too.
        const QByteArray fileBefore = fileBytes();
        EXPECT_TRUE(SubtitleSettings::load() == SubtitleSettings()) << c.what;
        EXPECT_EQ(stored(), before) << c.what;
        EXPECT_EQ(fileBytes(), fileBefore) << c.what;
    }
}

TEST_F(StoredStyle, NumbersOutsideTheCardsRangesLoadWithinThem)
{
    // The expected columns show the limits: 36 to 120 for the size, 1 to 32 for the radius, 0 to 1
    // for the position. Zero is therefore raised to 36 and 1 in the first two but is a valid
    // position. The last row shows that values inside are not snapped to steps: 72.9 stays 72.9,
    // and 0.5 + 8 stays 8.5.
    const struct {
        const char* what;
        double fontSize, shadowRadius, verticalPosition;  // stored
        double expectedSize, expectedRadius, expectedPosition;
    } cases[] = {
        {"huge", 1e6, 1e300, 1e300, 120, 32, 1},
        {"just past the ends", 120.5, 32.5, 1.0000001, 120, 32, 1},
        {"zero", 0, 0, 0, 36, 1, 0},
        {"negative", -72, -8, -0.5, 36, 1, 0},
        {"hugely negative", -1e300, -1e300, -1e300, 36, 1, 0},
        {"within, between steps", 72.9, 0.5 + 8, 0.33, 72.9, 8.5, 0.33},
    };
    for (const auto& c : cases) {
        SubtitleSettings edited = custom();
        edited.fontSize = c.fontSize;
        edited.shadowRadius = c.shadowRadius;
        edited.verticalPosition = c.verticalPosition;
        // The encoded bytes are stored directly, which keeps save out of this test.
        store(edited.encode());
        const QVariant before = stored();
        // Starting from the edited record means that the fields not overwritten below are also
        // checked to load unchanged.
        SubtitleSettings expected = edited;
        expected.fontSize = c.expectedSize;
        expected.shadowRadius = c.expectedRadius;
        expected.verticalPosition = c.expectedPosition;
        EXPECT_TRUE(SubtitleSettings::load() == expected) << c.what;
        EXPECT_EQ(stored(), before) << c.what << ": loading writes nothing";
    }
}

// A hand-edited colour loads within 0…1, so the style card's wells and the captions show the
// same colour.
TEST_F(StoredStyle, ColourChannelsOutsideZeroToOneLoadWithinIt)
{
    // The extreme rows use 1e308 because it is still finite; infinity would make encode throw
    // before anything was stored.
    const struct {
        const char* what;
        double stored, expected;
    } cases[] = {{"huge", 1e308, 1}, {"just past one", 1.0000001, 1}, {"negative", -0.25, 0},
                 {"hugely negative", -1e308, 0}, {"within", 0.5, 0.5}};
    using Channel = double SubtitleSettings::*;
    // Pointers to members let one loop set and check each channel by itself. The other five keep
    // their values from custom, all within 0 to 1, so a limit applied to the wrong channel shows
    // up as a difference.
    const Channel channels[] = {&SubtitleSettings::textColorR,   &SubtitleSettings::textColorG,
                                &SubtitleSettings::textColorB,   &SubtitleSettings::shadowColorR,
                                &SubtitleSettings::shadowColorG, &SubtitleSettings::shadowColorB};
    for (const auto& c : cases) {
        for (const Channel channel : channels) {
            SubtitleSettings edited = custom();
            edited.*channel = c.stored;
            store(edited.encode());
            SubtitleSettings expected = edited;
            expected.*channel = c.expected;
            const SubtitleSettings loaded = SubtitleSettings::load();
            EXPECT_TRUE(loaded == expected) << c.what << " " << loaded.encode().toStdString();
            // The colour getters do not clamp, so these components stay within 0 to 1 only because
            // load has already limited the stored numbers.
            for (const QColor& colour : {loaded.textColor(), loaded.shadowColor()})
                for (const float component : {colour.redF(), colour.greenF(), colour.blueF()})
                    EXPECT_TRUE(component >= 0 && component <= 1) << c.what;
        }
    }
}
