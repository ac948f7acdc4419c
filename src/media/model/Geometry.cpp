/*
 * Rounds sizes to even pixels, composes and inverts affine transforms, and formats both as text.
 */
#include "Geometry.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>

namespace korvani {

std::string Size::description() const
{
    return "(" + formatDouble(width) + ", " + formatDouble(height) + ")";
}

Size evenSize(Size size)
{
    // 1081 gives 540.5, rounded to 541, hence 1082; 0.4 would give 0 and is raised to 2.
    const auto even = [](double v) { return std::max(2.0, 2.0 * std::round(v / 2.0)); };
    return {even(size.width), even(size.height)};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& n) const
{
    // This translation passes through `n`'s linear part before `n`'s own is added.
    return {a * n.a + b * n.c,           a * n.b + b * n.d,
            c * n.a + d * n.c,           c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx,  tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::inverted() const
{
    const double det = a * d - b * c;
    // A zero determinant has no inverse; the transform comes back unchanged.
    if (det == 0)
        return *this;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The shift is undone in inverted units: scale 2 with tx 10 becomes scale 0.5 with tx -5.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

std::string AffineTransform::description() const
{
    return "CGAffineTransform(a: " + formatDouble(a) + ", b: " + formatDouble(b) + ", c: " + formatDouble(c) +
           ", d: " + formatDouble(d) + ", tx: " + formatDouble(tx) + ", ty: " + formatDouble(ty) + ")";
}

} // namespace korvani
