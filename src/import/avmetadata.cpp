#include "avmetadata.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace qm::media {

namespace {

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QString tag(AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
    return entry && entry->value ? QString::fromUtf8(entry->value).trimmed() : QString();
}

// The demuxer that a file's extension names, tried before the library guesses: its guess runs
// every demuxer it has over the file's start, which was most of the cost of a scan of small
// movies. A file that is not what its name says is then read as the library guesses.
const AVInputFormat* demuxerOfName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QStringList quickTime{QStringLiteral("mov"), QStringLiteral("mp4"),
                                       QStringLiteral("m4v"), QStringLiteral("3gp"),
                                       QStringLiteral("lrv")};
    if (quickTime.contains(suffix))
        return av_find_input_format("mov");
    if (suffix == QLatin1String("mxf"))
        return av_find_input_format("mxf");
    return nullptr;
}

struct CloseInput {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

} // namespace

MediaMetadata readContainerMetadata(const QString& path) {
    // The library's own messages go to stderr; ours are in `error`.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    MediaMetadata out;
    out.readFrom = path;
    // A named pipe or a device would block the scan: only regular files are opened.
    const QFileInfo info(path);
    if (!info.isFile()) {
        out.error = QStringLiteral("It is not a regular file.");
        return out;
    }

    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = -1;
    if (const AVInputFormat* named = demuxerOfName(path))
        rc = avformat_open_input(&raw, name.constData(), named, nullptr);
    if (rc < 0)
        rc = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (rc < 0) {
        out.error = QStringLiteral("The file could not be read: %1.").arg(avError(rc));
        return out;
    }
    const std::unique_ptr<AVFormatContext, CloseInput> ctx(raw);

    const AVStream* video = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            video = st;
            break;
        }
    }

    // A file whose header points past its end was cut short (a copy that stopped, a card pulled
    // while writing): the header alone looks whole.
    const qint64 size = info.size();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        const int count = avformat_index_get_entries_count(st);
        if (count <= 0)
            continue;
        const AVIndexEntry* last = avformat_index_get_entry(st, count - 1);
        if (last && last->pos + last->size > size) {
            out.error = QStringLiteral("The file is cut short: its media runs to byte %1, the "
                                       "file has %2.")
                            .arg(last->pos + last->size)
                            .arg(size);
            return out;
        }
    }

    // The timecode: the picture's own, a timecode track's, or the container's (MXF's material
    // package).
    QString timecode = video ? tag(video->metadata, "timecode") : QString();
    for (unsigned i = 0; i < ctx->nb_streams && timecode.isEmpty(); ++i)
        timecode = tag(ctx->streams[i]->metadata, "timecode");
    if (timecode.isEmpty())
        timecode = tag(ctx->metadata, "timecode");

    if (video)
        out.reel = tag(video->metadata, "reel_name");
    for (unsigned i = 0; i < ctx->nb_streams && out.reel.isEmpty(); ++i)
        out.reel = tag(ctx->streams[i]->metadata, "reel_name");
    if (out.reel.isEmpty())
        out.reel = tag(ctx->metadata, "reel_name");

    if (!video) {
        if (!timecode.isEmpty())
            out.error = QStringLiteral("The file has a timecode but no picture to give its rate.");
        return out;
    }

    AVRational fps = video->r_frame_rate;
    if (fps.num <= 0 || fps.den <= 0)
        fps = video->avg_frame_rate;
    if (fps.num <= 0 || fps.den <= 0)
        fps = av_inv_q(video->time_base);
    std::optional<FrameRate> rate;
    if (fps.num > 0 && fps.den > 0)
        rate = parseFrameRate(QStringLiteral("%1/%2").arg(fps.num).arg(fps.den));
    if (!rate) {
        if (!timecode.isEmpty())
            out.error = QStringLiteral("The picture's frame rate is unknown.");
        return out;
    }
    out.rate = rate->text();

    if (video->nb_frames > 0) {
        out.duration = video->nb_frames;
    } else if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
        out.duration = av_rescale_q(video->duration, video->time_base,
                                    AVRational{int(rate->den), int(rate->num)});
    } else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        out.duration = av_rescale_q(ctx->duration, AVRational{1, AV_TIME_BASE},
                                    AVRational{int(rate->den), int(rate->num)});
    }

    if (!timecode.isEmpty()) {
        out.start = parseTimecodeText(*rate, timecode);
        if (!out.start) {
            out.error = QStringLiteral("The timecode %1 cannot be read at %2 frames a second.")
                            .arg(timecode, out.rate);
            return out;
        }
        out.dropFrame = out.start->drop_frame;
    }
    return out;
}

} // namespace qm::media
