/*
 * Converts between timecode text, clock fields, seconds, samples and a frame count, and compares
 * and calculates with the result. A Timecode holds its position as a count in a double, which may
 * be negative or fractional; fields and text are worked out from it on demand. The rate is kept in
 * three forms: as passed, as a cleaned text that gives the exact value, and as the whole number of
 * frames that a second of the clock counts. The rate must be set before anything is converted,
 * which the main constructor sees to. Bad input is thrown as TimecodeInputError, and an operand of
 * an unsupported type in arithmetic as TimecodeError.
 */
#include "timecode.h"

#include "common/numbers.h"

#include <QByteArray>
#include <QStringList>

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

TimecodeError::TimecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}

TimecodeInputError::TimecodeInputError(const QString& message)
    : std::invalid_argument(message.toStdString()) {}

// The sign is held apart from the magnitude, so -5 is the magnitude 5 with negative set.
QString timecode_detail::WholeNumber::text() const {
    const QString digits = QString::number(magnitude);
    return negative ? QLatin1Char('-') + digits : digits;
}

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A finite decimal number and nothing else: no spaces, no leading "+", no "inf" or "nan".
bool readNumber(const QString& text, double& out) {
    // Rates are read at every conversion: a short text is read without a copy on the heap. A
    // character beyond ASCII is never part of a number.
    char ascii[32];
    // The buffer gets no closing zero and needs none, as from_chars works on a range; a text of
    // exactly 32 characters still fits.
    if (text.size() <= int(sizeof ascii)) {
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            const ushort u = text.at(i).unicode();
            // The test must come before the cut to one byte: U+0131 would otherwise become 0x31
            // and pass as the digit 1.
            if (u >= 0x80)
                return false;
            ascii[i] = char(u);
        }
        if (n == 0)
            return false;
        const auto res = std::from_chars(ascii, ascii + n, out);
        // The whole text must be used up: "25x" stops at the x and is refused. By then `out` may
        // already hold 25, so a caller may use it only when the result is true.
        return res.ec == std::errc() && res.ptr == ascii + n && std::isfinite(out);
    }
    // The same rules for a text too long for the buffer; the two paths must be kept alike.
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin == end)
        return false;
    const auto res = std::from_chars(begin, end, out);
    return res.ec == std::errc() && res.ptr == end && std::isfinite(out);
}

// Takes ASCII digits only, unlike QChar::isDigit(), which also accepts the digits of other
// scripts. An empty text is refused, so a lone sign fails in readInteger.
bool allDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// An integer field: an optional sign and decimal digits.
bool readInteger(const QString& text, double& out) {
    // The sign is cut off only for the test of the digits; the conversion below reads the text
    // with it. The test also keeps out the spaces around a number that toLongLong would accept. A
    // number beyond 64 bits passes the test, but the conversion then reports it as not read.
    const bool signed_ = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'));
    if (!allDigits(signed_ ? text.mid(1) : text))
        return false;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    out = double(v);
    return ok;
}

// div and mod rounding down, for whole and fractional counts alike.
double floorMod(double a, double b) {
    // fmod takes the sign of the dividend, so a remainder of the wrong sign is moved up by one
    // divisor: -1 by 30 gives -1, then 29.
    double r = std::fmod(a, b);
    if (r != 0.0 && ((r < 0.0) != (b < 0.0)))
        r += b;
    return r + 0.0; // no negative zero in the printed fields
}

// Taking the remainder off first leaves a multiple of b, and round() clears what the
// floating-point division adds: -1 by 30 is (-1 - 29) / 30 = -1.
double floorDiv(double a, double b) {
    return std::round((a - floorMod(a, b)) / b);
}

// The named rates and the whole frames they count; any other text counts at the whole part of
// its value, and "ms" or "1000" are handled before.
struct NamedRate {
    const char* name;
    int intFramerate;
};
// The text must match exactly, so "23.976" counts 24 frames while the unlisted "23.98" would count
// 23. No entry may have the count 0, which setFramerate reads as "not found". The name "frames" is
// no number, so such a rate has a count but no clock form.
constexpr NamedRate namedRates[] = {
    {"29.97", 30}, {"59.94", 60}, {"47.952", 48}, {"48", 48},
    {"50", 50},    {"60", 60},    {"23.976", 24}, {"frames", 1},
};

// A ratio becomes its quotient at two decimals, written as an integer when whole.
QString ratioText(double quotient) {
    // Two decimals bring a ratio to the spelling of a named rate: 30000/1001 is 29.97003 and
    // becomes "29.97", and 50/2 becomes "25".
    const double rounded = qm::roundHalfEven(quotient, 2);
    // Infinity equals its own floor, hence the test for a finite value first.
    if (std::isfinite(rounded) && std::floor(rounded) == rounded)
        return QString::number(rounded, 'f', 0);
    return qm::shortestDecimal(rounded);
}

// `what` begins the message and names the value that was refused.
void requireFinite(double value, const char* what) {
    if (!std::isfinite(value))
        throw TimecodeInputError(
            QStringLiteral("%1 %2 is not a finite number.").arg(QLatin1String(what)).arg(value));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TimecodeRate

TimecodeRate::TimecodeRate(const QString& text) : m_text(text) {}

TimecodeRate::TimecodeRate(const char* text) : m_text(QString::fromUtf8(text)) {}

TimecodeRate::TimecodeRate(double numerator, double denominator)
    : m_kind(NumberPair), m_numerator(numerator), m_denominator(denominator) {}

TimecodeRate::TimecodeRate(const QString& numerator, const QString& denominator)
    : m_kind(TextPair), m_text(numerator), m_denominatorText(denominator) {}

// The rate as it was passed, for messages and for taking it apart again. Numbers are written with
// 17 significant digits, enough to tell any two doubles apart.
QString TimecodeRate::text() const {
    switch (m_kind) {
    case Text:
        return m_text;
    case TextPair:
        return m_text + QLatin1Char('/') + m_denominatorText;
    case NumberPair:
        return QString::number(m_numerator, 'g', 17) + QLatin1Char('/') +
               QString::number(m_denominator, 'g', 17);
    }
    return m_text;
}

// Compares how the rates were given, not what they amount to: "25" and "25/1" differ here, though
// setFramerate makes "25" of both.
bool TimecodeRate::operator==(const TimecodeRate& o) const {
    return m_kind == o.m_kind && m_text == o.m_text && m_denominatorText == o.m_denominatorText &&
           m_numerator == o.m_numerator && m_denominator == o.m_denominator;
}

// ---------------------------------------------------------------------------------------------
// Construction and the frame rate

Timecode::Timecode() : Timecode(TimecodeRate(QStringLiteral("25")), Options()) {}

Timecode::Timecode(const TimecodeRate& framerate) : Timecode(framerate, Options()) {}

// The start values are filled by position, so this line depends on the order of the members of
// Options. An empty text counts as no start and gives frame 0.
Timecode::Timecode(const TimecodeRate& framerate, const QString& startTimecode)
    : Timecode(framerate, Options{startTimecode, {}, {}, {}, 48000}) {}

// The first start value that is present wins, in the order text, whole number, frames, seconds,
// samples; later ones are then ignored without an error. An exception from any step leaves no
// object behind.
Timecode::Timecode(const TimecodeRate& framerate, const Options& start)
    : exactFramerate(framerate), samrate(start.samrate) {
    if (samrate <= 0)
        throw TimecodeInputError(
            QStringLiteral("Sample rate %1 is not a positive number.").arg(samrate));
    // Must come before the start value is read, as the conversions below use the rate, its whole
    // count and the drop-frame flag.
    setFramerate(framerate);

    const QString* text = std::get_if<QString>(&start.startTimecode);
    const qint64* number = std::get_if<qint64>(&start.startTimecode);
    // An empty text and the number 0 both count as not given and let the next kind of start have
    // its turn: the number 0 together with frames = 10 starts at 10.
    if (text && !text->isEmpty()) {
        frames = tc_to_frames(*text);
    } else if (number && *number != 0) {
        frames = tc_to_frames(*number);
    } else if (start.frames) {
        requireFinite(*start.frames, "Frame count");
        frames = *start.frames;
    } else if (start.startSeconds) {
        frames = float_to_frames(*start.startSeconds);
    } else if (start.samples) {
        // Tested here so that the message speaks of samples; float_to_frames would only complain
        // about the seconds made from them.
        requireFinite(*start.samples, "Sample count");
        frames = float_to_frames(samples_to_seconds(*start.samples));
    } else {
        // What reading "00:00:00:00" gives, without reading it: 0, or at a rate without a clock
        // form the same error.
        clockRate();
        frames = 0.0;
    }
}

// The count is taken as it is, negative or fractional. No clock form is needed, so this works at
// the rate "frames" too, where starting without any value fails.
Timecode Timecode::fromFrames(const TimecodeRate& framerate, double frames) {
    Options start;
    start.frames = frames;
    return Timecode(framerate, start);
}

Timecode Timecode::fromSeconds(const TimecodeRate& framerate, double seconds) {
    Options start;
    start.startSeconds = seconds;
    return Timecode(framerate, start);
}

// The sample rate stays with the object and is used again by sam().
Timecode Timecode::fromSamples(const TimecodeRate& framerate, double samples, int samrate) {
    Options start;
    start.samples = samples;
    start.samrate = samrate;
    return Timecode(framerate, start);
}

// Brings each form of rate to one text, then finds the whole frames for that text. All the work is
// done on local variables, so a rate that is refused leaves the object as it was.
void Timecode::setFramerate(const TimecodeRate& framerate) {
    const QString asPassed = framerate.text();
    auto malformed = [&asPassed](const QString& why) {
        return TimecodeInputError(QStringLiteral("Frame rate %1 %2").arg(quoted(asPassed), why));
    };
    // A zero on either side is refused: below the line it has no quotient, and above it the rate
    // would be 0.
    auto ratio = [&](double numerator, double denominator) {
        if (numerator == 0.0 || denominator == 0.0)
            throw malformed(QStringLiteral("has a zero member."));
        return ratioText(numerator / denominator);
    };

    QString text;
    bool drop = false;
    if (framerate.m_kind == TimecodeRate::NumberPair) {
        if (!std::isfinite(framerate.m_numerator) || !std::isfinite(framerate.m_denominator))
            throw malformed(QStringLiteral("is not a pair of numbers."));
        text = ratio(framerate.m_numerator, framerate.m_denominator);
    } else if (framerate.m_kind == TimecodeRate::TextPair) {
        double numerator = 0.0;
        double denominator = 0.0;
        if (!readNumber(framerate.m_text, numerator) ||
            !readNumber(framerate.m_denominatorText, denominator))
            throw malformed(QStringLiteral("is not a pair of numbers."));
        text = ratio(numerator, denominator);
    } else {
        text = framerate.m_text;
        // A "d" of either case marks drop-frame and is taken out before the rest is read:
        // "30000/1001d" sets the flag, and the ratio then becomes "29.97". Only a rate given as
        // one text can carry the mark.
        if (text.contains(QLatin1Char('d'), Qt::CaseInsensitive)) {
            drop = true;
            text.remove(QLatin1Char('d'), Qt::CaseInsensitive);
        }
        if (text.contains(QLatin1Char('/'))) {
            const QStringList parts = text.split(QLatin1Char('/'));
            if (parts.size() > 2)
                throw malformed(QStringLiteral("has more than one \"/\"."));
            // With an empty side the text goes on as it is, and fails below as no number.
            if (!parts.at(0).isEmpty() && !parts.at(1).isEmpty()) {
                double numerator = 0.0;
                double denominator = 0.0;
                if (!readNumber(parts.at(0), numerator) || !readNumber(parts.at(1), denominator))
                    throw malformed(QStringLiteral("is neither a rate name nor a number."));
                text = ratio(numerator, denominator);
            }
        }
    }

    int intFramerate = 0;
    bool ms = false;
    // Compared after ratios are worked out, so "1000/1" also ends up as the millisecond rate.
    if (text == QLatin1String("ms") || text == QLatin1String("1000")) {
        text = QStringLiteral("1000");
        intFramerate = 1000;
        ms = true;
    } else {
        for (const NamedRate& named : namedRates) {
            if (text == QLatin1String(named.name))
                intFramerate = named.intFramerate;
        }
        // Still 0 when no name matched. A plain number then counts at its whole part: "24" at 24,
        // "12.5" at 12.
        if (intFramerate == 0) {
            double value = 0.0;
            if (!readNumber(text, value))
                throw malformed(QStringLiteral("is neither a rate name nor a number."));
            // Every count divides by this rate, so it must hold at least one whole frame.
            const double whole = std::trunc(value);
            // The range is tested before the cast, as turning a double that does not fit into an
            // int is undefined. A rate such as 0.5 has the whole part 0 and is refused.
            if (!(whole >= 1.0 && whole <= double(INT_MAX)))
                throw malformed(QStringLiteral("counts no whole frames per second."));
            intFramerate = int(whole);
        }
    }

    // Only now that the rate is known to be good does the object change.
    _framerate = text;
    _int_framerate = intFramerate;
    // The two flags are only ever switched on here: one that is already set stays set when another
    // rate follows.
    drop_frame = drop_frame || drop;
    ms_frame = ms_frame || ms;
}

// The exact rate, 29.97 where the whole count is 30. It fails for the rate "frames", so each
// conversion from or to fields that calls it fails there too.
double Timecode::clockRate() const {
    double value = 0.0;
    if (!readNumber(_framerate, value))
        throw TimecodeInputError(
            QStringLiteral("Frame rate %1 has no clock form: such a timecode is built from a "
                           "frame count, seconds or samples and used as a count only.")
                .arg(quoted(_framerate)));
    return value;
}

// The frame labels skipped in a minute, about a fifteenth of the rate: 29.97 gives 1.998, so 2,
// and 59.94 gives 3.996, so 4. Without drop-frame it is 0, which lets the formulas below serve
// both cases.
double Timecode::dropFrames(double ffps) const {
    return drop_frame ? qm::roundToEven(ffps * 0.066666) : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing timecodes

TimecodeFields Timecode::parse_timecode(const QString& timecode) {
    QString text = timecode;
    // All separators become colons, so "01:00:00;12" and "01:00:00.12" give the same fields; the
    // caller still has the original text to see what a point meant.
    text.replace(QLatin1Char(';'), QLatin1Char(':')).replace(QLatin1Char('.'), QLatin1Char(':'));
    const QStringList parts = text.split(QLatin1Char(':'));
    // Fields beyond the fourth are not read. Signs and values such as 75 seconds pass here, as
    // only label_frames checks the ranges.
    if (parts.size() < 4)
        throw TimecodeInputError(
            QStringLiteral("Timecode %1 has fewer than four fields.").arg(quoted(timecode)));
    double values[4];
    for (int i = 0; i < 4; ++i) {
        if (!readInteger(parts.at(i), values[i]))
            throw TimecodeInputError(QStringLiteral("Timecode %1: field %2 is not a whole number.")
                                         .arg(quoted(timecode), quoted(parts.at(i))));
    }
    return {values[0], values[1], values[2], values[3]};
}

// The hexadecimal digits of the number, two at a time, read as decimal fields: 0x10203040 is
// 10:20:30:40.
TimecodeFields Timecode::parseNumber(const timecode_detail::WholeNumber& timecode) {
    if (timecode.negative)
        throw TimecodeInputError(
            QStringLiteral("Whole-number timecode %1 is negative and has no hexadecimal reading.")
                .arg(timecode.text()));
    const QString hex = QStringLiteral("0x") + QString::number(timecode.magnitude, 16);
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const QString field = hex.mid(2 + 2 * i, 2);
        // A pair with a letter from a to f is no decimal field and is refused, as is a pair that
        // is empty because the number is too short: 0x102030 has no fourth pair.
        if (!allDigits(field) || !readInteger(field, values[i]))
            throw TimecodeInputError(
                QStringLiteral("Whole-number timecode %1 (%2) does not read as four decimal "
                               "fields.")
                    .arg(timecode.text(), hex));
    }
    return {values[0], values[1], values[2], values[3]};
}

// Reads loosely: the fields are not held to the ranges of a clock. Reading can change the object,
// since a fraction of a second sets fraction_frame.
double Timecode::tc_to_frames(const QString& timecode) {
    TimecodeFields fields = parse_timecode(timecode);
    // A single point makes the digits after it a decimal fraction, except at the millisecond rate,
    // where they are counted as they stand. At 24, "00:00:01.25" gives 0.25 * 24 = 6, so frame 30;
    // at 1000, "00:00:01.250" is frame 1250.
    if (timecode.count(QLatin1Char('.')) == 1 && !ms_frame) {
        // A fraction of a second, scaled by the exact rate rather than the counting rate.
        const QString after = timecode.section(QLatin1Char('.'), 1);
        double fraction = 0.0;
        if (!allDigits(after) || !readNumber(QLatin1Char('.') + after, fraction))
            throw TimecodeInputError(
                QStringLiteral("Timecode %1: %2 after the point is no fraction of a second.")
                    .arg(quoted(timecode), quoted(after)));
        const double ffps = clockRate();
        // From here on toString() writes the seconds with three decimals instead of a frame field.
        fraction_frame = true;
        fields.frs = qm::roundToEven(fraction * ffps);
    }
    return fieldsToFrames(fields);
}

// Fields to count, the reverse of frames_to_tc. Ranges are not checked, so a caller that needs a
// label that exists must go through label_frames.
double Timecode::fieldsToFrames(const TimecodeFields& f) const {
    const double ffps = clockRate();
    const double drop = dropFrames(ffps);
    const double ifps = _int_framerate;
    const double totalMinutes = 60.0 * f.hrs + f.mins;
    // Counts as if no label were skipped, then takes off the skipped ones: `drop` for each minute
    // except every tenth. At 29.97 drop-frame, 00:01:00;02 is 1802 - 2 = 1800, and 00:10:00;00 is
    // 18000 - 2 * (10 - 1) = 17982.
    return ifps * 60 * 60 * f.hrs + ifps * 60 * f.mins + ifps * f.secs + f.frs -
           drop * (totalMinutes - floorDiv(totalMinutes, 10));
}

// The strict way from fields to a count: it refuses each label that a clock at this rate does not
// show, then leaves the sum to fieldsToFrames.
double Timecode::label_frames(const TimecodeFields& f) const {
    const double ffps = clockRate();
    const auto two = [](double v) {
        return QString::number(v, 'f', 0).rightJustified(2, QLatin1Char('0'));
    };
    // Built only for a fault: the check is made for every timecode of a list.
    const auto fault = [&](const QString& why) {
        const QString shown = two(f.hrs) + QLatin1Char(':') + two(f.mins) + QLatin1Char(':') +
                              two(f.secs) + (drop_frame ? QLatin1Char(';') : QLatin1Char(':')) +
                              two(f.frs);
        return TimecodeInputError(QStringLiteral("Timecode %1 %2").arg(quoted(shown), why));
    };
    for (const double v : {f.hrs, f.mins, f.secs, f.frs}) {
        // Written as a negation so that NaN, for which every comparison is false, is refused too.
        if (!(v >= 0.0 && std::floor(v) == v))
            throw fault(QStringLiteral("has a field that is no whole number of at least 0."));
    }
    if (f.hrs >= 24)
        throw fault(QStringLiteral("has hour %1, but a day has hours 00 to 23.").arg(f.hrs));
    if (f.mins >= 60)
        throw fault(QStringLiteral("has minute %1, but an hour has minutes 00 to 59.").arg(f.mins));
    if (f.secs >= 60)
        throw fault(
            QStringLiteral("has second %1, but a minute has seconds 00 to 59.").arg(f.secs));
    // The limit is the whole rate: at 29.97 the last frame of a second is 29.
    if (f.frs >= _int_framerate)
        throw fault(QStringLiteral("has frame %1, but a second at %2 has frames 00 to %3.")
                        .arg(f.frs)
                        .arg(_framerate)
                        .arg(_int_framerate - 1));
    const double drop = dropFrames(ffps);
    // At 29.97 drop-frame, 00:01:00;00 and 00:01:00;01 do not exist, while 00:10:00;00 does.
    // Without drop-frame `drop` is 0, and no frame that passed the tests above is below it.
    if (f.secs == 0 && f.frs < drop && std::fmod(f.mins, 10) != 0)
        throw fault(QStringLiteral("does not exist: drop-frame skips frames 00 to 0%1 of "
                                   "minute %2.")
                        .arg(drop - 1)
                        .arg(f.mins));
    return fieldsToFrames(f);
}

// Takes exactly eleven characters, two digits to a field. A point or comma before the last field
// is a mere separator, so "00:00:01.12" means frame 12 here, whereas tc_to_frames reads a fraction
// of a second. The separator does not choose drop-frame either; only the flag of the object does.
double Timecode::label_frames(const QString& text) const {
    const auto at = [&text](int i) { return text.at(i).unicode(); };
    bool shape = text.size() == 11;
    // The loop ends at the first character that does not fit, and does not start when the length
    // is wrong, so at() stays within the text.
    for (int i = 0; shape && i < 11; ++i) {
        if (i == 8)
            shape = at(i) == ':' || at(i) == ';' || at(i) == '.' || at(i) == ',';
        else if (i == 2 || i == 5)
            shape = at(i) == ':' || at(i) == ';';
        else
            shape = at(i) >= '0' && at(i) <= '9';
    }
    if (!shape)
        throw TimecodeInputError(
            QStringLiteral("Timecode %1 is not of the form hh:mm:ss:ff.").arg(quoted(text)));
    const auto field = [&text](int i) { return double(text.midRef(i, 2).toInt()); };
    return label_frames(TimecodeFields{field(0), field(3), field(6), field(9)});
}

// Builds a clock at the new rate for the other overload. A rate that cannot be read gives no value
// here instead of an exception.
std::optional<Timecode> Timecode::rescaled(const TimecodeRate& framerate) const {
    try {
        return rescaled(fromFrames(framerate, 0));
    } catch (const TimecodeInputError&) {
        return std::nullopt;
    }
}

// Gives the count in the frames of another clock, but only when one whole rate is a multiple of
// the other, so that the factor is exact. For many timecodes, one `clock` can be built once and
// passed each time.
std::optional<Timecode> Timecode::rescaled(const Timecode& clock) const {
    double value = 0.0;
    // `value` is not used further; the reads only make sure that both rates have a clock form.
    if (ms_frame || clock.ms_frame || !readNumber(_framerate, value) ||
        !readNumber(clock._framerate, value))
        return std::nullopt;
    // The copy brings the rate, the drop-frame flag and the sample rate of the target along; only
    // its count is replaced.
    Timecode target = clock;
    target.fraction_frame = false;
    const int from = _int_framerate;
    const int to = clock._int_framerate;
    // Equal whole rates keep the count, so 23.976 to 24 changes nothing in it. From 25 to 50,
    // frame 10 becomes 20; from 50 to 25, frame 11 becomes 5.5, with the half kept. From 30 to 24
    // neither divides the other, and there is no result.
    if (from == to)
        target.setCount(frames);
    else if (to % from == 0)
        target.setCount(frames * (to / from));
    else if (from % to == 0)
        target.setCount(frames / (from / to));
    else
        return std::nullopt;
    return target;
}

double Timecode::float_to_frames(double seconds) const {
    requireFinite(seconds, "Seconds value");
    // A rate written with a point is taken to run 1.001 times slower than its whole count: 1.001
    // seconds at 29.97 are 1 * 30 = 30 frames.
    if (_framerate.contains(QLatin1Char('.')))
        seconds = seconds / 1.001;
    return qm::roundToEven(seconds * _int_framerate);
}

// Count to fields: the count is wrapped into one day, the skipped labels are put back, and the sum
// is split at the whole rate.
TimecodeFields Timecode::frames_to_tc(double frames) const {
    const double ffps = clockRate();
    const double drop = dropFrames(ffps);
    // The day wraps at the fractional rate, while the fields count at the whole rate.
    const double framesPerHour = qm::roundToEven(ffps * 60 * 60);
    // At 29.97 a day has 107892 * 24 = 2589408 frames. Without drop-frame the fields therefore
    // never reach 24 hours: frame 2589407 reads 23:58:33:17 and the next one 00:00:00:00.
    const double framesPer24Hours = framesPerHour * 24;
    const double framesPer10Minutes = qm::roundToEven(ffps * 60 * 10);
    const double framesPerMinute = qm::roundToEven(ffps) * 60 - drop;

    double n = frames;
    if (n < 0)
        n += framesPer24Hours;
    // Counts outside the day come round again: at 25, frame -1 reads 23:59:59:24.
    n = floorMod(n, framesPer24Hours);

    if (drop_frame) {
        // `d` is the number of full ten-minute blocks, each with nine minutes that skip labels,
        // and `m` the frames into the current block. At 29.97, frame 17982 has d = 1 and m = 0,
        // becomes 18000 and reads 00:10:00;00.
        const double d = floorDiv(n, framesPer10Minutes);
        const double m = floorMod(n, framesPer10Minutes);
        // The first minute of a block skips nothing and is longer by `drop`, hence m - drop: frame
        // 1800 at 29.97 gives 1798 / 1798 = 1, becomes 1802 and reads 00:01:00;02. For an m below
        // `drop` the division would round down to -1 and take labels away, so that case stands
        // apart.
        if (m > drop)
            n = n + drop * 9 * d + drop * floorDiv(m - drop, framesPerMinute);
        else
            n = n + drop * 9 * d;
    }

    const double ifps = _int_framerate;
    TimecodeFields f;
    f.frs = floorMod(n, ifps);
    // The frame field becomes a part of a second, 6 frames at 24 being 0.25, which tc_to_string
    // adds to the seconds.
    if (fraction_frame)
        f.frs = qm::roundHalfEven(f.frs / ifps, 3);
    const double wholeSeconds = floorDiv(n, ifps);
    f.secs = floorMod(wholeSeconds, 60);
    f.mins = floorMod(floorDiv(wholeSeconds, 60), 60);
    // Needs no wrap of its own, as the count was already brought within one day.
    f.hrs = floorDiv(floorDiv(wholeSeconds, 60), 60);
    return f;
}

// Drop-frame comes first, so its semicolon is kept even when another flag is set.
QString Timecode::frame_delimiter() const {
    if (drop_frame)
        return QStringLiteral(";");
    if (ms_frame || fraction_frame)
        return QStringLiteral(".");
    return QStringLiteral(":");
}

QString Timecode::tc_to_string(double hrs, double mins, double secs, double frs) const {
    // A field made fractional by division prints as its whole part.
    auto field = [](double v, int width) {
        // Adding 0.0 turns a negative zero into a plain one, which would otherwise print with a
        // minus sign.
        return QString::number(std::trunc(v) + 0.0, 'f', 0).rightJustified(width, QLatin1Char('0'));
    };
    const QString hoursMinutes =
        field(hrs, 2) + QLatin1Char(':') + field(mins, 2) + QLatin1Char(':');
    if (fraction_frame) {
        // Seconds and their fraction print as one field of six characters: 1 and 0.25 give
        // "01.250".
        const double seconds = qm::roundHalfEven(secs + frs, 3);
        return hoursMinutes + QString::number(seconds, 'f', 3).rightJustified(6, QLatin1Char('0'));
    }
    return hoursMinutes + field(secs, 2) + frame_delimiter() + field(frs, ms_frame ? 3 : 2);
}

// The text shows the count within one day, so counts that lie a whole day apart print alike.
QString Timecode::toString() const {
    const TimecodeFields f = frames_to_tc(frames);
    return tc_to_string(f.hrs, f.mins, f.secs, f.frs);
}

// ---------------------------------------------------------------------------------------------
// Properties

double Timecode::secs() const {
    const double seconds = frames / _int_framerate;
    // Undoes the division by 1.001 in float_to_frames: 30 frames at 29.97 last 1.001 seconds.
    return exactFramerate.hasPoint() ? seconds * 1.001 : seconds;
}

// Sample positions begin at 1, so frame 0 is sample 1. With 48000 samples a second, 25 frames at
// 25 give 1 * 1000 * 48 + 1 = 48001; where hasPoint() holds, 30 frames at a whole rate of 30 give
// 1001 * 48 + 1 = 48049.
qint64 Timecode::sam() const {
    const double m = exactFramerate.hasPoint() ? 1001 : 1000;
    const double samples = frames / _int_framerate * m * (samrate / 1000.0) + 1;
    // The limit lies just below the largest 64-bit integer, so the cast is defined; the negated
    // form refuses NaN as well.
    if (!(std::fabs(samples) < 9.2e18))
        throw TimecodeInputError(
            QStringLiteral("Frame count %1 has no sample position in range.").arg(frames));
    return qint64(std::trunc(samples));
}

// All changes in place come through here. The test stands before the assignment, so a refused
// value leaves the old count.
void Timecode::setCount(double value) {
    requireFinite(value, "Frame count");
    frames = value;
}

void Timecode::add_frames(double n) {
    setCount(frames + n);
}

void Timecode::sub_frames(double n) {
    setCount(frames - n);
}

void Timecode::mult_frames(double n) {
    setCount(frames * n);
}

// setCount would refuse the infinite result anyway; the test gives a message that names the cause.
void Timecode::div_frames(double n) {
    if (n == 0.0)
        throw TimecodeInputError(QStringLiteral("Cannot divide a frame count by zero."));
    setCount(frames / n);
}

// ---------------------------------------------------------------------------------------------
// Comparisons

namespace {

enum class OperandKind { Timecode, Text, Whole, Other };

// The type number of Timecode is given out at run time and cannot be a case label, so it is
// compared first. Floating-point numbers and bool fall under Other.
OperandKind operandKind(const QVariant& v) {
    const int type = v.userType();
    if (type == qMetaTypeId<Timecode>())
        return OperandKind::Timecode;
    switch (type) {
    case QMetaType::QString:
        return OperandKind::Text;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return OperandKind::Whole;
    default:
        return OperandKind::Other;
    }
}

// The count of a Timecode or whole-number operand; TimecodeError for any other.
double arithmeticOperand(const QVariant& v) {
    // Only the count of a Timecode is taken, without a look at its rate: frame 10 at 50 adds 10 to
    // a timecode at 25. Text is refused here, although the comparisons accept it.
    switch (operandKind(v)) {
    case OperandKind::Timecode:
        return v.value<Timecode>().frames;
    case OperandKind::Whole:
        return v.toDouble();
    default:
        break;
    }
    // An invalid QVariant has no type name, and its null pointer must not reach the message.
    const char* name = v.typeName();
    throw TimecodeError(QStringLiteral("Type %1 not supported for arithmetic.")
                            .arg(name ? QLatin1String(name) : QLatin1String("invalid")));
}

} // namespace

// Reads the text as a new Timecode, so an empty text is frame 0 and one that cannot be read
// throws; the comparisons with text therefore throw too.
double Timecode::textFrames(const QString& text) const {
    return Timecode(TimecodeRate(_framerate), text).frames;
}

// The cleaned rate texts must agree, so "25" matches "50/2", but the same count at 25 and at 50 is
// not equal.
bool Timecode::operator==(const Timecode& other) const {
    return _framerate == other._framerate && frames == other.frames;
}

bool Timecode::operator==(const QString& text) const {
    return frames == textFrames(text);
}

// False in both directions when the rates differ, so a false result does not mean that this
// timecode is the smaller one.
bool Timecode::operator>=(const Timecode& other) const {
    return _framerate == other._framerate && frames >= other.frames;
}

bool Timecode::operator>=(const QString& text) const {
    return frames >= textFrames(text);
}

bool Timecode::operator<=(const Timecode& other) const {
    return _framerate == other._framerate && frames <= other.frames;
}

bool Timecode::operator<=(const QString& text) const {
    return frames <= textFrames(text);
}

// An operand of another type is simply not equal, where arithmetic would throw. A whole number is
// compared with the count and has no rate to agree with.
bool Timecode::equals(const QVariant& other) const {
    switch (operandKind(other)) {
    case OperandKind::Timecode:
        return *this == other.value<Timecode>();
    case OperandKind::Text:
        return *this == other.toString();
    case OperandKind::Whole:
        return frames == other.toDouble();
    case OperandKind::Other:
        break;
    }
    return false;
}

// For an unsupported type this and lessOrEqual are both false, so neither may be taken as the
// opposite of the other.
bool Timecode::greaterOrEqual(const QVariant& other) const {
    switch (operandKind(other)) {
    case OperandKind::Timecode:
        return *this >= other.value<Timecode>();
    case OperandKind::Text:
        return *this >= other.toString();
    case OperandKind::Whole:
        return frames >= other.toDouble();
    case OperandKind::Other:
        break;
    }
    return false;
}

bool Timecode::lessOrEqual(const QVariant& other) const {
    switch (operandKind(other)) {
    case OperandKind::Timecode:
        return *this <= other.value<Timecode>();
    case OperandKind::Text:
        return *this <= other.toString();
    case OperandKind::Whole:
        return frames <= other.toDouble();
    case OperandKind::Other:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

Timecode Timecode::addCount(double n) const {
    // Built from the rate as passed, so a "d" mark goes along and the sum is drop-frame again. The
    // object itself is not changed, unlike with add_frames.
    return fromFrames(exactFramerate, frames + n);
}

Timecode Timecode::subtractCount(double n) const {
    return fromFrames(exactFramerate, frames - n);
}

Timecode Timecode::multiplyCount(double n) const {
    return fromFrames(TimecodeRate(_framerate), frames * n);
}

Timecode Timecode::divideCount(double n) const {
    // Caught before the division so that the message can name the timecode's count; the
    // constructor would only report a count that is not finite.
    if (n == 0.0)
        throw TimecodeInputError(
            QStringLiteral("Cannot divide timecode %1 by a zero count.").arg(frames));
    return fromFrames(TimecodeRate(_framerate), frames / n);
}

// The operand is reduced to a count first, so a type that is not supported throws before any
// result is built; the three methods below work the same way.
Timecode Timecode::add(const QVariant& other) const {
    return addCount(arithmeticOperand(other));
}

Timecode Timecode::subtract(const QVariant& other) const {
    return subtractCount(arithmeticOperand(other));
}

Timecode Timecode::multiply(const QVariant& other) const {
    return multiplyCount(arithmeticOperand(other));
}

Timecode Timecode::divide(const QVariant& other) const {
    return divideCount(arithmeticOperand(other));
}

// Brings the usual spellings of the fractional video rates to names that setFramerate knows. Left
// as they are, "23.98" and "24000/1001" would both count 23 whole frames a second instead of 24,
// and "47.95" would count 47 instead of 48.
TimecodeRate videoRate(const QString& text) {
    const QString t = text.trimmed();
    struct Spelling {
        const char* text;
        const char* rate;
    };
    static const Spelling spellings[] = {
        {"23.98", "23.976"},     {"23.976", "23.976"},     {"24000/1001", "23.976"},
        {"29.97", "29.97"},      {"30000/1001", "29.97"},  {"47.95", "47.952"},
        {"47.952", "47.952"},    {"48000/1001", "47.952"}, {"59.94", "59.94"},
        {"60000/1001", "59.94"},
    };
    for (const Spelling& s : spellings) {
        if (t == QLatin1String(s.text))
            return TimecodeRate(s.rate);
    }
    // Any other text goes on unchecked, with a "d" mark if it has one; a bad rate shows only when
    // a Timecode is built from it.
    return TimecodeRate(t);
}
