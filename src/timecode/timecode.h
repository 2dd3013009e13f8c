#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// An operand that timecode arithmetic cannot take.
class TimecodeError : public std::runtime_error {
public:
    explicit TimecodeError(const QString& message);
};

// Input that cannot be read: a malformed timecode text or whole-number timecode, a malformed
// frame rate, a rate without a clock form ("frames"), a count that is no number, division by zero.
// Kept apart from TimecodeError so that callers can tell bad data from a bad operand.
class TimecodeInputError : public std::invalid_argument {
public:
    explicit TimecodeInputError(const QString& message);
};

namespace timecode_detail {

// Whole numbers are the integer types other than bool and the character types, so that neither a
// double nor a bool ever turns into a frame count on its way through an overload.
template <typename T>
inline constexpr bool isWhole =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
    !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <typename T> using IfWhole = std::enable_if_t<isWhole<T>, int>;

// Selects the overloads that are deleted: every other arithmetic type.
template <typename T>
using IfOtherNumber = std::enable_if_t<std::is_arithmetic_v<T> && !isWhole<T>, int>;

struct WholeNumber {
    bool negative = false;
    quint64 magnitude = 0;

    double value() const { return negative ? -double(magnitude) : double(magnitude); }
    QString text() const;
};

template <typename T> WholeNumber wholeNumber(T n) {
    if constexpr (std::is_signed_v<T>) {
        if (n < 0)
            return {true, quint64(0) - quint64(n)};
    }
    return {false, quint64(n)};
}

} // namespace timecode_detail

// A frame rate as passed by the caller: a text such as "25", "29.97d", "ms" or "30000/1001", or a
// numerator/denominator pair of numbers or numeric texts. A bare number is refused at compile
// time: write "25".
class TimecodeRate {
public:
    TimecodeRate(const QString& text);
    TimecodeRate(const char* text);
    TimecodeRate(double numerator, double denominator);
    TimecodeRate(const QString& numerator, const QString& denominator);
    template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    TimecodeRate(T) = delete;

    bool isPair() const { return m_kind != Text; }
    // The text as passed; for a pair "numerator/denominator", for display only.
    QString text() const;
    // True for a text with a decimal point; never for a pair. Decides the 1.001 factor of secs
    // and sam.
    bool hasPoint() const { return m_kind == Text && m_text.contains(QLatin1Char('.')); }

    bool operator==(const TimecodeRate& other) const;
    bool operator!=(const TimecodeRate& other) const { return !(*this == other); }

private:
    friend class Timecode;
    enum Kind { Text, NumberPair, TextPair };

    Kind m_kind = Text;
    QString m_text;             // Text: the rate; TextPair: the numerator
    QString m_denominatorText;  // TextPair
    double m_numerator = 0.0;   // NumberPair
    double m_denominator = 0.0; // NumberPair
};

struct TimecodeFields {
    double hrs = 0.0;
    double mins = 0.0;
    double secs = 0.0;
    double frs = 0.0; // may be fractional: a fraction of a second, or part of a divided count

    bool operator==(const TimecodeFields& o) const {
        return hrs == o.hrs && mins == o.mins && secs == o.secs && frs == o.frs;
    }
};

// A frame count at a frame rate. Fields are public, as in the rest of the program; change the
// rate through setFramerate so that its rules apply.
class Timecode {
    template <typename T> using IfWhole = timecode_detail::IfWhole<T>;
    template <typename T> using IfOtherNumber = timecode_detail::IfOtherNumber<T>;

public:
    static constexpr char version[] = "1.2.1";

    // Start values, taken in this order: a start timecode (non-empty text, or non-zero whole
    // number in its hexadecimal-digit form), then frames, then startSeconds, then samples;
    // with none of them the timecode starts at 00:00:00:00.
    struct Options {
        std::variant<QString, qint64> startTimecode;
        std::optional<double> startSeconds;
        std::optional<double> frames;
        std::optional<double> samples;
        int samrate = 48000;
    };

    // 00:00:00:00 at "25", the program's own clock rate; QVariant needs a default.
    Timecode();
    explicit Timecode(const TimecodeRate& framerate);
    Timecode(const TimecodeRate& framerate, const QString& startTimecode);
    Timecode(const TimecodeRate& framerate, const Options& start);

    static Timecode fromFrames(const TimecodeRate& framerate, double frames);
    static Timecode fromSeconds(const TimecodeRate& framerate, double seconds);
    static Timecode fromSamples(const TimecodeRate& framerate, double samples, int samrate = 48000);

    double frames = 0.0;
    QString _framerate;          // normalised: "25", "29.97", "1000", "frames"
    int _int_framerate = 25;     // whole frames per second used for counting
    TimecodeRate exactFramerate; // as passed at construction
    bool drop_frame = false;     // switched on by a "d" in a rate, never off again
    bool ms_frame = false;       // switched on by "ms" or "1000", never off again
    bool fraction_frame = false; // text shows a fraction of a second instead of frames
    int samrate = 48000;

    QString framerate() const { return _framerate; }
    // Leaves frames and exactFramerate alone; on a malformed rate nothing changes.
    void setFramerate(const TimecodeRate& framerate);
    void set_fractional(bool state) { fraction_frame = state; }

    void set_timecode(const QString& timecode) { frames = tc_to_frames(timecode); }
    template <typename T, IfWhole<T> = 0> void set_timecode(T timecode) {
        frames = tc_to_frames(timecode);
    }
    template <typename T, IfOtherNumber<T> = 0> void set_timecode(T) = delete;

    double float_to_frames(double seconds) const;
    // Reading a text with one "." switches on fraction_frame (except at the millisecond rate).
    double tc_to_frames(const QString& timecode);
    template <typename T, IfWhole<T> = 0> double tc_to_frames(T timecode) const {
        return fieldsToFrames(parseNumber(timecode_detail::wholeNumber(timecode)));
    }
    template <typename T, IfOtherNumber<T> = 0> double tc_to_frames(T) const = delete;
    TimecodeFields frames_to_tc(double frames) const;
    QString tc_to_string(double hrs, double mins, double secs, double frs) const;
    double samples_to_seconds(double samples) const { return samples / samrate; }

    static TimecodeFields parse_timecode(const QString& timecode);
    template <typename T, IfWhole<T> = 0> static TimecodeFields parse_timecode(T timecode) {
        return parseNumber(timecode_detail::wholeNumber(timecode));
    }
    template <typename T, IfOtherNumber<T> = 0> static TimecodeFields parse_timecode(T) = delete;

    QString frame_delimiter() const;

    // The count of a timecode as a clock shows it, checked, for timecodes read from lists and
    // media: hours below 24, minutes and seconds below 60, frames below the counting rate, and at
    // drop-frame none of the labels that drop-frame skips (frames 0 and 1, or 0 to 3 at 59.94, of
    // every minute but each tenth). Throws TimecodeInputError naming the fault. The text form
    // takes exactly four fields of digits, ":" between them and ":", ";", "." or "," before the
    // frames, all of which count frames here, never a fraction of a second.
    double label_frames(const TimecodeFields& label) const;
    double label_frames(const QString& text) const;

    // This position at another rate, for comparing a list's timecodes with a clip's. At the same
    // counting rate (23.976 and 24, 29.97 and 30, drop-frame or not) the count stands: a timecode
    // names a frame, and the 1.001 of the NTSC rates changes its duration only. Where one counting
    // rate is a whole multiple of the other (25 and 50, 29.97 and 59.94) the count scales by it,
    // which keeps the time the timecode spells. Nothing for rates that count otherwise (24 and 25,
    // 25 and 29.97), for the millisecond and "frames" rates, and for a malformed rate: their
    // timecodes name frames that do not line up.
    std::optional<Timecode> rescaled(const TimecodeRate& framerate) const;
    // The same at the rate of `clock` (its rate and flags, not its count): no rate is read anew.
    std::optional<Timecode> rescaled(const Timecode& clock) const;

    // In place; div_frames is true division. A result that is no finite number (a NaN operand,
    // an overflow) throws TimecodeInputError, as at construction, and leaves frames unchanged.
    void add_frames(double n);
    void sub_frames(double n);
    void mult_frames(double n);
    void div_frames(double n);
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    void add_frames(T) = delete;
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    void sub_frames(T) = delete;
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    void mult_frames(T) = delete;
    template <typename T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    void div_frames(T) = delete;
    Timecode& next() {
        add_frames(1);
        return *this;
    }
    Timecode& back() {
        sub_frames(1);
        return *this;
    }

    // Comparisons. A Timecode must have the same _framerate; text is read at this object's
    // _framerate (so without drop-frame); a whole number is compared with frames. The QVariant
    // forms answer false for any other operand. No < or >.
    bool operator==(const Timecode& other) const;
    bool operator==(const QString& text) const;
    template <typename T, IfWhole<T> = 0> bool operator==(T n) const { return frames == double(n); }
    template <typename T, IfOtherNumber<T> = 0> bool operator==(T) const = delete;
    bool equals(const QVariant& other) const;

    bool operator!=(const Timecode& other) const { return !(*this == other); }
    bool operator!=(const QString& text) const { return !(*this == text); }
    template <typename T, IfWhole<T> = 0> bool operator!=(T n) const { return !(*this == n); }
    template <typename T, IfOtherNumber<T> = 0> bool operator!=(T) const = delete;

    bool operator>=(const Timecode& other) const;
    bool operator>=(const QString& text) const;
    template <typename T, IfWhole<T> = 0> bool operator>=(T n) const { return frames >= double(n); }
    template <typename T, IfOtherNumber<T> = 0> bool operator>=(T) const = delete;
    bool greaterOrEqual(const QVariant& other) const;

    bool operator<=(const Timecode& other) const;
    bool operator<=(const QString& text) const;
    template <typename T, IfWhole<T> = 0> bool operator<=(T n) const { return frames <= double(n); }
    template <typename T, IfOtherNumber<T> = 0> bool operator<=(T) const = delete;
    bool lessOrEqual(const QVariant& other) const;

    // Arithmetic makes a new Timecode from a rate and a count, so it never carries
    // fraction_frame. Add and subtract use exactFramerate; multiply and divide use _framerate,
    // which drops drop-frame. Of a Timecode operand only the count is used. The QVariant forms
    // take a Timecode or a whole number and throw TimecodeError for anything else.
    Timecode add(const Timecode& other) const { return addCount(other.frames); }
    template <typename T, IfWhole<T> = 0> Timecode add(T n) const { return addCount(double(n)); }
    template <typename T, IfOtherNumber<T> = 0> Timecode add(T) const = delete;
    Timecode add(const QVariant& other) const;

    Timecode subtract(const Timecode& other) const { return subtractCount(other.frames); }
    template <typename T, IfWhole<T> = 0> Timecode subtract(T n) const {
        return subtractCount(double(n));
    }
    template <typename T, IfOtherNumber<T> = 0> Timecode subtract(T) const = delete;
    Timecode subtract(const QVariant& other) const;

    Timecode multiply(const Timecode& other) const { return multiplyCount(other.frames); }
    template <typename T, IfWhole<T> = 0> Timecode multiply(T n) const {
        return multiplyCount(double(n));
    }
    template <typename T, IfOtherNumber<T> = 0> Timecode multiply(T) const = delete;
    Timecode multiply(const QVariant& other) const;

    Timecode divide(const Timecode& other) const { return divideCount(other.frames); }
    template <typename T, IfWhole<T> = 0> Timecode divide(T n) const {
        return divideCount(double(n));
    }
    template <typename T, IfOtherNumber<T> = 0> Timecode divide(T) const = delete;
    Timecode divide(const QVariant& other) const;

    Timecode operator+(const Timecode& other) const { return add(other); }
    template <typename T, IfWhole<T> = 0> Timecode operator+(T n) const { return add(n); }
    template <typename T, IfOtherNumber<T> = 0> Timecode operator+(T) const = delete;

    Timecode operator-(const Timecode& other) const { return subtract(other); }
    template <typename T, IfWhole<T> = 0> Timecode operator-(T n) const { return subtract(n); }
    template <typename T, IfOtherNumber<T> = 0> Timecode operator-(T) const = delete;

    Timecode operator*(const Timecode& other) const { return multiply(other); }
    template <typename T, IfWhole<T> = 0> Timecode operator*(T n) const { return multiply(n); }
    template <typename T, IfOtherNumber<T> = 0> Timecode operator*(T) const = delete;

    // Fields of frames_to_tc(frames); secs is the time in seconds instead.
    double hrs() const { return frames_to_tc(frames).hrs; }
    double mins() const { return frames_to_tc(frames).mins; }
    double frs() const { return frames_to_tc(frames).frs; }
    double secs() const;
    double frame_number() const { return frames; }
    qint64 sam() const;

    QString toString() const;

private:
    static TimecodeFields parseNumber(const timecode_detail::WholeNumber& timecode);
    // _framerate as a number; throws at a rate without a clock form.
    double clockRate() const;
    double dropFrames(double ffps) const;
    double fieldsToFrames(const TimecodeFields& fields) const;
    double textFrames(const QString& text) const;

    // The one way an in-place change sets frames.
    void setCount(double value);

    Timecode addCount(double n) const;
    Timecode subtractCount(double n) const;
    Timecode multiplyCount(double n) const;
    Timecode divideCount(double n) const;
};

// The rate of a video frame rate as lists and media files write it, in the form this type counts
// right: "23.98", "23.976" and "24000/1001" are "23.976" (the text "23.98" would count 23 frames a
// second), "29.97" and "30000/1001" are "29.97", and so on for 47.952 and 59.94. Any other text is
// passed on as it is, white space aside.
TimecodeRate videoRate(const QString& text);

Q_DECLARE_METATYPE(Timecode)
