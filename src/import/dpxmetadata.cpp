/*
 * Turns the first 2048 bytes of a DPX file into reel, frame rate and start timecode, or into an
 * error text. The reading function opens the file and hands those bytes and the size on disk to
 * the parser, which detects the byte order from the magic and then checks lengths before it
 * touches any field. The rate is settled before the timecode because the timecode is built with
 * it. Each optional field is read only if it ends at or before the start of the image data.
 */
#include "dpxmetadata.h"

#include "common/readfile.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <limits>

namespace qm::media {

namespace {

// Offsets of the fixed header fields used here.
constexpr int imageOffsetAt = 4;
constexpr int fileSizeAt = 16;
constexpr int inputDeviceAt = 1556; // orientation header: input device name, 32 bytes
constexpr int inputDeviceSize = 32;
constexpr int filmFrameRateAt = 1724; // film header: frame rate, float
constexpr int tvTimecodeAt = 1920;    // television header: SMPTE timecode, packed BCD
constexpr int tvFrameRateAt = 1940;   // television header: frame rate, float
constexpr int headerSize = 2048;
constexpr quint32 unset = 0xFFFFFFFF;

// Keeps a reference to the bytes, so they must outlive it. Nothing here checks bounds: the caller
// makes sure that four bytes exist from `at` on.
struct Reader {
    const QByteArray& bytes;
    bool bigEndian;

    quint32 u32(int at) const {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        return bigEndian ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                         : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
    }
    // A float field; nothing when unset (all bits set), zero or no number.
    std::optional<double> rate(int at) const {
        const quint32 raw = u32(at);
        float value = 0;
        std::memcpy(&value, &raw, sizeof value);
        // All bits set would also be a NaN as a float; the upper bound of 1000 drops garbage that
        // happens to be finite.
        if (raw == unset || !std::isfinite(value) || value <= 0 || value > 1000)
            return std::nullopt;
        return double(value);
    }
};

} // namespace

MediaMetadata parseDpxHeader(const QByteArray& header, qint64 fileSize,
                             const FrameRate& defaultRate) {
    MediaMetadata out;
    if (header.size() < 8) {
        out.error = QStringLiteral("The file is cut short: it has no DPX header.");
        return out;
    }
    bool bigEndian = false;
    if (header.startsWith("SDPX")) {
        bigEndian = true;
    } else if (!header.startsWith("XPDS")) {
        out.error = QStringLiteral("It is not a DPX file.");
        return out;
    }
    const Reader read{header, bigEndian};
    const quint32 imageOffset = read.u32(imageOffsetAt);
    // The generic file and image headers come before any image data.
    if (imageOffset < 1408) {
        out.error = QStringLiteral("The DPX header is damaged: its image data starts at byte %1.")
                        .arg(imageOffset);
        return out;
    }
    // The part of the header that must be present: image data at 8192 needs 2048 bytes, image data
    // at 1664 needs 1664.
    const qint64 headerBytes = qMin<qint64>(imageOffset, headerSize);
    // Only the 20 bytes up to the end of the file size field are required at first, so that a
    // truncated file can still be reported below with its actual and declared sizes.
    if (header.size() < qMin<qint64>(headerBytes, fileSizeAt + 4) || fileSize < headerBytes) {
        out.error = QStringLiteral("The file is cut short: it ends within its DPX header.");
        return out;
    }
    const quint32 declared = read.u32(fileSizeAt);
    // A file larger than its declared size passes.
    if (declared != unset && declared != 0 && qint64(declared) > fileSize) {
        out.error = QStringLiteral("The file is cut short: it has %1 of its %2 bytes.")
                        .arg(fileSize)
                        .arg(declared);
        return out;
    }
    // From here on, a field that ends by both `imageOffset` and byte 2048 lies within `header`,
    // which the reads below rely on.
    if (header.size() < headerBytes) {
        out.error = QStringLiteral("The file is cut short: it ends within its DPX header.");
        return out;
    }

    if (imageOffset >= quint32(inputDeviceAt + inputDeviceSize)) {
        QByteArray device = header.mid(inputDeviceAt, inputDeviceSize);
        const int end = device.indexOf('\0');
        if (end >= 0)
            device.truncate(end);
        out.reel = QString::fromLatin1(device).trimmed();
    }

    std::optional<double> fps;
    if (imageOffset >= quint32(tvFrameRateAt + 4))
        fps = read.rate(tvFrameRateAt);
    if (!fps && imageOffset >= quint32(filmFrameRateAt + 4))
        fps = read.rate(filmFrameRateAt);
    std::optional<FrameRate> rate;
    if (fps)
        rate = frameRateNear(*fps);
    if (!rate || !rate->isValid()) {
        rate = defaultRate;
        out.rateAssumed = true;
    }
    out.rate = rate->text();

    if (imageOffset < quint32(tvTimecodeAt + 4))
        return out; // no television header
    const quint32 tc = read.u32(tvTimecodeAt);
    // Zero counts as unset, so a field of 00:00:00:00 gives no start and no error.
    if (tc == unset || tc == 0)
        return out;
    // HHMMSSFF in BCD, hours in the top byte; bit 6 of the frames byte flags drop-frame.
    bool ok = true;
    auto bcd = [&ok](quint32 byte) {
        if ((byte & 0x0F) > 9 || (byte >> 4) > 9)
            ok = false;
        return int((byte >> 4) * 10 + (byte & 0x0F));
    };
    // The masks strip flag bits before decoding: 0x01020344 gives 01:02:03, and its last byte 0x44
    // gives drop-frame and frame 4.
    const int hours = bcd((tc >> 24) & 0x3F);
    const int minutes = bcd((tc >> 16) & 0x7F);
    const int seconds = bcd((tc >> 8) & 0x7F);
    const int frames = bcd(tc & 0x3F);
    const bool drop = tc & 0x40;
    if (ok)
        out.start = timecodeOf(*rate, drop, hours, minutes, seconds, frames);
    // Reached with no start either when a digit was above 9, as in 0x5A, or when timecodeOf gave
    // none. Reel and rate stay filled in beside the error.
    if (!out.start) {
        out.error =
            QStringLiteral("The DPX timecode field %1 is no timecode at %2 frames a second.")
                .arg(tc, 8, 16, QLatin1Char('0'))
                .arg(out.rate);
        return out;
    }
    out.dropFrame = out.start->drop_frame;
    return out;
}

MediaMetadata readDpx(const QString& path, const FrameRate& defaultRate) {
    MediaMetadata out;
    QFile file;
    QString error;
    if (!openRegularFile(file, path, std::numeric_limits<qint64>::max(), true, &error)) {
        out.error = QStringLiteral("The file could not be read: %1.").arg(error);
        out.readFrom = path;
        return out;
    }
    const QByteArray header = file.read(headerSize);
    out = parseDpxHeader(header, file.size(), defaultRate);
    // Set after parsing, since the assignment above replaces the whole of `out`.
    out.readFrom = path;
    return out;
}

} // namespace qm::media
