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

    // Opaque sRGB colours of the stored channels. The setters store the three RGB channels
    // (alpha dropped, nothing clamped) and white for a colour that has no RGB form.
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QColor shadowColor() const;
    void setShadowColor(const QColor& color);

    bool operator==(const SubtitleSettings&) const = default;

    // JSON object with exactly the 13 keys. decode() throws Error when a key is missing,
    // null or of the wrong JSON type, or the text is not a JSON object.
    QByteArray encode() const;
    static SubtitleSettings decode(const QByteArray& json);

    // The stored style under "subtitleSettings_v1", or the defaults; never writes.
    static SubtitleSettings load();
    // Stores this record under "subtitleSettings_v1".
    void save() const;

    // Font catalogue: usable families sorted case-insensitively (made once per process),
    // and the usable faces of one family as (style name, PostScript name), lightest first.
    static const std::vector<std::string>& fontFamilies();
    static std::vector<std::pair<std::string, std::string>> weights(const std::string& family);
};

} // namespace korvani
