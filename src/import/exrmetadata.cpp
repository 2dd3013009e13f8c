/*
 * Fills a MediaMetadata from an OpenEXR header, refusing files that are not regular or whose image
 * data is incomplete. The rate is settled before the timecode, because timecodeOf checks the frame
 * number against it. A header without a timeCode leaves `start` unset and is no error. Library
 * exceptions end up as text in `error`, so callers look there.
 */
#include "exrmetadata.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfTimeCode.h>

namespace qm::media {

MediaMetadata readExr(const QString& path, const FrameRate& defaultRate) {
    MediaMetadata out;
    out.readFrom = path;
    if (!QFileInfo(path).isFile()) {
        out.error = QStringLiteral("It is not a regular file.");
        return out;
    }
    try {
        // One thread: the scan reads one record at a time, and the header is all it reads.
        Imf::InputFile file(QFile::encodeName(path).constData(), 0);
        const Imf::Header& header = file.header();
        // A file cut short still has its header: its offset table shows the lines never
        // written, and the last block of lines, read raw (not decoded), those cut off.
        bool complete = file.isComplete();
        // Raw scan lines exist only in files stored by lines: the call throws for a tiled file,
        // which would make an intact one look cut short.
        if (complete && !header.hasTileDescription()) {
            const char* data = nullptr;
            int size = 0;
            try {
                file.rawPixelData(header.dataWindow().max.y, data, size);
            } catch (const std::exception&) {
                complete = false;
            }
        }
        if (!complete) {
            out.error = QStringLiteral("The file is cut short: some of its image is missing.");
            return out;
        }
        FrameRate rate;
        if (Imf::hasFramesPerSecond(header)) {
            const Imf::Rational fps = Imf::framesPerSecond(header);
            // A zero or negative part leaves `rate` invalid, so the default below applies.
            if (fps.n > 0 && fps.d > 0)
                rate = parseFrameRate(QStringLiteral("%1/%2").arg(fps.n).arg(fps.d))
                           .value_or(FrameRate{});
        }
        if (!rate.isValid()) {
            rate = defaultRate;
            out.rateAssumed = true;
        }
        out.rate = rate.text();
        if (const auto* reel = header.findTypedAttribute<Imf::StringAttribute>("reelName"))
            out.reel = QString::fromStdString(reel->value()).trimmed();
        if (Imf::hasTimeCode(header)) {
            const Imf::TimeCode tc = Imf::timeCode(header);
            out.start = timecodeOf(rate, tc.dropFrame(), tc.hours(), tc.minutes(), tc.seconds(),
                                   tc.frame());
            // Frames count from 0, so frame 24 at 24 frames a second ends here, with rate and reel
            // already set.
            if (!out.start) {
                out.error =
                    QStringLiteral("The timeCode %1:%2:%3:%4 is no timecode at %5 frames a second.")
                        .arg(tc.hours())
                        .arg(tc.minutes())
                        .arg(tc.seconds())
                        .arg(tc.frame())
                        .arg(out.rate);
                return out;
            }
            // Taken from the result, not the header: timecodeOf clears the flag at rates without
            // drop-frame, such as 24.
            out.dropFrame = out.start->drop_frame;
        }
    } catch (const std::exception& e) {
        // Drops whatever was filled in before the exception, so that no half-read header is
        // returned.
        out = MediaMetadata();
        out.readFrom = path;
        out.error =
            QStringLiteral("The file could not be read: %1").arg(QString::fromUtf8(e.what()));
    }
    return out;
}

} // namespace qm::media
