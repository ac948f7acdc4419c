#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace korvani {

// The caption style: thirteen stored fields with their defaults.
struct SubtitleSettings {
    std::string fontFamilyName = "Helvetica Neue";
    std::string fontPostscriptName = "HelveticaNeue-Bold";
    double fontSize = 72;
    double textColorR = 1.0;
    double textColorG = 1.0;
    double textColorB = 1.0;
    bool hasShadow = true;
    double shadowColorR = 0.0;
    double shadowColorG = 0.0;
    double shadowColorB = 0.0;
    double shadowRadius = 8;
    double verticalPosition = 0.85;
    bool hasPopAnimation = true;

    // Opaque sRGB colours of the stored channels, unclamped (channels outside 0…1 give an
    // extended-range colour; QColor keeps 16 bits per channel). The setters store the colour's
    // three RGB components (alpha dropped, nothing clamped) and white (1, 1, 1) for an invalid
    // colour, which has no RGB form.
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QColor shadowColor() const;
    void setShadowColor(const QColor& color);

    bool operator==(const SubtitleSettings&) const = default;

    // JSON object with exactly the 13 keys. encode() throws Error when a number is not finite
    // (JSON cannot hold it). decode() throws Error when a key is missing, null or of the wrong
    // JSON type, or the text is not a JSON object; other keys are ignored.
    QByteArray encode() const;
    static SubtitleSettings decode(const QByteArray& json);

    // The style stored in the application's QSettings under "subtitleSettings_v1" (JSON bytes),
    // or the defaults when there is none or it does not decode in full; never writes. The font
    // size, shadow radius and vertical position come back within the style card's ranges
    // (36…120, 1…32, 0…1).
    static SubtitleSettings load();
    // Replaces the stored style with this record; stores nothing when it cannot be encoded.
    void save() const;

    // Font catalogue on fontconfig: the usable families in the user's alphabetical order
    // ignoring case (made once per process, from any thread), and the usable faces of one
    // family as (style name, "Regular" when empty; PostScript name), lightest first, worked out
    // on every call; empty for a family that is not installed.
    static const std::vector<std::string>& fontFamilies();
    static std::vector<std::pair<std::string, std::string>> weights(const std::string& family);
};

} // namespace korvani
