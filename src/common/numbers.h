#pragma once

#include <QString>

namespace qm {

// Rounds the exact binary value of v to the nearest whole number; an exact half goes to the
// even neighbour (0.5 -> 0, 2.5 -> 2).
double roundToEven(double v);

// Rounds the exact binary value of v to `decimals` decimals, an exact half going to the even
// digit, and returns the nearest double (2.675 -> 2.67, since the double lies below 2.675).
double roundHalfEven(double v, int decimals);

// Shortest decimal text that reads back as the same double, never in exponent form, with at
// least one digit after the point (2 -> "2.0", 0.1 + 0.2 -> "0.30000000000000004").
QString shortestDecimal(double v);

// A size in GB as the status line shows it. A sum that no file has added to prints as a bare
// "0"; anything else prints as shortestDecimal of the sum rounded to three decimals, since a sum
// of sizes carries the doubles' binary noise (2.6500000000000004).
struct GbFigure {
    double value = 0.0;
    bool touched = false;

    GbFigure() = default;
    explicit GbFigure(double v) : value(v), touched(true) {}

    void add(double v) {
        value = touched ? value + v : v;
        touched = true;
    }
    void reset() { *this = GbFigure(); }
    QString text() const {
        return touched ? shortestDecimal(roundHalfEven(value, 3)) : QStringLiteral("0");
    }
};

} // namespace qm
