/*
 * Turns a clip's XML sidecar into a MediaMetadata holding its rate, duration, start timecode and,
 * for P2, the reel. A reader loads the file and hands the bytes to one of two parsers, which run
 * the shared element walk with a callback that only collects raw strings. Conversion begins once
 * the whole document has been read without error. The rate is settled first, because scaling the
 * duration and building the start timecode both need it. Failures are reported in the result's
 * error field, and fields filled before a failure stay filled.
 */
#include "xmlmetadata.h"

#include "common/readfile.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <cmath>

namespace qm::media {

namespace {

// Sidecars are small; anything larger is not one.
constexpr qint64 maxSidecarBytes = 16 * 1024 * 1024;

// The parsers see only bytes, so the path is added here, on success and failure alike. A parse
// error is wrapped in the same sentence as a read error, and the fields the parser had already
// filled are kept.
MediaMetadata readSidecar(const QString& path, MediaMetadata (*parse)(const QByteArray&)) {
    QString error;
    const std::optional<QByteArray> bytes = readRegularFile(path, maxSidecarBytes, &error);
    MediaMetadata out;
    if (bytes) {
        out = parse(*bytes);
        if (!out.ok())
            out.error = QStringLiteral("The file cannot be read: %1.").arg(out.error);
    } else {
        out.error = QStringLiteral("The file cannot be read: %1.").arg(error);
    }
    out.readFrom = path;
    return out;
}

// Walks the elements of a document whose root is `root`, handing each start element with its
// parent's name to `element`, which may read the element's text (and so its end). A document
// type declaration is refused, so no entity is ever expanded.
template <typename Element>
QString walk(const QByteArray& bytes, const char* root, Element element) {
    // Bytes that are all white space get their own message instead of the XML reader's.
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("the file is empty");
    QXmlStreamReader xml(bytes);
    // Names of the elements now open, outermost first; the last one is the parent of the next
    // start element.
    QStringList open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return QStringLiteral("a document type declaration is not accepted");
        if (token == QXmlStreamReader::EndElement) {
            // The list cannot be empty here: the reader reports an unmatched end tag as an error,
            // not as an EndElement, and elements the callback consumed were never added.
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        // Checked before the callback runs, so a document of another kind yields no values at all.
        if (open.isEmpty() && name != QLatin1String(root))
            return QStringLiteral("the file is not a %1 file").arg(QLatin1String(root));
        // The callback must return true exactly when it has read past the end tag, as
        // readElementText does. Returning true too early would make that end tag remove the
        // parent's name; returning false after reading would leave a name that is never removed.
        if (element(xml, open.isEmpty() ? QString() : open.constLast(), name))
            continue; // the element was read to its end
        open << name;
    }
    // The loop also ends on malformed or truncated XML, possibly after the callback has collected
    // values; the callers drop those when the returned text is not empty.
    if (xml.hasError())
        return xml.errorString();
    return {};
}

// A ratio of whole numbers as written, "1001/30000", not taken for a frame rate.
std::optional<FrameRate> parseRatio(const QString& text) {
    // Without a slash, or with nothing before it, okDen is false from the start and the result is
    // empty. Zero and negative parts are refused as well, so callers may divide by either one.
    const int slash = text.indexOf(QLatin1Char('/'));
    bool okNum = false;
    bool okDen = slash > 0;
    const qint64 num = text.left(slash).trimmed().toLongLong(&okNum);
    const qint64 den = okDen ? text.mid(slash + 1).trimmed().toLongLong(&okDen) : 0;
    if (!okNum || !okDen || num <= 0 || den <= 0)
        return std::nullopt;
    return FrameRate{num, den};
}

// Anything else, an empty text included, counts as false.
bool isTrue(const QString& text) {
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

} // namespace

// Only ClipName is required. A missing rate is an error just when there is a start timecode to
// interpret; otherwise the reel alone is returned.
MediaMetadata parseP2Metadata(const QByteArray& bytes) {
    MediaMetadata out;
    QString clipName;
    QString userClipName;
    QString durationText;
    QString editUnitText;
    // Of the video, else of the first audio channel.
    struct Essence {
        QString rate;
        QString start;
        bool dropFrame = false;
    };
    Essence video;
    Essence audio;
    // The essence whose children are being read. It changes at each child of EssenceList and is
    // null for kinds other than Video and Audio, whose contents are then ignored.
    Essence* current = nullptr;
    const QString error = walk(
        bytes, "P2Main", [&](QXmlStreamReader& xml, const QString& parent, const QString& name) {
            if (parent == QLatin1String("EssenceList")) {
                current = name == QLatin1String("Video")   ? &video
                          : name == QLatin1String("Audio") ? &audio
                                                           : nullptr;
                // False lets the walk go on into the element, where the values are.
                return false;
            }
            if (parent == QLatin1String("ClipContent")) {
                if (name == QLatin1String("ClipName"))
                    clipName = xml.readElementText().trimmed();
                else if (name == QLatin1String("Duration"))
                    durationText = xml.readElementText().trimmed();
                else if (name == QLatin1String("EditUnit"))
                    editUnitText = xml.readElementText().trimmed();
                else
                    return false;
                return true;
            }
            if (parent == QLatin1String("ClipMetadata") && name == QLatin1String("UserClipName")) {
                userClipName = xml.readElementText().trimmed();
                return true;
            }
            if (current && (parent == QLatin1String("Video") || parent == QLatin1String("Audio"))) {
                // Only the first Audio element counts: the channels share a start.
                if (current == &audio && !audio.start.isEmpty())
                    return false;
                if (name == QLatin1String("FrameRate"))
                    current->rate = xml.readElementText();
                else if (name == QLatin1String("StartTimecode"))
                    current->start = xml.readElementText().trimmed();
                else if (name == QLatin1String("DropFrameFlag"))
                    current->dropFrame = isTrue(xml.readElementText());
                else
                    return false;
                return true;
            }
            return false;
        });
    if (!error.isEmpty()) {
        out.error = error;
        return out;
    }
    if (clipName.isEmpty()) {
        out.error = QStringLiteral("no ClipName");
        return out;
    }
    out.reel = userClipName.isEmpty() ? clipName : userClipName;

    // Rate and start come from the same essence, never mixed. The audio is used only if the video
    // gave neither.
    const Essence& essence = video.start.isEmpty() && video.rate.isEmpty() ? audio : video;
    std::optional<FrameRate> rate = parseFrameRate(essence.rate);
    const std::optional<FrameRate> editUnit = parseRatio(editUnitText);
    if (!rate && editUnit) // EditUnit is a frame's length: 1001/24000
        rate = parseFrameRate(QStringLiteral("%1/%2").arg(editUnit->den).arg(editUnit->num));
    if (!rate) {
        if (!essence.start.isEmpty())
            out.error = QStringLiteral("no frame rate for the start timecode");
        return out;
    }
    out.rate = rate->text();

    // With an EditUnit of 1001/60000 and a rate of 30000/1001, 200 units become 200 * 1001 * 30000
    // / (60000 * 1001) = 100 frames. When the rate was itself derived from the EditUnit, the
    // factor is 1.
    if (!durationText.isEmpty()) {
        bool ok = false;
        const qint64 units = durationText.toLongLong(&ok);
        if (!ok || units < 0) {
            out.error = QStringLiteral("the Duration %1 is no number").arg(durationText);
            return out;
        }
        // Duration counts edit units, which are fields in some formats.
        if (editUnit)
            out.duration =
                qint64(std::llround(double(units) * double(editUnit->num) * double(rate->num) /
                                    (double(editUnit->den) * double(rate->den))));
        else
            out.duration = units;
    }
    if (!essence.start.isEmpty()) {
        out.start = parseTimecodeText(*rate, essence.start, essence.dropFrame);
        if (!out.start) {
            out.error = QStringLiteral("the StartTimecode %1 cannot be read").arg(essence.start);
            return out;
        }
        // Taken from the parsed timecode, not from DropFrameFlag, so that the two fields of the
        // result agree.
        out.dropFrame = out.start->drop_frame;
    }
    return out;
}

// The values sit in attributes, so the callback never consumes an element and always returns
// false. Of several LtcChange entries, the first with a value gives the start.
MediaMetadata parseSonyM01(const QByteArray& bytes) {
    MediaMetadata out;
    QString durationText;
    QString tcFps;
    QString startValue;
    QString formatFps;
    const QString error = walk(
        bytes, "NonRealTimeMeta",
        [&](QXmlStreamReader& xml, const QString& parent, const QString& name) {
            const QXmlStreamAttributes attrs = xml.attributes();
            if (parent == QLatin1String("NonRealTimeMeta") && name == QLatin1String("Duration")) {
                durationText = attrs.value(QLatin1String("value")).toString().trimmed();
            } else if (name == QLatin1String("LtcChangeTable")) {
                tcFps = attrs.value(QLatin1String("tcFps")).toString();
            } else if (parent == QLatin1String("LtcChangeTable") &&
                       name == QLatin1String("LtcChange") && startValue.isEmpty()) {
                startValue = attrs.value(QLatin1String("value")).toString().trimmed();
            } else if (parent == QLatin1String("VideoFormat") &&
                       name == QLatin1String("VideoFrame")) {
                formatFps = attrs.value(QLatin1String("formatFps")).toString();
                if (formatFps.isEmpty())
                    formatFps = attrs.value(QLatin1String("captureFps")).toString();
            }
            return false;
        });
    if (!error.isEmpty()) {
        out.error = error;
        return out;
    }

    // The timecode counts at tcFps whole frames; the picture says whether that runs at 1000/1001.
    const std::optional<FrameRate> picture = parseFrameRate(formatFps);
    std::optional<FrameRate> rate = parseFrameRate(tcFps);
    // With tcFps 30 and a picture at 30000/1001, slow is 30 * 1000 / 1001, which is written with a
    // decimal point and so replaces the whole rate.
    if (rate && picture && picture->den == 1001 && rate->den == 1) {
        const FrameRate slow{rate->num * 1000, 1001};
        if (slow.text().contains(QLatin1Char('.'))) // 23.976, 29.97, 59.94
            rate = slow;
    }
    // Without a usable tcFps, the timecode is taken to count at the picture's rate.
    if (!rate)
        rate = picture;
    if (!rate) {
        if (!startValue.isEmpty())
            out.error = QStringLiteral("no timecode rate for the start timecode");
        return out;
    }
    out.rate = rate->text();

    if (!durationText.isEmpty()) {
        bool ok = false;
        // For a picture at 60000/1001 and timecode at 30000/1001, 200 frames become 100. With
        // equal rates, or no known picture rate, the number is used as written.
        const qint64 frames = durationText.toLongLong(&ok);
        if (!ok || frames < 0) {
            out.error = QStringLiteral("the Duration %1 is no number").arg(durationText);
            return out;
        }
        // Duration counts the picture's frames, which may be twice the timecode's.
        out.duration =
            picture && !(*picture == *rate)
                ? qint64(std::llround(double(frames) * double(rate->num) * double(picture->den) /
                                      (double(rate->den) * double(picture->num))))
                : frames;
    }

    // For example, "52345601" splits into 52, 34, 56 and 01. Bit 6 of 0x52 is set, so it is
    // drop-frame, and 0x52 & 0x3F leaves 12 frames: 01:56:34:12.
    if (!startValue.isEmpty()) {
        // Four bytes of SMPTE 12M timecode as hex, frames first: FFSSMMHH in BCD, with the
        // drop-frame flag in bit 6 of the frames.
        bool ok = startValue.size() == 8;
        const uint value = ok ? startValue.toUInt(&ok, 16) : 0;
        // A digit above 9, as in 0x1A, clears the shared ok, so one bad byte rejects the whole
        // value.
        auto bcd = [&ok](uint byte) {
            if ((byte & 0x0F) > 9 || (byte >> 4) > 9)
                ok = false;
            return int((byte >> 4) * 10 + (byte & 0x0F));
        };
        if (ok) {
            const uint ff = (value >> 24) & 0xFF;
            const uint ss = (value >> 16) & 0xFF;
            const uint mm = (value >> 8) & 0xFF;
            const uint hh = value & 0xFF;
            const bool drop = ff & 0x40;
            // The masks strip the flag bits that share a byte with the tens digit; left in, they
            // would be read as part of the number.
            const int frames = bcd(ff & 0x3F);
            const int seconds = bcd(ss & 0x7F);
            const int minutes = bcd(mm & 0x7F);
            const int hours = bcd(hh & 0x3F);
            if (ok)
                out.start = timecodeOf(*rate, drop, hours, minutes, seconds, frames);
        }
        // Reached with no start when the length, the hex, a BCD digit or the timecode itself was
        // refused.
        if (!out.start) {
            out.error = QStringLiteral("the LTC value %1 is no timecode").arg(startValue);
            return out;
        }
        out.dropFrame = out.start->drop_frame;
    }
    return out;
}

MediaMetadata readP2Metadata(const QString& path) {
    return readSidecar(path, parseP2Metadata);
}

MediaMetadata readSonyM01(const QString& path) {
    return readSidecar(path, parseSonyM01);
}

} // namespace qm::media
