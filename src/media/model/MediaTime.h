#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace korvani {

// Exact rational time: value / timescale seconds, 64-bit value and 32-bit timescale.
// Sums, differences and comparisons are exact; only seconds() rounds.
class MediaTime {
public:
    constexpr MediaTime() = default; // invalid
    constexpr MediaTime(int64_t value, int32_t timescale) : value_(value), timescale_(timescale), valid_(timescale > 0) {}

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    // Nearest step of 1/timescale; invalid for a non-finite number.
    static MediaTime fromSeconds(double seconds, int32_t preferredTimescale);

    bool isValid() const { return valid_; }
    int64_t value() const { return value_; }
    int32_t timescale() const { return timescale_; }
    // Not a number when invalid.
    double seconds() const;

    MediaTime operator+(const MediaTime& other) const;
    MediaTime operator-(const MediaTime& other) const;
    // Exact multiple by num/den: the timescale is refined where needed (rounded only if it cannot be).
    MediaTime multipliedByRatio(int64_t num, int64_t den) const;
    // The same time at another timescale, rounded to the nearest step.
    MediaTime convertedToTimescale(int32_t timescale) const;

    // Invalid times compare equal to each other and before every valid time.
    std::strong_ordering operator<=>(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return (*this <=> other) == 0; }

    // "CMTime(value: 150, timescale: 600)" style text for diagnostics.
    std::string description() const;

private:
    int64_t value_ = 0;
    int32_t timescale_ = 0;
    bool valid_ = false;
};

inline MediaTime minimum(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
inline MediaTime maximum(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }

struct TimeRange {
    MediaTime start = MediaTime::zero();
    MediaTime duration = MediaTime::zero();

    MediaTime end() const { return start + duration; }
    bool containsTime(const MediaTime& t) const { return start <= t && t < end(); }
    bool operator==(const TimeRange&) const = default;
};

} // namespace korvani
