/*
 * Reads the metadata of a broadcast sound file: its start timecode, length in frames, reel, scene,
 * take and file set. The file's size is checked against its own header before the sound library
 * opens it, then the iXML chunk is parsed, because the frame rate found there is needed to turn
 * sample counts into frames. A failure at any step ends the reading with a message in the result,
 * which keeps what was filled in until then.
 */
#include "bwfmetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamReader>
#include <cstring>
#include <memory>
#include <vector>

#include <sndfile.h>

namespace qm::media {

namespace {

// Lets a unique_ptr own the open file, so that each return after the opening closes it.
struct CloseSound {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// The bytes pass through quint8 because char may be signed, and 0x80 or above would then spread
// ones into the higher bits. The bytes 24 08 00 00 (hex) give 2084.
quint32 le32(const char* p) {
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

// A RIFF file says its length in its first bytes; a file shorter than that was cut short, which
// the sound library reads without a word, as a shorter take. Empty when whole or not RIFF.
QString cutShort(const QString& path, qint64 size) {
    QFile file(path);
    // A file that cannot be opened or has fewer than 12 bytes is passed over here, leaving the
    // sound library to report it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    char head[12];
    if (file.read(head, sizeof head) != qint64(sizeof head))
        return {};
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    // The stored length leaves out the 8 bytes of the id and of the length itself: 2084 stands for
    // a file of 2092 bytes. The sum is made in 64 bits so that a length near 4 GB does not wrap.
    // Extra bytes at the end are accepted.
    const qint64 expected = qint64(le32(head + 4)) + 8;
    if (size < expected)
        return QStringLiteral("The file is cut short: it has %1 of its %2 bytes.")
            .arg(size)
            .arg(expected);
    return {};
}

// Empty when there is no such chunk, when it has no data or when it cannot be read; the caller
// treats all of these as a file without iXML.
QByteArray ixmlChunk(SNDFILE* file) {
    SF_CHUNK_INFO chunk;
    std::memset(&chunk, 0, sizeof chunk);
    std::strcpy(chunk.id, "iXML");
    chunk.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &chunk);
    if (!it)
        return {};
    // The size has to be asked first, since the buffer for the data is allocated from it.
    if (sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0)
        return {};
    QByteArray data(int(chunk.datalen), Qt::Uninitialized);
    chunk.data = data.data();
    if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
        return {};
    // Recorders pad the chunk with NULs.
    const int end = data.indexOf('\0');
    // A NUL is not allowed in XML, so the padding would make the parser report an error.
    if (end >= 0)
        data.truncate(end);
    return data;
}

} // namespace

// Keeps the upper-case names of the enclosing elements in `open` and takes a value only under the
// expected parent, so a TAPE elsewhere in the document is not mistaken for the reel.
Ixml parseIxml(const QByteArray& bytes) {
    Ixml out;
    QXmlStreamReader xml(bytes);
    QStringList open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            out.error = QStringLiteral("a document type declaration is not accepted");
            return out;
        }
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString().toUpper();
        if (open.isEmpty() && name != QLatin1String("BWFXML")) {
            out.error = QStringLiteral("its iXML chunk holds no BWFXML element");
            return out;
        }
        const QString parent = open.isEmpty() ? QString() : open.constLast();
        if (parent == QLatin1String("BWFXML") &&
            (name == QLatin1String("TAPE") || name == QLatin1String("SCENE") ||
             name == QLatin1String("TAKE"))) {
            const QString text = xml.readElementText().trimmed();
            (name == QLatin1String("TAPE")    ? out.tape
             : name == QLatin1String("SCENE") ? out.scene
                                              : out.take) = text;
            // readElementText has consumed the end tag, so the name must not be pushed: no
            // EndElement would come to remove it. The same holds for the branches below.
            continue;
        }
        if (parent == QLatin1String("FILE_SET") && name == QLatin1String("FAMILY_UID")) {
            out.fileSetId = xml.readElementText().trimmed();
            continue;
        }
        if (parent == QLatin1String("SPEED") && name == QLatin1String("TIMECODE_RATE")) {
            out.rate = parseFrameRate(xml.readElementText());
            continue;
        }
        if (parent == QLatin1String("SPEED") && name == QLatin1String("TIMECODE_FLAG")) {
            const QString flag = xml.readElementText().trimmed().toUpper();
            if (flag == QLatin1String("DF"))
                out.dropFrame = true;
            else if (flag == QLatin1String("NDF"))
                out.dropFrame = false;
            // Any other flag leaves dropFrame unset.
            continue;
        }
        open << name;
    }
    if (xml.hasError())
        out.error = xml.errorString();
    return out;
}

MediaMetadata readBroadcastWave(const QString& path, const FrameRate& defaultRate) {
    MediaMetadata out;
    out.readFrom = path;
    const QFileInfo info(path);
    if (!info.isFile()) {
        out.error = QStringLiteral("It is not a regular file.");
        return out;
    }
    out.error = cutShort(path, info.size());
    if (!out.ok())
        return out;

    SF_INFO sound;
    std::memset(&sound, 0, sizeof sound);
    const QByteArray name = QFile::encodeName(path);
    SNDFILE* raw = sf_open(name.constData(), SFM_READ, &sound);
    if (!raw) {
        out.error = QStringLiteral("The file could not be read: %1.")
                        .arg(QString::fromUtf8(sf_strerror(nullptr)));
        return out;
    }
    const std::unique_ptr<SNDFILE, CloseSound> file(raw);
    if (sound.samplerate <= 0) {
        out.error = QStringLiteral("The file has no sample rate.");
        return out;
    }

    const QByteArray ixmlBytes = ixmlChunk(file.get());
    Ixml ixml;
    if (!ixmlBytes.isEmpty()) {
        ixml = parseIxml(ixmlBytes);
        // Broken iXML stops the reading, because going on with the default rate could give a wrong
        // start without notice.
        if (!ixml.error.isEmpty()) {
            out.error = QStringLiteral("The iXML chunk cannot be read: %1.").arg(ixml.error);
            return out;
        }
    }
    out.reel = ixml.tape;
    out.scene = ixml.scene;
    out.take = ixml.take;
    out.fileSetId = ixml.fileSetId;

    const FrameRate rate = ixml.rate.value_or(defaultRate);
    out.rate = rate.text();
    out.rateAssumed = !ixml.rate;
    // The DF flag counts only at rates such as 30000/1001 and 60000/1001; at 25 or 24000/1001 it
    // is ignored.
    out.dropFrame =
        ixml.dropFrame.value_or(false) && rate.den == 1001 && rate.timecodeBase() % 30 == 0;
    // Whole frames: a take that ends within a frame does not cover that frame.
    const qint64 perSecond = qint64(sound.samplerate) * rate.den;
    // Multiplied before the one division, so only the final result is rounded down. At 48000 Hz
    // and 30000/1001, 480000 samples make 299.7 frames, which gives 299.
    out.duration = qint64(sound.frames) * rate.num / perSecond;

    SF_BROADCAST_INFO bext;
    std::memset(&bext, 0, sizeof bext);
    // A file without a bext chunk is no error; its start stays unset.
    if (sf_command(file.get(), SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        const quint64 samples = quint64(bext.time_reference_high) << 32 | bext.time_reference_low;
        // Samples since midnight, so less than a day (of 23.976 timecode, a 1001/1000 day); a
        // larger value is no start at all.
        if (samples >= quint64(sound.samplerate) * 86487) {
            // A day of 86400 seconds times 1.001 is 86486.4, rounded up to 86487; at 48000 Hz the
            // limit is 4151376000 samples. The bound also keeps the product below within 64 bits.
            out.error = QStringLiteral("The bext time reference %1 is past a day.").arg(samples);
            return out;
        }
        // The frame the first sample falls in.
        out.start = timecodeAt(rate, out.dropFrame, qint64(samples) * rate.num / perSecond);
    }
    return out;
}

} // namespace qm::media
