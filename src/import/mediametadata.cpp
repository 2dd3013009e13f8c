/*
 * Finds the start timecode, rate, reel and length of a clip record by picking a reader for its
 * camera family or, for a plain file, its extension. readMetadata passes each record to
 * readRecord, which reads a sidecar XML, a frame's header, or the container or sound file, or
 * gives just the clip's name as the reel. The rate and timecode functions further down serve this
 * path and the format readers: rates become exact ratios first, because rate names and drop-frame
 * depend on a denominator of 1001. Exceptions become an `error` in the result, so one unreadable
 * clip does not end a whole run.
 */
#include "mediametadata.h"

#include "common/pathrules.h"
#include "import/avmetadata.h"
#include "import/bwfmetadata.h"
#include "import/dpxmetadata.h"
#include "import/exrmetadata.h"
#include "import/xmlmetadata.h"

#include <cmath>
#include <exception>
#include <numeric>

namespace {

// The NTSC rates by their names, as ratios over 1001.
struct NamedRate {
    qint64 num;
    const char* name;
};
constexpr NamedRate ntscRates[] = {
    {24000, "23.976"}, {30000, "29.97"}, {48000, "47.952"}, {60000, "59.94"}};

// Lowest terms, so that equal rates compare alike: 60000/2002 becomes 30000/1001. A part that is
// zero or negative gives a default FrameRate, which also keeps the division by the gcd from ever
// dividing by zero.
FrameRate reduced(qint64 num, qint64 den) {
    if (num <= 0 || den <= 0)
        return {};
    const qint64 g = std::gcd(num, den);
    return {num / g, den / g};
}

// The dot stays in the result and the letters are lowered, because isOneOf compares exactly with
// entries such as ".mov". A name without a dot gives an empty string, which matches no entry.
QString lowerSuffix(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot).toLower();
}

bool isOneOf(const QString& suffix, std::initializer_list<const char*> list) {
    for (const char* s : list) {
        if (suffix == QLatin1String(s))
            return true;
    }
    return false;
}

// Essence that libavformat reads.
bool isContainer(const QString& suffix) {
    return isOneOf(
        suffix, {".mov", ".mp4", ".m4v", ".mxf", ".mts", ".m2ts", ".avi", ".mkv", ".lrv", ".3gp"});
}

bool isWave(const QString& suffix) {
    return isOneOf(suffix, {".wav", ".bwf"});
}

bool isXml(const QString& suffix) {
    return suffix == QLatin1String(".xml");
}

// Formats that no open library reads: their timecode is unknown, and the clip's name serves as
// the reel.
bool hasNoReader(const QString& suffix) {
    return isOneOf(suffix, {".r3d", ".braw", ".braw2", ".crm", ".ari"});
}

QString clipNameOf(const ClipInfo& record) {
    return record.names.isEmpty() ? record.basename : record.names.constFirst();
}

MediaMetadata namedOnly(const ClipInfo& record) {
    MediaMetadata out;
    out.reel = clipNameOf(record);
    return out;
}

// The members that carry picture or sound, in order, by their extension: a record keeps its
// essence first, by segment.
QList<const ClipMember*> essenceMembers(const ClipInfo& record,
                                        bool (*accepts)(const QString& suffix)) {
    // The pointers lead into record.members, so they hold only while the record lives and its list
    // is unchanged.
    QList<const ClipMember*> out;
    for (const ClipMember& m : record.members) {
        if (!m.optional && accepts(lowerSuffix(m.relativePath())))
            out << &m;
    }
    return out;
}

// The first segment's start, reel and rate, and the length of all segments together: a clip
// split at the file system's size limit runs on without a break in timecode.
MediaMetadata readSegments(const QList<const ClipMember*>& segments,
                           MediaMetadata (*read)(const QString&)) {
    // `segments` must not be empty; readRecord checks that before each call.
    MediaMetadata out = read(segments.constFirst()->path);
    for (int i = 1; i < segments.size() && out.ok(); ++i) {
        const MediaMetadata next = read(segments.at(i)->path);
        if (!next.ok()) {
            // The error and the path both come from the segment that failed, so the message names
            // the right file; the loop then stops.
            out.error = next.error;
            out.readFrom = next.readFrom;
        } else if (out.duration && next.duration) {
            *out.duration += *next.duration;
        } else {
            // One segment of unknown length makes the total unknown. It stays so, as later
            // segments are added only to a length that is still set.
            out.duration.reset();
        }
    }
    return out;
}

// A frame sequence: the first frame's header where it has a timecode, else the frame number as
// the timecode's frame count; the length from the first to the last frame number.
MediaMetadata readSequence(const ClipInfo& record, const qm::media::Options& options) {
    QList<const ClipMember*> frames;
    for (const ClipMember& m : record.members) {
        if (!m.optional)
            frames << &m;
    }
    // With only optional members there is no frame to open, and constFirst() below needs one.
    if (frames.isEmpty())
        return namedOnly(record);
    const ClipMember& first = *frames.constFirst();
    const std::optional<qint64> firstNumber = qm::media::frameNumberOf(first.relativePath());
    const std::optional<qint64> lastNumber =
        qm::media::frameNumberOf(frames.constLast()->relativePath());

    const QString suffix = lowerSuffix(first.relativePath());
    MediaMetadata out;
    if (suffix == QLatin1String(".dpx"))
        out = qm::media::readDpx(first.path, options.defaultRate);
    else if (suffix == QLatin1String(".exr"))
        out = qm::media::readExr(first.path, options.defaultRate);
    if (!out.ok())
        return out;
    out.readFrom = first.path;
    if (out.reel.isEmpty())
        out.reel = clipNameOf(record);
    // The readers for DPX and EXR set a rate themselves, so this mainly concerns other frame
    // formats, for which `out` is still as constructed.
    if (out.rate.isEmpty()) { // a frame file without a header that is read
        out.rate = options.defaultRate.text();
        out.rateAssumed = true;
    }
    const FrameRate rate = qm::media::parseFrameRate(out.rate).value_or(options.defaultRate);
    // The header's timecode wins. Otherwise the number in the file name counts frames from
    // midnight: 86400 at 24 frames a second is 01:00:00:00.
    if (!out.start && firstNumber)
        out.start = qm::media::timecodeAt(rate, out.dropFrame, *firstNumber);
    // Both ends count, so frames 1001 to 1100 make 100, and numbers missing in between are
    // included. Without usable numbers the members themselves are counted.
    if (firstNumber && lastNumber && *lastNumber >= *firstNumber)
        out.duration = *lastNumber - *firstNumber + 1;
    else
        out.duration = frames.size();
    return out;
}

MediaMetadata readPlainFile(const ClipInfo& record, const qm::media::Options& options) {
    const QString suffix = lowerSuffix(record.fn);
    if (isContainer(suffix))
        return qm::media::readContainerMetadata(record.fullpath);
    if (isWave(suffix))
        return qm::media::readBroadcastWave(record.fullpath, options.defaultRate);
    if (suffix == QLatin1String(".dpx"))
        return qm::media::readDpx(record.fullpath, options.defaultRate);
    if (suffix == QLatin1String(".exr"))
        return qm::media::readExr(record.fullpath, options.defaultRate);
    if (hasNoReader(suffix))
        return namedOnly(record);
    // An unknown extension gives an empty result with no error text, unlike a file that fails to
    // read.
    return {};
}

MediaMetadata readRecord(const ClipInfo& record, const qm::media::Options& options) {
    using qm::camera::Family;
    switch (record.family) {
    case Family::None:
        return readPlainFile(record, options);
    case Family::Red:
    case Family::BlackmagicRaw:
    case Family::CanonRaw:
        return namedOnly(record);
    case Family::FrameSequence:
        return readSequence(record, options);
    case Family::P2: {
        const ClipMember* xml = nullptr;
        for (const ClipMember& m : record.members) {
            // Where several members are XML files, the last one is used.
            if (isXml(lowerSuffix(m.relativePath())))
                xml = &m;
        }
        if (!xml) {
            MediaMetadata out;
            out.error = QStringLiteral("The clip XML is missing.");
            return out;
        }
        return qm::media::readP2Metadata(xml->path);
    }
    case Family::SonyXdcam:
    case Family::SonyXavcS:
    case Family::SonyXdcamEx: {
        // The M01.XML has the timecode for every body; an XAVC S MP4 only in a metadata track.
        QList<const ClipMember*> sidecars;
        for (const ClipMember& m : record.members) {
            if (m.relativePath().endsWith(QLatin1String("M01.XML"), Qt::CaseInsensitive))
                sidecars << &m;
        }
        if (!sidecars.isEmpty())
            return readSegments(sidecars, qm::media::readSonyM01);
        // Without a sidecar the clip goes on to the container reading after the switch, like the
        // families listed last.
        break;
    }
    case Family::MonoSound: {
        const QList<const ClipMember*> tracks = essenceMembers(record, isWave);
        if (tracks.isEmpty())
            return {};
        // Only the first track is read, and its length stands for the clip: the tracks are not
        // added up as segments are.
        return qm::media::readBroadcastWave(tracks.constFirst()->path, options.defaultRate);
    }
    case Family::CanonXf:
    case Family::Avchd:
    case Family::GoPro:
    case Family::Dji:
        break;
    }
    const QList<const ClipMember*> segments = essenceMembers(record, isContainer);
    if (segments.isEmpty())
        return {};
    return readSegments(segments, qm::media::readContainerMetadata);
}

} // namespace

// Gives "25" for 25/1, "29.97" for 30000/1001 and "25/2" for 12.5. parseFrameRate reads each of
// these back to the same ratio, which readSequence relies on when it parses `out.rate`.
QString FrameRate::text() const {
    if (!isValid())
        return {};
    const FrameRate r = reduced(num, den);
    if (r.den == 1)
        return QString::number(r.num);
    if (r.den == 1001) {
        for (const NamedRate& named : ntscRates) {
            if (named.num == r.num)
                return QLatin1String(named.name);
        }
    }
    return QStringLiteral("%1/%2").arg(r.num).arg(r.den);
}

// Compares `den` as stored, so the rate has to be in lowest terms. 24000/1001 gives 24 and 25/2
// gives 12; an invalid rate gives 0, which timecodeOf rejects.
int FrameRate::timecodeBase() const {
    if (!isValid())
        return 0;
    // As the Timecode type counts: the NTSC rates at the next whole rate, others cut down.
    return int(den == 1001 ? std::llround(double(num) / double(den)) : num / den);
}

namespace qm::media {

FrameRate frameRateNear(double fps) {
    if (!std::isfinite(fps) || fps <= 0 || fps > 1e6)
        return {};
    // The NTSC rates are tried before whole numbers. The tolerance takes in rounded spellings, as
    // 23.98 is 0.004 away from 24000/1001, while 24 is 0.024 away and stays whole.
    for (const NamedRate& named : ntscRates) {
        if (std::abs(fps - double(named.num) / 1001.0) < 0.005)
            return {named.num, 1001};
    }
    const double whole = std::round(fps);
    if (std::abs(fps - whole) < 0.005)
        return {qint64(whole), 1};
    // Other rates are kept to three decimals: 12.5 becomes 12500/1000, then 25/2.
    return reduced(std::llround(fps * 1000), 1000);
}

std::optional<FrameRate> parseFrameRate(QString text) {
    text = text.trimmed();
    bool fields = false;
    // An "i" means the number counts fields, two to a frame, so the rate is halved at the end:
    // "50i" gives 25, and "59.94i" gives 30000/1001. A "p" is just removed.
    if (text.endsWith(QLatin1Char('i'), Qt::CaseInsensitive)) {
        fields = true;
        text.chop(1);
    } else if (text.endsWith(QLatin1Char('p'), Qt::CaseInsensitive)) {
        text.chop(1);
    }
    FrameRate rate;
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        bool okNum = false;
        bool okDen = false;
        const qint64 num = text.left(slash).trimmed().toLongLong(&okNum);
        const qint64 den = text.mid(slash + 1).trimmed().toLongLong(&okDen);
        if (!okNum || !okDen || num <= 0 || den <= 0)
            return std::nullopt;
        rate = reduced(num, den);
        // 2997/125 and the like are the NTSC rates written short.
        if (rate.den != 1 && rate.den != 1001)
            rate = frameRateNear(double(num) / double(den));
    } else {
        bool ok = false;
        const double fps = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        rate = frameRateNear(fps);
    }
    if (!rate.isValid())
        return std::nullopt;
    if (fields)
        rate =
            rate.num % 2 == 0 ? reduced(rate.num / 2, rate.den) : reduced(rate.num, rate.den * 2);
    return rate;
}

// The "d" asks for drop-frame. Unlike timecodeOf, nothing here checks that the rate has it, so the
// caller must pass a flag that fits.
Timecode timecodeAt(const FrameRate& rate, bool dropFrame, qint64 count) {
    QString text = rate.text();
    if (dropFrame)
        text += QLatin1Char('d');
    Timecode tc{TimecodeRate(text)};
    // Counted from the type's own value for midnight, so that a count of 0 shows as 00:00:00:00
    // whatever number that is.
    tc.frames = tc.tc_to_frames(QStringLiteral("00:00:00:00")) + double(count);
    return tc;
}

std::optional<Timecode> timecodeOf(const FrameRate& rate, bool dropFrame, int hours, int minutes,
                                   int seconds, int frames) {
    const int base = rate.timecodeBase();
    // Frames run from 0 to base - 1: at 25 frames a second, 24 is the last one accepted.
    if (base <= 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 ||
        seconds > 59 || frames < 0 || frames >= base)
        return std::nullopt;
    // Drop-frame only at the NTSC rates, where a count of 30 or 60 runs at 1000/1001.
    dropFrame = dropFrame && rate.den == 1001 && base % 30 == 0;
    QString text = rate.text();
    if (dropFrame)
        text += QLatin1Char('d');
    try {
        return Timecode(TimecodeRate(text), QStringLiteral("%1:%2:%3%4%5")
                                                .arg(hours, 2, 10, QLatin1Char('0'))
                                                .arg(minutes, 2, 10, QLatin1Char('0'))
                                                .arg(seconds, 2, 10, QLatin1Char('0'))
                                                .arg(QLatin1Char(dropFrame ? ';' : ':'))
                                                .arg(frames, 2, 10, QLatin1Char('0')));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Timecode> parseTimecodeText(const FrameRate& rate, QString text, bool dropFrame) {
    text = text.trimmed();
    // Four fields of two digits and three separators make 11 characters; field i begins at i * 3,
    // with its separator two further on.
    if (text.size() != 11)
        return std::nullopt;
    int fields[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        fields[i] = text.mid(i * 3, 2).toInt(&ok);
        // toInt alone would accept a sign or a space, as in "+1", so both characters must be
        // digits.
        if (!ok || !text.at(i * 3).isDigit() || !text.at(i * 3 + 1).isDigit())
            return std::nullopt;
        if (i < 3) {
            const QChar sep = text.at(i * 3 + 2);
            if (sep != QLatin1Char(':') &&
                !(i == 2 && (sep == QLatin1Char(';') || sep == QLatin1Char('.'))))
                return std::nullopt;
        }
    }
    // A ";" or "." before the frames turns drop-frame on; a ":" leaves the caller's flag as it
    // was.
    if (text.at(8) == QLatin1Char(';') || text.at(8) == QLatin1Char('.'))
        dropFrame = true;
    return timecodeOf(rate, dropFrame, fields[0], fields[1], fields[2], fields[3]);
}

std::optional<qint64> frameNumberOf(const QString& fileName) {
    QString stem = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        stem.truncate(dot);
    int begin = stem.size();
    // Takes the digits at the end of the name, once the extension is off: "shot.001001.dpx" gives
    // 1001. Digits of other scripts end the run.
    while (begin > 0 && stem.at(begin - 1).isDigit() && stem.at(begin - 1).unicode() < 128)
        --begin;
    const int digits = stem.size() - begin;
    // Up to 15 digits fit a qint64 and are also exact in the double that timecodeAt converts them
    // to.
    if (digits == 0 || digits > 15)
        return std::nullopt;
    return stem.mid(begin).toLongLong();
}

MediaMetadata readMetadata(const ClipInfo& record, const Options& options) {
    try {
        MediaMetadata out = readRecord(record, options);
        // A reader may fail without naming a file, as for a missing clip XML; the record's own
        // path then stands in.
        if (!out.ok() && out.readFrom.isEmpty())
            out.readFrom = record.fullpath;
        return out;
    } catch (const std::exception& e) {
        MediaMetadata out;
        out.readFrom = record.fullpath;
        out.error = QString::fromLocal8Bit(e.what());
        return out;
    } catch (...) {
        MediaMetadata out;
        out.readFrom = record.fullpath;
        out.error = QStringLiteral("The file could not be read.");
        return out;
    }
}

std::vector<MediaMetadata> readMetadata(const QList<ClipInfo>& records, const Options& options,
                                        const std::function<bool(int)>& progress) {
    std::vector<MediaMetadata> out;
    out.reserve(size_t(records.size()));
    for (const ClipInfo& record : records) {
        out.push_back(readMetadata(record, options));
        // `progress` gets the number of records done, after each one. When it returns false the
        // result is shorter than `records`, but entry i still belongs to record i.
        if (progress && !progress(int(out.size())))
            break;
    }
    return out;
}

} // namespace qm::media
