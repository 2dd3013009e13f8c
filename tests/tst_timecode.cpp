/*
 * Pins the behaviour of Timecode, TimecodeRate, TimecodeFields and videoRate with Qt Test. Static
 * assertions first settle which operand types compile. The slots then run from tables: a _data
 * slot fills typed columns, and the slot of the same name fetches one row, builds a Timecode
 * through the small helpers and compares counts, flags and printed text. Counts are doubles, so
 * halves, infinities and NaN occur in the tables next to whole frames. Failures are told apart by
 * type: TimecodeInputError for malformed values, TimecodeError for an operand of an unsupported
 * type.
 */
#include "timecode/timecode.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

using Action = std::function<void()>;
// Lets a QVariant hold the alias, which is how a test column stores its values; malformedInput
// keeps the failing call itself in a column.
Q_DECLARE_METATYPE(Action)
using InPlace = std::function<void(Timecode&)>;
// Same need for the column of changes in inPlaceRefusesCountThatIsNoNumber. The Timecode arrives
// by reference, so the test can look at the object again after the change has thrown.
Q_DECLARE_METATYPE(InPlace)
Q_DECLARE_METATYPE(TimecodeFields)

namespace {

// Compile-time checks that no overload quietly turns a double or a bool into a count.
template <typename A, typename B, typename = void> struct CanAdd : std::false_type {};
// Chosen only when A + B is a valid expression: std::void_t then yields void, which matches the
// defaulted third parameter. Otherwise substitution fails silently and the false primary template
// stands, so an unsupported operand becomes a value to assert on instead of a compile error.
template <typename A, typename B>
struct CanAdd<A, B, std::void_t<decltype(std::declval<A>() + std::declval<B>())>> : std::true_type {
};
template <typename A, typename B, typename = void> struct CanMultiply : std::false_type {};
template <typename A, typename B>
struct CanMultiply<A, B, std::void_t<decltype(std::declval<A>() * std::declval<B>())>>
    : std::true_type {};
// Asks about the named method divide, unlike the other traits, which ask about operators.
template <typename A, typename B, typename = void> struct CanDivide : std::false_type {};
template <typename A, typename B>
struct CanDivide<A, B, std::void_t<decltype(std::declval<A>().divide(std::declval<B>()))>>
    : std::true_type {};
template <typename A, typename B, typename = void> struct CanEqual : std::false_type {};
template <typename A, typename B>
struct CanEqual<A, B, std::void_t<decltype(std::declval<A>() == std::declval<B>())>>
    : std::true_type {};
// Only >= is probed. Operators <= and != are exercised at run time in comparisons.
template <typename A, typename B, typename = void> struct CanGreaterOrEqual : std::false_type {};
template <typename A, typename B>
struct CanGreaterOrEqual<A, B, std::void_t<decltype(std::declval<A>() >= std::declval<B>())>>
    : std::true_type {};

// The positive cases matter as much as the refusals below: a trait that was false for everything,
// say through a misspelt expression, would satisfy every negated assertion unnoticed.
static_assert(CanAdd<Timecode, int>::value && CanAdd<Timecode, qint64>::value &&
              CanAdd<Timecode, Timecode>::value);
// C++ converts double and bool to integer types implicitly, so a plain integer overload would
// accept both: adding 2.5 would add 2, and adding true would add 1. The overloads have to reject
// them at compile time.
static_assert(!CanAdd<Timecode, double>::value && !CanAdd<Timecode, bool>::value);
static_assert(!CanMultiply<Timecode, float>::value && !CanMultiply<Timecode, bool>::value);
static_assert(CanDivide<Timecode, int>::value && !CanDivide<Timecode, double>::value &&
              !CanDivide<Timecode, bool>::value);
// Equality takes more operand types than arithmetic does: a QString is compared here, while
// unsupportedOperand expects add and the others to refuse text.
static_assert(CanEqual<Timecode, unsigned>::value && CanEqual<Timecode, QString>::value);
static_assert(!CanEqual<Timecode, double>::value && !CanEqual<Timecode, bool>::value);
static_assert(!CanGreaterOrEqual<Timecode, double>::value);
// A bare number must not pass as a rate, neither implicitly from int nor explicitly from a single
// double. A rate is spelt as text or as a numerator and denominator.
static_assert(!std::is_convertible_v<int, TimecodeRate> &&
              !std::is_constructible_v<TimecodeRate, double>);
// Timecode(25) would leave open whether 25 is a rate or a count, so it must not compile.
static_assert(!std::is_constructible_v<Timecode, int>);

// A rate column: a text, a pair of texts (QStringList) or a pair of numbers (QVariantList).
TimecodeRate rateOf(const QVariant& v) {
    // The stored type is tested before any conversion, because toString() on a two-element list
    // gives no usable rate text. Both list branches read elements 0 and 1, so a list must hold at
    // least two.
    if (v.userType() == QMetaType::QStringList) {
        const QStringList pair = v.toStringList();
        return TimecodeRate(pair.at(0), pair.at(1));
    }
    if (v.userType() == QMetaType::QVariantList) {
        const QVariantList pair = v.toList();
        return TimecodeRate(pair.at(0).toDouble(), pair.at(1).toDouble());
    }
    // Everything that is not a list lands here, so rows may pass plain text such as "25", "ms" or
    // "30000/1001d".
    return TimecodeRate(v.toString());
}

// The QVariant holds a QVariantList, which sends rateOf to the constructor taking two numbers. The
// text "30000/1001" takes another path and behaves differently in properties.
QVariant numbers(double numerator, double denominator) {
    return QVariantList{numerator, denominator};
}

// Holds a QStringList, so rateOf picks the constructor taking two texts and the parsing of each
// side is covered too.
QVariant texts(const QString& numerator, const QString& denominator) {
    return QStringList{numerator, denominator};
}

// Shorthand for a Timecode with a given count. The count is a double and goes in unchanged, so
// rows can start from 37.5 or -1.
Timecode at(const char* rate, double frames) {
    return Timecode::fromFrames(TimecodeRate(rate), frames);
}

// Wraps a Timecode for a QVariant column, so that one column can mix timecodes, whole numbers and
// text as the right-hand operand.
QVariant variantOf(const Timecode& tc) {
    return QVariant::fromValue(tc);
}

} // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data is not a test itself: it
// runs before its namesake, which is then called once per row. The names of a pair must therefore
// match, and a column's name and type must agree with the QFETCH that reads it. A failing QCOMPARE
// or QVERIFY returns from the function it stands in.
class TestTimecode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Separates the printed rate from the whole number of frames counted per second. 29.97 prints
    // as 29.97 but counts 30, and a trailing d or D changes only the drop-frame flag, not the
    // printed rate.
    void frameRate_data() {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<QString>("framerate");
        QTest::addColumn<int>("intFramerate");
        QTest::addColumn<bool>("dropFrame");
        QTest::addColumn<bool>("msFrame");
        QTest::newRow("25") << QVariant("25") << "25" << 25 << false << false;
        QTest::newRow("29.97 counts non-drop")
            << QVariant("29.97") << "29.97" << 30 << false << false;
        QTest::newRow("d switches drop-frame")
            << QVariant("29.97d") << "29.97" << 30 << true << false;
        QTest::newRow("D switches drop-frame")
            << QVariant("59.94D") << "59.94" << 60 << true << false;
        QTest::newRow("23.976") << QVariant("23.976") << "23.976" << 24 << false << false;
        QTest::newRow("47.952") << QVariant("47.952") << "47.952" << 48 << false << false;
        // 23.98 is not treated like 23.976. It counts by its whole part, 23, where 23.976 counts
        // 24; videoRate below is what maps the one to the other.
        QTest::newRow("other text: whole part")
            << QVariant("23.98") << "23.98" << 23 << false << false;
        QTest::newRow("ms") << QVariant("ms") << "1000" << 1000 << false << true;
        QTest::newRow("1000") << QVariant("1000") << "1000" << 1000 << false << true;
        // The rate "frames" has no number to print, yet counts as 1 frame a second, which gives
        // secs() a divisor.
        QTest::newRow("frames") << QVariant("frames") << "frames" << 1 << false << false;
        QTest::newRow("ratio to 29.97")
            << QVariant("30000/1001") << "29.97" << 30 << false << false;
        // 24000/1001 is 23.97602..., which becomes 23.98 at two decimals and then follows the rule
        // for that text: whole part, 23. In the same way 30000/1001 becomes 29.97, a rate that
        // counts 30.
        QTest::newRow("ratio to 23.98")
            << QVariant("24000/1001") << "23.98" << 23 << false << false;
        // 48000/1001 is 47.95204..., shortened to 47.95, and so counts 47, although the text
        // "47.952" counts 48.
        QTest::newRow("ratio to 47.95")
            << QVariant("48000/1001") << "47.95" << 47 << false << false;
        QTest::newRow("ratio with d") << QVariant("30000/1001d") << "29.97" << 30 << true << false;
        // The quotient prints as "25", without trailing decimals, so a whole ratio is
        // indistinguishable from the plain text in framerate().
        QTest::newRow("whole ratio as integer") << QVariant("50/2") << "25" << 25 << false << false;
        QTest::newRow("ratio to ms") << QVariant("1000/1") << "1000" << 1000 << false << true;
        QTest::newRow("pair of numbers") << numbers(30000, 1001) << "29.97" << 30 << false << false;
        QTest::newRow("pair of texts") << texts("60000", "1001") << "59.94" << 60 << false << false;
    }
    void frameRate() {
        QFETCH(QVariant, rate);
        QFETCH(QString, framerate);
        QFETCH(int, intFramerate);
        QFETCH(bool, dropFrame);
        QFETCH(bool, msFrame);
        const Timecode tc = Timecode::fromFrames(rateOf(rate), 7);
        QCOMPARE(tc.framerate(), framerate);
        QCOMPARE(tc._int_framerate, intFramerate);
        QCOMPARE(tc.drop_frame, dropFrame);
        QCOMPARE(tc.ms_frame, msFrame);
        // exactFramerate keeps the rate as it was given, while framerate() returns the normalised
        // text. For 30000/1001 the two differ, and the original form has to survive.
        QVERIFY(tc.exactFramerate == rateOf(rate));
        QCOMPARE(tc.frames, 7.0);
    }

    // setFramerate swaps the rate and its count per second but leaves the frame count, the
    // drop-frame and millisecond flags and exactFramerate alone.
    void rateChangeKeepsFlags_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<double>("frames");
        QTest::addColumn<QString>("text");
        // 1500 frames at 25 are exactly one minute. The drop-frame flag left over from 29.97d
        // still applies, and 25 x 0.066666 = 1.67 rounds to 2 skipped labels, so the text is
        // 00:01:00;02 instead of 00:01:00:00.
        QTest::newRow("drop-frame stays, corrected by round(25 x 0.066666)")
            << "29.97d" << 1500.0 << "00:01:00;02";
        // 25 frames at the new rate are one second. The millisecond flag from "ms" remains, hence
        // three digits after a point.
        QTest::newRow("milliseconds stay") << "ms" << 25.0 << "00:00:01.000";
    }
    void rateChangeKeepsFlags() {
        QFETCH(QString, first);
        QFETCH(double, frames);
        QFETCH(QString, text);
        Timecode tc = Timecode::fromFrames(first, frames);
        tc.setFramerate(QStringLiteral("25"));
        QCOMPARE(tc.framerate(), QStringLiteral("25"));
        QCOMPARE(tc._int_framerate, 25);
        QCOMPARE(tc.frames, frames);
        QCOMPARE(tc.exactFramerate.text(), first);
        QCOMPARE(tc.toString(), text);
        // Addition goes back to the rate the object was built with.
        QCOMPARE((tc + 0).framerate(), Timecode(TimecodeRate(first)).framerate());
    }

    // Both texts carry a d as well as a fault, so a setter that stored the drop-frame flag before
    // it finished parsing would be caught. The rate, the flag and the printed text must all be as
    // before: 30 frames at 25 are 1 second and 5 frames.
    void failedRateChangeLeavesObject() {
        Timecode tc = at("25", 30);
        QVERIFY_EXCEPTION_THROWN(tc.setFramerate(QStringLiteral("30d/1/1")), TimecodeInputError);
        QVERIFY_EXCEPTION_THROWN(tc.setFramerate(QStringLiteral("fastd")), TimecodeInputError);
        QCOMPARE(tc.framerate(), QStringLiteral("25"));
        QVERIFY(!tc.drop_frame);
        QCOMPARE(tc.toString(), QStringLiteral("00:00:01:05"));
    }

    // Fixes the order in which competing start values win: timecode, frames, seconds, samples.
    // Rows set several at once with different results, so the expected count shows which one was
    // used.
    void construction_data() {
        QTest::addColumn<QVariant>("startTimecode");
        QTest::addColumn<QVariant>("frames");
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QVariant>("samples");
        QTest::addColumn<int>("samrate");
        QTest::addColumn<double>("expected");
        const QVariant none;
        // One second of text is 25 frames, whereas the frames option would give 5 and 9 seconds
        // would give 225.
        QTest::newRow("text before every count")
            << QVariant("00:00:01:00") << QVariant(5.0) << QVariant(9.0) << QVariant(48000.0)
            << 48000 << 25.0;
        QTest::newRow("empty text falls through to frames")
            << QVariant("") << QVariant(5.0) << QVariant(9.0) << none << 48000 << 5.0;
        QTest::newRow("zero whole number falls through to frames")
            << QVariant(qint64(0)) << QVariant(5.0) << none << none << 48000 << 5.0;
        // The hexadecimal digits are read in pairs as decimal fields: 10 h, 20 min, 30 s, 40
        // frames. That is 37230 s x 25 + 40 = 930790. A frames field of 40 is accepted here
        // although a second has only 25; label_frames is the strict reader.
        QTest::newRow("whole number by its hexadecimal digits")
            << QVariant(qint64(0x10203040)) << QVariant(5.0) << none << none << 48000 << 930790.0;
        // A count of 0 is a value and must not be mistaken for an absent one, which would let the
        // 9 seconds through. This differs from the start timecode, where whole number 0 means
        // none.
        QTest::newRow("frames 0 still given, before seconds")
            << none << QVariant(0.0) << QVariant(9.0) << none << 48000 << 0.0;
        QTest::newRow("seconds before samples")
            << none << none << QVariant(2.0) << QVariant(48000.0) << 48000 << 50.0;
        // 48000 samples at 96000 Hz are 0.5 s, or 12.5 frames at 25. The half goes to the even
        // neighbour, 12.
        QTest::newRow("samples at their own rate, half to even")
            << none << none << none << QVariant(48000.0) << 96000 << 12.0;
        QTest::newRow("nothing is 00:00:00:00") << none << none << none << none << 48000 << 0.0;
    }
    void construction() {
        QFETCH(QVariant, startTimecode);
        QFETCH(QVariant, frames);
        QFETCH(QVariant, seconds);
        QFETCH(QVariant, samples);
        QFETCH(int, samrate);
        QFETCH(double, expected);
        Timecode::Options start;
        // The option takes either a whole number or text, so the variant's type decides which is
        // assigned. An invalid variant converts to an empty QString and takes the text branch, the
        // same as the row with empty text.
        if (startTimecode.userType() == QMetaType::LongLong)
            start.startTimecode = startTimecode.toLongLong();
        else
            start.startTimecode = startTimecode.toString();
        if (frames.isValid())
            start.frames = frames.toDouble();
        if (seconds.isValid())
            start.startSeconds = seconds.toDouble();
        if (samples.isValid())
            start.samples = samples.toDouble();
        start.samrate = samrate;
        const Timecode tc(QStringLiteral("25"), start);
        QCOMPARE(tc.frames, expected);
        QCOMPARE(tc.samrate, samrate);
        QVERIFY(!tc.fraction_frame);
    }

    // Covers the field splitting alone, with no rate involved: text is cut at separators, a whole
    // number at its hexadecimal digits, two per field.
    void parseTimecode_data() {
        QTest::addColumn<QVariant>("timecode");
        QTest::addColumn<TimecodeFields>("fields");
        QTest::newRow("colons") << QVariant("01:02:03:04") << TimecodeFields{1, 2, 3, 4};
        QTest::newRow("; and . are separators")
            << QVariant("01.02;03.04") << TimecodeFields{1, 2, 3, 4};
        QTest::newRow("fields after the fourth ignored")
            << QVariant("01:02:03:04:99") << TimecodeFields{1, 2, 3, 4};
        QTest::newRow("eight hexadecimal digits")
            << QVariant(qint64(0x10203040)) << TimecodeFields{10, 20, 30, 40};
        // 0x1020304 has seven digits, 10 20 30 4, which leaves one for the frames. That equals
        // 01:02:03:04 in neither value nor meaning: the pairs are filled from the left.
        QTest::newRow("seven digits: one-digit frames")
            << QVariant(qint64(0x1020304)) << TimecodeFields{10, 20, 30, 4};
        // 0x102030405 exceeds 32 bits, so the literal is wrapped in qint64. Its first eight digits
        // 10203040 are used and the trailing 5 is dropped.
        QTest::newRow("digits after the eighth ignored")
            << QVariant(qint64(0x102030405)) << TimecodeFields{10, 20, 30, 40};
    }
    void parseTimecode() {
        QFETCH(QVariant, timecode);
        QFETCH(TimecodeFields, fields);
        // Picks the overload by the variant's type. Converting the whole number to text first
        // would give decimal digits, not the hexadecimal ones that the number overload reads.
        const TimecodeFields got = timecode.userType() == QMetaType::LongLong
                                       ? Timecode::parse_timecode(timecode.toLongLong())
                                       : Timecode::parse_timecode(timecode.toString());
        QCOMPARE(got.hrs, fields.hrs);
        QCOMPARE(got.mins, fields.mins);
        QCOMPARE(got.secs, fields.secs);
        QCOMPARE(got.frs, fields.frs);
    }

    // Covers printing, including counts outside one day. Text wraps at a day's length while the
    // stored count does not.
    void framesToText_data() {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<double>("frames");
        QTest::addColumn<QString>("text");
        // A day at 25 has 2160000 frames, so -1 is the same position as 2159999, the last frame of
        // the day.
        QTest::newRow("frame -1 wraps to the day before")
            << QVariant("25") << -1.0 << "23:59:59:24";
        QTest::newRow("a day and a second") << QVariant("25") << 25.0 * 86401 << "00:00:01:00";
        // Frame 1800 is the first of minute 1, whose labels 00 and 01 do not exist in drop-frame,
        // so it is named ;02.
        QTest::newRow("29.97d first frame of minute 1")
            << QVariant("29.97d") << 1800.0 << "00:01:00;02";
        QTest::newRow("29.97d frame before it") << QVariant("29.97d") << 1799.0 << "00:00:59;29";
        // Ten minutes hold 10 x 1800 labels less 2 for each of nine minutes: 17982. The tenth
        // minute skips nothing and begins at ;00.
        QTest::newRow("29.97d tenth minute keeps 00")
            << QVariant("29.97d") << 17982.0 << "00:10:00;00";
        // A day is 144 blocks of ten minutes, 144 x 17982 = 2589408 frames, so the last one has
        // index 2589407.
        QTest::newRow("29.97d last frame of the day")
            << QVariant("29.97d") << 2589407.0 << "23:59:59;29";
        QTest::newRow("29.97d wraps at 24:00:00;00")
            << QVariant("29.97d") << 2589408.0 << "00:00:00;00";
        QTest::newRow("59.94d drops four") << QVariant("59.94d") << 3600.0 << "00:01:00;04";
        // Without drop-frame, labels run at 30 a second: 2589407 = 86313 x 30 + 17, and 86313 s is
        // 23:58:33.
        QTest::newRow("29.97 non-drop last frame of the day")
            << QVariant("29.97") << 2589407.0 << "23:58:33:17";
        // The day's length comes from 29.97 x 86400 = 2589408, not from 30 x 86400 = 2592000. The
        // text therefore returns to zero before the label 23:59:59:29 is reached.
        QTest::newRow("29.97 non-drop wraps early")
            << QVariant("29.97") << 2589408.0 << "00:00:00:00";
        QTest::newRow("milliseconds three digits") << QVariant("ms") << 661040.0 << "00:11:01.040";
        // Printing cuts 37.5 to 37, which is 1 second and 12 frames; the count itself keeps its
        // half.
        QTest::newRow("fractional count prints whole part")
            << QVariant("25") << 37.5 << "00:00:01:12";
        QTest::newRow("ratio 23.98 counts at 23")
            << QVariant("24000/1001") << 23.0 << "00:00:01:00";
        QTest::newRow("ratio 29.97 counts at 30")
            << QVariant("30000/1001") << 30.0 << "00:00:01:00";
    }
    void framesToText() {
        QFETCH(QVariant, rate);
        QFETCH(double, frames);
        QFETCH(QString, text);
        QCOMPARE(Timecode::fromFrames(rateOf(rate), frames).toString(), text);
    }

    // Covers reading text in the constructor and printing it back. A single point before the last
    // field makes it a fraction of a second, which sets fraction_frame and changes how the object
    // prints. At the rate "ms" the same form is an ordinary timecode.
    void textToFrames_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("frames");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("fractional");
        QTest::newRow("29.97d minute 1") << "29.97d"
                                         << "00:01:00;02" << 1800.0 << "00:01:00;02" << false;
        // Drop-frame comes from the rate, not from the separator, so colon text reads to the same
        // count and is printed with the semicolon.
        QTest::newRow("29.97d colon text reads the same")
            << "29.97d"
            << "00:01:00:02" << 1800.0 << "00:01:00;02" << false;
        QTest::newRow("29.97d tenth minute") << "29.97d"
                                             << "00:10:00;00" << 17982.0 << "00:10:00;00" << false;
        // 1.5 s x 25 = 37.5 goes to the even 37. Printing goes back from the count, 37 / 25 =
        // 1.48, so the text differs from what was read.
        QTest::newRow("fraction of a second, half to even")
            << "25"
            << "00:00:01.5" << 37.0 << "00:00:01.480" << true;
        // 0.05 x 29.97 = 1.4985 rounds to 1. With 30 as the factor it would be 1.5, and half to
        // even would give 2.
        QTest::newRow("fraction scaled by 29.97, not 30")
            << "29.97"
            << "00:00:00.05" << 1.0 << "00:00:00.033" << true;
        // Reading scales by 29.97: 1.5 x 29.97 = 44.955, rounded to 45. Printing divides by the 30
        // counted frames, 45 / 30 = 1.500; dividing by 29.97 would give about 1.5015.
        QTest::newRow("fraction form wins over drop-frame")
            << "29.97d"
            << "00:00:01.5" << 45.0 << "00:00:01.500" << true;
        // With more than one point none of them marks a fraction: the fields are 1, 2, 3 and 4,
        // and 3723 s x 25 + 4 = 93079.
        QTest::newRow("two points are separators")
            << "25"
            << "01.02.03.04" << 93079.0 << "01:02:03:04" << false;
        QTest::newRow("ms round trip") << "ms"
                                       << "00:11:01.040" << 661040.0 << "00:11:01.040" << false;
        // The last field is a whole number, so 04 means 4 ms and not 40. It prints padded to three
        // digits as 004.
        QTest::newRow("ms digits are whole milliseconds")
            << "ms"
            << "00:00:01.04" << 1004.0 << "00:00:01.004" << false;
    }
    void textToFrames() {
        QFETCH(QString, rate);
        QFETCH(QString, text);
        QFETCH(double, frames);
        QFETCH(QString, printed);
        QFETCH(bool, fractional);
        const Timecode tc(rate, text);
        QCOMPARE(tc.frames, frames);
        QCOMPARE(tc.fraction_frame, fractional);
        QCOMPARE(tc.toString(), printed);
    }

    // Seconds become a whole count, with exact halves going to the even neighbour. The three rows
    // at 25 tell this apart from rounding up and from cutting: 12.5 gives 12, 1.5 gives 2 and 2.5
    // gives 2.
    void secondsToFrames_data() {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("frames");
        QTest::newRow("0.5 s: 12.5 to even") << QVariant("25") << 0.5 << 12.0;
        QTest::newRow("0.06 s: 1.5 to even") << QVariant("25") << 0.06 << 2.0;
        QTest::newRow("0.1 s: 2.5 to even") << QVariant("25") << 0.1 << 2.0;
        QTest::newRow("23.976: 1 s is 24") << QVariant("23.976") << 1.0 << 24.0;
        // 100 s x 30 / 1.001 = 2997.003, rounded to 2997. Without the factor the result would be
        // 3000.
        QTest::newRow("29.97: 1.001 factor") << QVariant("29.97") << 100.0 << 2997.0;
        QTest::newRow("ratio: factor from the normalised rate")
            << QVariant("30000/1001") << 100.0 << 2997.0;
        QTest::newRow("pair: factor from the normalised rate")
            << numbers(30000, 1001) << 100.0 << 2997.0;
        // At one frame a second 2.5 s is 2.5 frames, and half to even gives 2.
        QTest::newRow("frames rate counts whole seconds") << QVariant("frames") << 2.5 << 2.0;
    }
    void secondsToFrames() {
        QFETCH(QVariant, rate);
        QFETCH(double, seconds);
        QFETCH(double, frames);
        QCOMPARE(Timecode::fromSeconds(rateOf(rate), seconds).frames, frames);
    }

    // Covers the values derived from a count. Samples are numbered from 1: seconds times sample
    // rate, plus 1, cut to a whole number. For 93079 frames at 25 that is 3723.16 x 48000 + 1 =
    // 178711681.
    void properties_data() {
        QTest::addColumn<QVariant>("rate");
        QTest::addColumn<double>("frames");
        QTest::addColumn<int>("samrate");
        QTest::addColumn<double>("secs");
        QTest::addColumn<qint64>("sam");
        QTest::newRow("25") << QVariant("25") << 93079.0 << 48000 << 3723.16 << qint64(178711681);
        // 30 frames counted at 30 a second, times 1.001, are 1.001 s; 1.001 x 48000 + 1 = 48049.
        QTest::newRow("29.97 text: 1.001 factor")
            << QVariant("29.97") << 30.0 << 48000 << 1.001 << qint64(48049);
        // The way the rate was written matters here: a numeric pair gets no 1.001 factor in secs()
        // and sam(), so 30 frames are exactly 1 s. The opposite direction, in secondsToFrames,
        // does use the factor for the same pair.
        QTest::newRow("pair: no factor")
            << numbers(30000, 1001) << 30.0 << 48000 << 1.0 << qint64(48001);
        QTest::newRow("ratio text without a point: no factor")
            << QVariant("30000/1001") << 30.0 << 48000 << 1.0 << qint64(48001);
        // -1 frame is -0.0333667 s, or -1601.6 samples; plus 1 makes -1600.6. Cutting towards zero
        // gives -1600, where rounding down would give -1601.
        QTest::newRow("negative cut towards zero")
            << QVariant("29.97") << -1.0 << 48000 << -0.033366666666666666 << qint64(-1600);
        QTest::newRow("44.1 kHz") << QVariant("25") << 25.0 << 44100 << 1.0 << qint64(44101);
    }
    void properties() {
        QFETCH(QVariant, rate);
        QFETCH(double, frames);
        QFETCH(int, samrate);
        QFETCH(double, secs);
        QFETCH(qint64, sam);
        Timecode::Options start;
        start.frames = frames;
        start.samrate = samrate;
        const Timecode tc(rateOf(rate), start);
        QCOMPARE(tc.secs(), secs);
        QCOMPARE(tc.sam(), sam);
        QCOMPARE(tc.frame_number(), frames);
    }

    void fieldProperties() {
        const Timecode tc(QStringLiteral("25"), QStringLiteral("01:02:03:04"));
        QCOMPARE(tc.hrs(), 1.0);
        QCOMPARE(tc.mins(), 2.0);
        QCOMPARE(tc.frs(), 4.0);
        // In the fraction form frs() is a part of a second instead of a frame number. The text is
        // stored as 37 frames, 37 / 25 = 1.48 s, which leaves 0.48.
        const Timecode fractional(QStringLiteral("25"), QStringLiteral("00:00:01.5"));
        QCOMPARE(fractional.frs(), 0.48);
    }

    // Three separate expectations are needed, since a mismatched operand can make all three false.
    // Code that takes "not >=" to mean "less" would go wrong on such rows.
    void comparisons_data() {
        QTest::addColumn<Timecode>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("eq");
        QTest::addColumn<bool>("ge");
        QTest::addColumn<bool>("le");
        QTest::newRow("same rate, same count")
            << at("25", 100) << variantOf(at("25", 100)) << true << true << true;
        QTest::newRow("same rate, more")
            << at("25", 101) << variantOf(at("25", 100)) << false << true << false;
        QTest::newRow("other rate, same count: neither >= nor <=")
            << at("25", 100) << variantOf(at("24", 100)) << false << false << false;
        // The text operand is read at the rate without its drop-frame flag: 60 x 30 + 2 = 1802.
        // The left side holds 1800, so it is less than its own printed text.
        QTest::newRow("drop-frame against text read without it")
            << Timecode(QStringLiteral("29.97d"), QStringLiteral("00:01:00;02"))
            << QVariant("00:01:00;02") << false << false << true;
        QTest::newRow("text at the same rate")
            << at("25", 25) << QVariant("00:00:01:00") << true << true << true;
        QTest::newRow("text with milliseconds")
            << at("ms", 1040) << QVariant("00:00:01.040") << true << true << true;
        QTest::newRow("whole number equal")
            << at("25", 100) << QVariant(100) << true << true << true;
        QTest::newRow("whole number below")
            << at("25", 100) << QVariant(qint64(99)) << false << true << false;
        // The count is compared unrounded: 37.5 is above 37, although both would print the same
        // frame.
        QTest::newRow("fractional count")
            << at("25", 37.5) << QVariant(37) << false << true << false;
        // The dynamic entries cannot refuse at compile time as the operators do, so an unsupported
        // type compares false in all three and does not throw, even where the number matches.
        QTest::newRow("double is no operand")
            << at("25", 100) << QVariant(100.0) << false << false << false;
        QTest::newRow("bool is no operand")
            << at("25", 1) << QVariant(true) << false << false << false;
        QTest::newRow("empty variant is no operand")
            << at("25", 0) << QVariant() << false << false << false;
    }
    void comparisons() {
        QFETCH(Timecode, a);
        QFETCH(QVariant, b);
        QFETCH(bool, eq);
        QFETCH(bool, ge);
        QFETCH(bool, le);
        QCOMPARE(a.equals(b), eq);
        QCOMPARE(a.greaterOrEqual(b), ge);
        QCOMPARE(a.lessOrEqual(b), le);

        // The statically typed operators agree with the dynamic entry.
        auto check = [&](const auto& operand) {
            // The template operand keeps its static type, so each call tests a different overload.
            // A failure here leaves only the lambda, and nothing in the slot runs after it.
            QCOMPARE(a == operand, eq);
            QCOMPARE(a != operand, !eq);
            QCOMPARE(a >= operand, ge);
            QCOMPARE(a <= operand, le);
        };
        // Double, bool and empty variants match no branch: there is no operator to call for double
        // and bool, as the static assertions require, and the dynamic results above already cover
        // those rows.
        if (b.userType() == qMetaTypeId<Timecode>())
            check(b.value<Timecode>());
        else if (b.userType() == QMetaType::QString)
            check(b.toString());
        else if (b.userType() == QMetaType::Int)
            check(b.toInt());
        else if (b.userType() == QMetaType::LongLong)
            check(b.toLongLong());
    }

    // Each row gives the resulting count and its text, because they can disagree: the count is
    // left unwrapped, while the text wraps at midnight and depends on the flags that the result
    // carries.
    void arithmetic_data() {
        QTest::addColumn<Timecode>("a");
        QTest::addColumn<QChar>("op");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<double>("frames");
        QTest::addColumn<QString>("text");
        const Timecode dropMinute = at("29.97d", 1800);
        // The estimate is 3723.3 s x 25 = 93082.5, half to even 93082. Added to 10 h x 3600 x 25 =
        // 900000 it makes 993082, which is 39723 s and 7 frames.
        QTest::newRow("start plus an estimate in seconds")
            << Timecode(QStringLiteral("25"), QStringLiteral("10:00:00:00")) << QChar('+')
            << variantOf(Timecode::fromSeconds(QStringLiteral("25"), 3600 + 2 * 60 + 3.3))
            << 993082.0 << "11:02:03:07";
        // 2115000 + 90000 = 2205000 stays above a day's 2160000 frames. Only the text wraps,
        // showing the 45000 frames left over, which are 30 minutes.
        QTest::newRow("sum wraps past midnight")
            << Timecode(QStringLiteral("25"), QStringLiteral("23:30:00:00")) << QChar('+')
            << variantOf(Timecode(QStringLiteral("25"), QStringLiteral("01:00:00:00"))) << 2205000.0
            << "00:30:00:00";
        QTest::newRow("add keeps drop-frame")
            << dropMinute << QChar('+') << QVariant(0) << 1800.0 << "00:01:00;02";
        // The count is unchanged by a factor of 1, but the result no longer has the drop-frame
        // flag: 1800 frames at 30 labels a second are exactly 00:01:00:00. Addition, in the row
        // before, keeps the flag.
        QTest::newRow("multiply loses drop-frame")
            << dropMinute << QChar('*') << QVariant(1) << 1800.0 << "00:01:00:00";
        // The operand contributes its bare count, 25 + 24 = 49, although each side stands for one
        // second at its own rate.
        QTest::newRow("operand's rate is not looked at")
            << at("25", 25) << QChar('+') << variantOf(at("24", 24)) << 49.0 << "00:00:01:24";
        QTest::newRow("subtract below zero")
            << at("25", 0) << QChar('-') << QVariant(qint64(1)) << -1.0 << "23:59:59:24";
        QTest::newRow("subtract a timecode")
            << at("25", 100) << QChar('-') << variantOf(at("25", 50)) << 50.0 << "00:00:02:00";
        QTest::newRow("multiply by a timecode")
            << at("25", 5) << QChar('*') << variantOf(at("25", 5)) << 25.0 << "00:00:01:00";
        // Division keeps the half, 37.5, instead of rounding as the constructors from seconds and
        // samples do.
        QTest::newRow("true division")
            << at("25", 75) << QChar('/') << QVariant(2) << 37.5 << "00:00:01:12";
        QTest::newRow("division by a timecode")
            << at("25", 75) << QChar('/') << variantOf(at("25", 2)) << 37.5 << "00:00:01:12";
        // The left side holds 37 frames and prints in the fraction form. The sum drops that flag,
        // so the same 37 frames print as second 1, frame 12.
        QTest::newRow("fraction form is not carried")
            << Timecode(QStringLiteral("25"), QStringLiteral("00:00:01.5")) << QChar('+')
            << QVariant(0) << 37.0 << "00:00:01:12";
    }
    void arithmetic() {
        QFETCH(Timecode, a);
        QFETCH(QChar, op);
        QFETCH(QVariant, b);
        QFETCH(double, frames);
        QFETCH(QString, text);
        const Timecode before = a;

        // Generic, so the operators are resolved for the operand's static type. The return type is
        // deduced from all four returns, which requires each operation to yield the same type.
        auto apply = [&](const auto& operand) {
            switch (op.toLatin1()) {
            case '+':
                return a + operand;
            case '-':
                return a - operand;
            case '*':
                return a * operand;
            default:
                return a.divide(operand);
            }
        };
        // The same operation through the QVariant methods, which choose the operand's type at run
        // time.
        const Timecode dynamic = op == QLatin1Char('+')   ? a.add(b)
                                 : op == QLatin1Char('-') ? a.subtract(b)
                                 : op == QLatin1Char('*') ? a.multiply(b)
                                                          : a.divide(b);
        // Rows hold either a Timecode or a whole number, and toLongLong() covers both int and
        // qint64. Text or a double would be converted silently here, so those operands belong in
        // unsupportedOperand.
        const Timecode typed = b.userType() == qMetaTypeId<Timecode>() ? apply(b.value<Timecode>())
                                                                       : apply(b.toLongLong());
        for (const Timecode& result : {dynamic, typed}) {
            QCOMPARE(result.frames, frames);
            QCOMPARE(result.toString(), text);
            QVERIFY(!result.fraction_frame);
        }
        // The operators return new objects; neither the count nor the printed form of the left
        // side may have moved.
        QCOMPARE(a.frames, before.frames);
        QCOMPARE(a.toString(), before.toString());
    }

    // The message names the variant's type, and an empty QVariant is reported as "invalid". Text
    // is refused here although comparisons accept it.
    void unsupportedOperand_data() {
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<QString>("message");
        QTest::newRow("double") << QVariant(2.0) << "Type double not supported for arithmetic.";
        QTest::newRow("bool") << QVariant(true) << "Type bool not supported for arithmetic.";
        QTest::newRow("text") << QVariant("00:00:01:00")
                              << "Type QString not supported for arithmetic.";
        QTest::newRow("empty") << QVariant() << "Type invalid not supported for arithmetic.";
    }
    void unsupportedOperand() {
        QFETCH(QVariant, b);
        QFETCH(QString, message);
        const Timecode a = at("25", 10);
        // Wrapped one by one so that each of the four methods must throw by itself; a single try
        // around all four would end at the first exception. Capturing by reference is fine because
        // the calls happen within this slot.
        const std::function<Timecode()> ops[] = {
            [&] { return a.add(b); }, [&] { return a.subtract(b); }, [&] { return a.multiply(b); },
            [&] { return a.divide(b); }};
        for (const auto& op : ops) {
            try {
                op();
                QFAIL("no error");
            } catch (const TimecodeError& e) {
                QCOMPARE(QString::fromStdString(e.what()), message);
            }
        }
        QCOMPARE(a.frames, 10.0);
    }

    // Each row stores a call that must fail and a piece of the message that names the offending
    // value. The fragment keeps a row from passing on some other error.
    void malformedInput_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("named");
        // Shortens the rows and lets a lambda convert to Action, the exact type that the column
        // needs.
        auto row = [](const char* name, Action action, const QString& named) {
            QTest::newRow(name) << action << named;
        };
        // Rows that use this capture it by value, as the stored calls run later in malformedInput,
        // after this slot has returned.
        const QString r25 = QStringLiteral("25");
        row(
            "fewer than four fields", [=] { Timecode(r25, QStringLiteral("01:02:03")); },
            "\"01:02:03\"");
        row(
            "field not a whole number", [=] { Timecode(r25, QStringLiteral("01:02:x3:04")); },
            "\"x3\"");
        // One point and a colon after it: the part behind the point is taken as the fraction, and
        // "5:7" is not a number, so that piece is named rather than the whole text.
        row(
            "text after the point is no fraction",
            [=] { Timecode(r25, QStringLiteral("00:00:01.5:7")); }, "\"5:7\"");
        // Six digits leave none for the frames field; seven, as in parseTimecode_data, is the
        // shortest accepted.
        row(
            "whole number of six hexadecimal digits", [] { Timecode::parse_timecode(0x102030); },
            "0x102030");
        // A digit pair must be decimal, so 1a is refused instead of being read as 26. The message
        // shows the number in hexadecimal, the form in which it is read.
        row(
            "hexadecimal letter in a field", [] { Timecode::parse_timecode(0x1a203040); },
            "0x1a203040");
        row(
            "negative whole number", [] { Timecode::parse_timecode(-5); }, "-5");
        row(
            "rate with two slashes", [] { Timecode("30000/1001/1"); }, "\"30000/1001/1\"");
        row(
            "rate that is no number", [] { Timecode("fast"); }, "\"fast\"");
        row(
            "rate with a stray letter", [] { Timecode("29.97DF"); }, "\"29.97DF\"");
        row(
            "rate with an empty side", [] { Timecode("25/"); }, "\"25/\"");
        row(
            "ratio text with zero", [] { Timecode("25/0"); }, "\"25/0\"");
        // A pair has no source text, so the message writes it as numerator/denominator.
        row(
            "pair with zero", [] { Timecode(TimecodeRate(30000, 0)); }, "\"30000/0\"");
        row(
            "pair of texts that are no numbers",
            [] { Timecode(TimecodeRate(QStringLiteral("a"), QStringLiteral("1"))); }, "\"a/1\"");
        // The whole part of 0.5 is 0 frames a second, which would leave the clock fields with
        // nothing to divide by.
        row(
            "rate under one frame a second", [] { Timecode("0.5"); }, "\"0.5\"");
        row(
            "frames rate has no text form", [] { at("frames", 5).toString(); }, "\"frames\"");
        // Without any start value a Timecode begins at 00:00:00:00, which needs a clock. At the
        // rate "frames" a count must be given, as at() does.
        row(
            "frames rate has no start at 00:00:00:00", [] { Timecode("frames"); }, "\"frames\"");
        // Comparing with text first reads the text at the left side's rate, and that is what
        // throws. The cast to void marks the unused result as intended.
        row(
            "frames rate reads no timecode",
            [] { (void)(at("frames", 5) == QStringLiteral("00:00:01:00")); }, "\"frames\"");
        row(
            "divide by zero", [] { at("25", 5).divide(0); }, "zero");
        // A Timecode divisor is reduced to its count, so one standing at 0 must be refused just
        // like the number 0.
        row(
            "divide by a zero timecode", [] { at("25", 5).divide(at("25", 0)); }, "zero");
        row(
            "divide in place by zero", [] { at("25", 5).div_frames(0); }, "zero");
        row(
            "no sample rate", [] { Timecode::fromSamples("25", 48000, 0); }, "Sample rate 0");
        row(
            "seconds not finite",
            [] { Timecode::fromSeconds("25", std::numeric_limits<double>::quiet_NaN()); }, "nan");
    }
    void malformedInput() {
        QFETCH(Action, action);
        QFETCH(QString, named);
        // Handlers are tried in order, so an exception that is a TimecodeError, or derives from
        // it, fails the row. Malformed input has to arrive as a TimecodeInputError that is not
        // also a TimecodeError.
        try {
            action();
            QFAIL("no error");
        } catch (const TimecodeError& e) {
            QFAIL(qPrintable(QStringLiteral("TimecodeError: ") + QString::fromUtf8(e.what())));
        } catch (const TimecodeInputError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
        }
    }

    // At the rate "frames" arithmetic, comparison and secs() still work, with one frame taken as
    // one second; only clock text is refused, as in malformedInput.
    void framesRateCountsWithoutClock() {
        const Timecode counted = at("frames", 5) + 3;
        QCOMPARE(counted.frames, 8.0);
        QCOMPARE(counted.framerate(), QStringLiteral("frames"));
        QCOMPARE(counted.secs(), 8.0);
        QCOMPARE(counted.divide(2).frames, 4.0);
        QVERIFY(counted >= 8 && counted <= at("frames", 9));
    }

    void inPlaceChanges() {
        Timecode tc = at("25", 75);
        // Comparing addresses proves that next() and back() return the object itself, so chained
        // calls change it rather than a copy. The count goes 75, 76, 77 and back to 76.
        QCOMPARE(&tc.next().next(), &tc);
        QCOMPARE(&tc.back(), &tc);
        QCOMPARE(tc.frames, 76.0);
        // 76 - 1 = 75, and halving gives 37.5: the in-place forms keep fractions too. Doubling and
        // adding 25 then makes 100 frames, exactly 4 seconds.
        tc.sub_frames(1);
        tc.div_frames(2);
        QCOMPARE(tc.frames, 37.5);
        tc.mult_frames(2);
        tc.add_frames(25);
        QCOMPARE(tc.toString(), QStringLiteral("00:00:04:00"));

        // Reading a fraction replaces the count and switches the flag on, as the constructor does.
        tc.set_timecode(QStringLiteral("00:00:01.5"));
        QCOMPARE(tc.frames, 37.0);
        QVERIFY(tc.fraction_frame);
        // Clearing the flag changes only the printed form; the 37 frames stay and show as frame 12
        // of second 1.
        tc.set_fractional(false);
        QCOMPARE(tc.toString(), QStringLiteral("00:00:01:12"));
        // Goes to the whole number overload, seven hexadecimal digits read as 10 20 30 4. Printing
        // pads the frames to 04.
        tc.set_timecode(0x1020304);
        QCOMPARE(tc.toString(), QStringLiteral("10:20:30:04"));
    }

    // Construction and add refuse a count that is no number; so does every change in place,
    // and the object keeps its count.
    void inPlaceRefusesCountThatIsNoNumber_data() {
        // The start value is a column because two kinds of failure depend on it: overflow needs a
        // huge count, and 0 x infinity needs a zero.
        QTest::addColumn<double>("start");
        QTest::addColumn<InPlace>("change");
        QTest::addColumn<QString>("named");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("add nan") << 5.0 << InPlace([=](Timecode& tc) { tc.add_frames(nan); })
                                 << "nan";
        // Both operands are finite, but 2e308 is beyond the largest double, about 1.8e308.
        // Checking the argument alone would miss this; the result has to be checked.
        QTest::newRow("add overflows")
            << 1e308 << InPlace([](Timecode& tc) { tc.add_frames(1e308); }) << "inf";
        QTest::newRow("subtract infinity")
            << 5.0 << InPlace([=](Timecode& tc) { tc.sub_frames(inf); }) << "-inf";
        QTest::newRow("subtract overflows")
            << -1e308 << InPlace([](Timecode& tc) { tc.sub_frames(1e308); }) << "-inf";
        QTest::newRow("multiply overflows")
            << 5.0 << InPlace([](Timecode& tc) { tc.mult_frames(1e308); }) << "inf";
        QTest::newRow("multiply by nan")
            << 5.0 << InPlace([=](Timecode& tc) { tc.mult_frames(nan); }) << "nan";
        // 0 x infinity is NaN under IEEE arithmetic, so the message names nan and not inf.
        QTest::newRow("multiply zero by infinity")
            << 0.0 << InPlace([=](Timecode& tc) { tc.mult_frames(inf); }) << "nan";
        QTest::newRow("divide by nan")
            << 5.0 << InPlace([=](Timecode& tc) { tc.div_frames(nan); }) << "nan";
        // The divisor is tiny but not zero, so a test for zero lets it pass. 5 / 1e-310 would be
        // 5e310, which overflows to infinity.
        QTest::newRow("divide overflows")
            << 5.0 << InPlace([](Timecode& tc) { tc.div_frames(1e-310); }) << "inf";
    }
    void inPlaceRefusesCountThatIsNoNumber() {
        QFETCH(double, start);
        QFETCH(InPlace, change);
        QFETCH(QString, named);
        Timecode tc = at("25", start);
        try {
            change(tc);
            QFAIL(qPrintable(QStringLiteral("no error; frames now %1").arg(tc.frames)));
        } catch (const TimecodeInputError& e) {
            // The prefix makes the sign count: "Frame count inf" is not contained in "Frame count
            // -inf", whereas a bare "inf" would match both.
            QVERIFY2(QString::fromUtf8(e.what()).contains("Frame count " + named), e.what());
        }
        // The refused result must not have been stored, so a caller that catches the error can go
        // on with the old count.
        QCOMPARE(tc.frames, start);
    }

    // frames -> text -> frames gives the same count across a day at the drop-frame rates. The
    // stride of 7 shares no factor with a ten-minute block (17982 or 35964 frames), so every
    // position within a block is met many times over.
    void dropFrameRoundTrip_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("framesPerDay");
        // 144 ten-minute blocks of 17982 frames, and 144 x 35964 = 5178816 for 59.94d.
        QTest::newRow("29.97d") << "29.97d" << 2589408;
        QTest::newRow("59.94d") << "59.94d" << 5178816;
    }
    void dropFrameRoundTrip() {
        QFETCH(QString, rate);
        QFETCH(int, framesPerDay);
        Timecode tc(rate);
        // The first frame after the day must wrap to zero. The extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(tc.frames_to_tc(framesPerDay), (TimecodeFields{0, 0, 0, 0}));
        for (int n = 0; n < framesPerDay; n += 7) {
            const TimecodeFields f = tc.frames_to_tc(n);
            const QString text = tc.tc_to_string(f.hrs, f.mins, f.secs, f.frs);
            // Compared by hand, so the message with its three conversions is built only on a
            // mismatch and not for each of the several hundred thousand counts.
            if (tc.tc_to_frames(text) != n)
                QFAIL(qPrintable(QStringLiteral("frame %1 prints as %2, which reads as %3")
                                     .arg(n)
                                     .arg(text)
                                     .arg(tc.tc_to_frames(text))));
        }
    }

    // Timecodes as lists and media write them: the count of a label, or the fault named.
    void labelFrames_data() {
        // label_frames is stricter than the constructor: two digits in each of exactly four
        // fields, values within range, and no label that drop-frame skips. The frames column holds
        // -1 where the fault text is expected instead.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("frames"); // -1: refused
        QTest::addColumn<QString>("fault");
        QTest::newRow("25") << "25"
                            << "01:00:00:24" << 90024.0 << "";
        QTest::newRow("23.976 counts 24 a second") << "23.976"
                                                   << "00:00:01:23" << 47.0 << "";
        QTest::newRow("non-drop 29.97 keeps every label") << "29.97"
                                                          << "00:01:00:00" << 1800.0 << "";
        QTest::newRow("drop-frame after the skipped labels") << "29.97d"
                                                             << "00:01:00;02" << 1800.0 << "";
        QTest::newRow("drop-frame keeps each tenth minute") << "29.97d"
                                                            << "00:10:00;00" << 17982.0 << "";
        QTest::newRow("59.94 drop-frame after four") << "59.94d"
                                                     << "00:01:00;04" << 3600.0 << "";
        // The constructor would read .12 as a fraction of a second. Here it is frame 12: 3600 x 25
        // + 12 = 90012.
        QTest::newRow(". and , before the frames count frames, not a fraction")
            << "25"
            << "01:00:00.12" << 90012.0 << "";
        QTest::newRow(", before the frames") << "25"
                                             << "01:00:00,12" << 90012.0 << "";
        QTest::newRow("frame of the next second")
            << "25"
            << "01:00:00:25" << -1.0
            << "Timecode \"01:00:00:25\" has frame 25, but a second at 25 has frames 00 to 24.";
        // The limit follows the 24 frames counted per second, while the message quotes the rate as
        // 23.976.
        QTest::newRow("frame 24 at 23.976")
            << "23.976"
            << "00:00:01:24" << -1.0
            << "Timecode \"00:00:01:24\" has frame 24, but a second at 23.976 has frames 00 to "
               "23.";
        QTest::newRow("label that drop-frame skips")
            << "29.97d"
            << "00:01:00;01" << -1.0
            << "Timecode \"00:01:00;01\" does not exist: drop-frame skips frames 00 to 01 of "
               "minute 1.";
        // Minute 21 is not a multiple of ten, so 59.94d skips 00 to 03; 03 is the last skipped
        // label and tests the upper edge of that range.
        QTest::newRow("59.94 skips four") << "59.94d"
                                          << "00:21:00;03" << -1.0
                                          << "Timecode \"00:21:00;03\" does not exist: "
                                             "drop-frame skips frames 00 to 03 of minute 21.";
        QTest::newRow("minute 60") << "25"
                                   << "00:60:00:00" << -1.0
                                   << "Timecode \"00:60:00:00\" has minute 60, but an hour has "
                                      "minutes 00 to 59.";
        QTest::newRow("second 60") << "25"
                                   << "00:00:60:00" << -1.0
                                   << "Timecode \"00:00:60:00\" has second 60, but a minute has "
                                      "seconds 00 to 59.";
        QTest::newRow("hour 24") << "25"
                                 << "24:00:00:00" << -1.0
                                 << "Timecode \"24:00:00:00\" has hour 24, but a day has hours 00 "
                                    "to 23.";
        QTest::newRow("one-digit hour") << "25"
                                        << "1:00:00:00" << -1.0
                                        << "Timecode \"1:00:00:00\" is not of the form "
                                           "hh:mm:ss:ff.";
        QTest::newRow("letter") << "25"
                                << "01:0a:00:00" << -1.0
                                << "Timecode \"01:0a:00:00\" is not of the form hh:mm:ss:ff.";
        QTest::newRow("fifth field") << "25"
                                     << "01:00:00:00:00" << -1.0
                                     << "Timecode \"01:00:00:00:00\" is not of the form "
                                        "hh:mm:ss:ff.";
    }
    void labelFrames() {
        QFETCH(QString, rate);
        QFETCH(QString, text);
        QFETCH(double, frames);
        QFETCH(QString, fault);
        const Timecode tc(rate);
        try {
            const double got = tc.label_frames(text);
            // Reached only when nothing was thrown. A row that expects a refusal has -1 here and
            // fails with the count that was read, before the comparison below.
            QVERIFY2(frames >= 0, qPrintable(QStringLiteral("read as %1").arg(got)));
            QCOMPARE(got, frames);
        } catch (const TimecodeInputError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), fault);
        }
        // Even labels written with a point leave the object's fraction flag off; reading a label
        // does not set the object.
        QVERIFY(!tc.fraction_frame);
    }

    // Every label of a day, in order, at the drop-frame rates: those taken count up one by one
    // from 0, and they are as many as the frames of a day, so exactly the skipped ones are refused.
    void labelFramesAcrossADay_data() {
        // The expected totals come from the labels: 30 x 86400 = 2592000 less 2 in 54 minutes of
        // each of 24 hours, 2592, leaves 2589408. At 25 nothing is skipped, so 86400 x 25 =
        // 2160000.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("framesPerDay");
        QTest::newRow("29.97d") << "29.97d" << 2589408;
        QTest::newRow("59.94d") << "59.94d" << 5178816;
        QTest::newRow("25") << "25" << 2160000;
    }
    void labelFramesAcrossADay() {
        QFETCH(QString, rate);
        QFETCH(int, framesPerDay);
        const Timecode tc(rate);
        double next = 0;
        for (int h = 0; h < 24; ++h)
            for (int m = 0; m < 60; ++m)
                for (int s = 0; s < 60; ++s)
                    for (int f = 0; f < tc._int_framerate; ++f) {
                        // The skip rule restated independently of the class: the first second of a
                        // minute not divisible by ten loses 30 / 15 = 2 or 60 / 15 = 4 labels.
                        const bool skipped =
                            tc.drop_frame && s == 0 && m % 10 != 0 && f < tc._int_framerate / 15;
                        // Brace initialisation forbids the narrowing from int to double, hence the
                        // casts.
                        const TimecodeFields label{double(h), double(m), double(s), double(f)};
                        if (skipped) {
                            QVERIFY_EXCEPTION_THROWN(tc.label_frames(label), TimecodeInputError);
                            continue;
                        }
                        // next is the count that the label must have if no frame is missed or
                        // doubled. It advances only for accepted labels.
                        if (tc.label_frames(label) != next)
                            QFAIL(qPrintable(QStringLiteral("%1:%2:%3:%4 reads as %5, not %6")
                                                 .arg(h)
                                                 .arg(m)
                                                 .arg(s)
                                                 .arg(f)
                                                 .arg(tc.label_frames(label))
                                                 .arg(next)));
                        ++next;
                    }
        // Closes the argument: the accepted labels ran from 0 without gaps, and their number
        // equals the frames of a day.
        QCOMPARE(next, double(framesPerDay));
        // Fields are doubles, so values that text cannot express must be refused as well: a frame
        // of 1.5 and a negative one.
        QVERIFY_EXCEPTION_THROWN(tc.label_frames(TimecodeFields{0, 0, 0, 1.5}), TimecodeInputError);
        QVERIFY_EXCEPTION_THROWN(tc.label_frames(TimecodeFields{0, 0, 0, -1}), TimecodeInputError);
    }

    // A position at another rate: kept, scaled by a whole factor, or none.
    void rescaled_data() {
        // Whether a position carries over depends on the frames counted per second, not on the
        // printed rate or the drop-frame flag: 23.976 and 24 both count 24, so the number stays.
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("frames");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("expected"); // -1: none
        QTest::newRow("23.976 and 24 count alike") << "23.976" << 86400.0 << "24" << 86400.0;
        QTest::newRow("drop-frame and non-drop name the same frames")
            << "29.97d" << 1800.0 << "29.97" << 1800.0;
        QTest::newRow("25 to 50 doubles") << "25" << 100.0 << "50" << 200.0;
        // 101 / 2 = 50.5 is returned as it is; the caller has to decide what to do with a position
        // between two frames.
        QTest::newRow("50 to 25 may fall between frames") << "50" << 101.0 << "25" << 50.5;
        QTest::newRow("29.97 drop-frame to 59.94 drop-frame")
            << "29.97d" << 1800.0 << "59.94d" << 3600.0;
        QTest::newRow("24 and 25 name other frames") << "24" << 100.0 << "25" << -1.0;
        QTest::newRow("25 and 29.97") << "25" << 100.0 << "29.97" << -1.0;
        QTest::newRow("23.98 as text counts 23") << "23.98" << 100.0 << "24" << -1.0;
        // 1000 is a whole multiple of 25, yet there is no result: millisecond counts are left out
        // of the scaling altogether.
        QTest::newRow("milliseconds") << "ms" << 100.0 << "25" << -1.0;
        QTest::newRow("to frames") << "25" << 100.0 << "frames" << -1.0;
        // A target that cannot be read gives an empty result, not the TimecodeInputError that
        // constructing a Timecode from it would throw.
        QTest::newRow("to a malformed rate") << "25" << 100.0 << "fast" << -1.0;
    }
    void rescaled() {
        QFETCH(QString, from);
        QFETCH(double, frames);
        QFETCH(QString, to);
        QFETCH(double, expected);
        const std::optional<Timecode> got = at(qPrintable(from), frames).rescaled(to);
        QCOMPARE(bool(got), expected >= 0);
        // An empty result has been confirmed as expected above, and reading through it below would
        // be undefined.
        if (!got)
            return;
        QCOMPARE(got->frames, expected);
        // The result must carry the target's rate and drop-frame flag, as an object built directly
        // from the target would.
        QCOMPARE(got->framerate(), Timecode(to).framerate());
        QCOMPARE(got->drop_frame, Timecode(to).drop_frame);
    }

    // videoRate turns the rounded or ratio spellings into rates that count properly: given
    // directly, 23.98 and 24000/1001 count 23 and 47.95 counts 47, but after the mapping they
    // count 24 and 48.
    void videoRate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("framerate");
        QTest::addColumn<int>("intFramerate");
        // The spaces around the text are part of the case: they must be ignored before the rate is
        // recognised.
        QTest::newRow("23.98") << " 23.98 "
                               << "23.976" << 24;
        QTest::newRow("24000/1001") << "24000/1001"
                                    << "23.976" << 24;
        QTest::newRow("30000/1001") << "30000/1001"
                                    << "29.97" << 30;
        QTest::newRow("47.95") << "47.95"
                               << "47.952" << 48;
        QTest::newRow("60000/1001") << "60000/1001"
                                    << "59.94" << 60;
        QTest::newRow("25 as it is") << "25"
                                     << "25" << 25;
        QTest::newRow("drop-frame as it is") << "29.97d"
                                             << "29.97" << 30;
    }
    void videoRate() {
        QFETCH(QString, text);
        QFETCH(QString, framerate);
        QFETCH(int, intFramerate);
        // The leading :: is needed because this slot has the same name and hides the free function
        // inside the class.
        const Timecode tc(::videoRate(text));
        QCOMPARE(tc.framerate(), framerate);
        QCOMPARE(tc._int_framerate, intFramerate);
    }
};

// Generates a main() that runs the slots without creating an application object, which suffices as
// nothing here needs an event loop. The include after it brings in the moc output, required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_APPLESS_MAIN(TestTimecode)
#include "tst_timecode.moc"
