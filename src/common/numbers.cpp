#include "numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qm {

double roundToEven(double v) {
    // nearbyint honours the default rounding mode, which is round-half-to-even.
    return std::nearbyint(v);
}

double roundHalfEven(double v, int decimals) {
    if (!std::isfinite(v))
        return v;
    // to_chars with a precision rounds the exact binary value, ties to even; from_chars then
    // gives the nearest double of that decimal text.
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return v;
    double out = 0.0;
    std::from_chars(buf, res.ptr, out);
    return out;
}

QString shortestDecimal(double v) {
    if (!std::isfinite(v))
        return QString::number(v);
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace qm
