/*
 * Does time arithmetic on integer fractions, going through 128-bit intermediates so that products
 * of a value and a timescale do not overflow on the way. Operands with different timescales are
 * brought to a common one, and a result is rounded only where the timescale it needs does not fit
 * in 32 bits or the caller names one. Invalid times pass through: arithmetic on one gives another
 * invalid time.
 */
#include "MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace korvani {

namespace {

using Wide = __int128;

// Rounds to the nearest integer, halves away from zero: 7/2 gives 4 and -7/2 gives -4. Integer
// division truncates toward zero, so negative numerators are negated, rounded and negated back.
// The denominator must not be 0.
int64_t roundedDivide(Wide numerator, Wide denominator)
{
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const Wide half = denominator / 2;
    const Wide q = numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
    return static_cast<int64_t>(q);
}

// Sum or difference at the common timescale; falls back to the larger timescale if the
// common one does not fit in 32 bits.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.timescale() == b.timescale())
        return MediaTime(a.value() + sign * b.value(), a.timescale());
    // 1/600 + 1/1000 meets at timescale 3000 as 5 + 3, giving 8/3000 with nothing rounded.
    const int64_t lcm = std::lcm<int64_t>(a.timescale(), b.timescale());
    if (lcm <= std::numeric_limits<int32_t>::max()) {
        const Wide va = Wide(a.value()) * (lcm / a.timescale());
        const Wide vb = Wide(b.value()) * (lcm / b.timescale());
        return MediaTime(static_cast<int64_t>(va + sign * vb), static_cast<int32_t>(lcm));
    }
    // The operand already at the larger timescale is kept as it is; only the other one can be
    // rounded.
    const int32_t scale = std::max(a.timescale(), b.timescale());
    const auto ca = a.convertedToTimescale(scale);
    const auto cb = b.convertedToTimescale(scale);
    return MediaTime(ca.value() + sign * cb.value(), scale);
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t preferredTimescale)
{
    if (!std::isfinite(seconds) || preferredTimescale <= 0)
        return invalid();
    return MediaTime(static_cast<int64_t>(std::llround(seconds * preferredTimescale)), preferredTimescale);
}

double MediaTime::seconds() const
{
    if (!valid_)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value_) / static_cast<double>(timescale_);
}

MediaTime MediaTime::operator+(const MediaTime& other) const { return combine(*this, other, 1); }
MediaTime MediaTime::operator-(const MediaTime& other) const { return combine(*this, other, -1); }

MediaTime MediaTime::multipliedByRatio(int64_t num, int64_t den) const
{
    if (!valid_ || den == 0)
        return invalid();
    Wide v = Wide(value_) * num;
    Wide d = den;
    // The sign moves to the numerator, so that the divisor, and with it the new timescale, stays
    // positive.
    if (d < 0) {
        v = -v;
        d = -d;
    }
    // A whole result keeps its timescale: half of 150/600 is 75/600.
    if (v % d == 0)
        return MediaTime(static_cast<int64_t>(v / d), timescale_);
    // Keep the result exact by refining the timescale while it fits in 32 bits.
    const Wide g = std::gcd(static_cast<int64_t>(v < 0 ? -v : v), static_cast<int64_t>(d));
    // Only the part of the divisor that does not cancel goes into the timescale: 3/600 times 2/4
    // has v = 6, d = 4 and g = 2, giving 3/1200.
    const Wide scale = Wide(timescale_) * (d / g);
    if (scale <= std::numeric_limits<int32_t>::max())
        return MediaTime(static_cast<int64_t>(v / g), static_cast<int32_t>(scale));
    return MediaTime(roundedDivide(v, d), timescale_);
}

MediaTime MediaTime::convertedToTimescale(int32_t timescale) const
{
    if (!valid_ || timescale <= 0)
        return invalid();
    if (timescale == timescale_)
        return *this;
    return MediaTime(roundedDivide(Wide(value_) * timescale, timescale_), timescale);
}

std::strong_ordering MediaTime::operator<=>(const MediaTime& other) const
{
    // false orders before true, which puts invalid times first and makes two of them equal.
    if (!valid_ || !other.valid_)
        return valid_ <=> other.valid_;
    // Cross-multiplying compares without division, and keeps the order because valid timescales
    // are positive. Times are equal by length, not by fields: 1/2 and 300/600 both give 600.
    const Wide lhs = Wide(value_) * other.timescale_;
    const Wide rhs = Wide(other.value_) * timescale_;
    if (lhs < rhs)
        return std::strong_ordering::less;
    if (lhs > rhs)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

std::string MediaTime::description() const
{
    if (!valid_)
        return "CMTime(invalid)";
    return "CMTime(value: " + std::to_string(value_) + ", timescale: " + std::to_string(timescale_) + ")";
}

} // namespace korvani
