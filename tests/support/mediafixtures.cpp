/*
 * Makes small media files for tests, movies by running ffmpeg as a child process and Broadcast WAV
 * by calling libsndfile directly. makeMovie only composes arguments for ffmpeg(), so both report
 * alike: an empty string is success, text is the failure. writeBwf answers with a bool and takes
 * as its last argument the bytes that ixmlText builds. No state is kept between calls.
 */
#include "mediafixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>
#include <vector>

#include <sndfile.h>

QString ffmpegProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool ffmpegAvailable() {
    if (!ffmpegProgram().isEmpty())
        return true;
    // Only the variable's presence counts, so an empty or "false" value of CI stops the run too.
    if (qEnvironmentVariableIsSet("CI"))
        qFatal("ffmpeg is missing, and CI must run every media test");
    return false;
}

QString ffmpeg(const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpegProgram(), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                               QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                       args);
    // The limit is two minutes; the destructor of the process object kills an ffmpeg still running
    // then.
    if (!process.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not end");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll());
    return {};
}

QString makeMovie(const QString& path, const QString& rate, const QString& timecode,
                  const QString& reel, const QStringList& extra) {
    QStringList args{
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=size=64x36:rate=%1").arg(rate),
        QStringLiteral("-t"),        QStringLiteral("0.4"),
        QStringLiteral("-c:v"),      QStringLiteral("mpeg2video"),
        QStringLiteral("-timecode"), timecode};
    // QuickTime keeps the picture's reel name in its timecode track; MXF names its source package
    // after the file's.
    if (!reel.isEmpty())
        args << (path.endsWith(QLatin1String(".mxf")) ? QStringLiteral("-metadata")
                                                      : QStringLiteral("-metadata:s:v:0"))
             << QStringLiteral("reel_name=") + reel;
    // ffmpeg applies options to the file named next, so `extra` must stand before the path. Coming
    // after the defaults, it can also override them.
    args << extra << path;
    return ffmpeg(args);
}

bool writeBwf(const QString& path, int sampleRate, qint64 samples, quint64 timeReference,
              const QByteArray& ixml) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    SF_BROADCAST_INFO bext;
    std::memset(&bext, 0, sizeof bext);
    std::strcpy(bext.description, "test take");
    // The 64-bit sample count is stored as two halves. 20 h at 96 kHz is 6912000000 samples: high
    // 1, low 2617032704.
    bext.time_reference_low = quint32(timeReference & 0xFFFFFFFF);
    bext.time_reference_high = quint32(timeReference >> 32);
    // libsndfile takes the bext data and extra chunks only before the audio, hence this order.
    bool ok = sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    if (ok && !ixml.isEmpty()) {
        SF_CHUNK_INFO chunk;
        std::memset(&chunk, 0, sizeof chunk);
        std::strcpy(chunk.id, "iXML");
        chunk.id_size = 4;
        QByteArray data = ixml;
        chunk.datalen = unsigned(data.size());
        chunk.data = data.data();
        ok = sf_set_chunk(file, &chunk) == SF_ERR_NO_ERROR;
    }
    std::vector<short> silence(size_t(samples), 0);
    ok = ok && sf_write_short(file, silence.data(), samples) == samples;
    // The file is closed first in the test, so that it is closed even when an earlier step failed.
    return sf_close(file) == 0 && ok;
}

// An empty rate leaves out the whole SPEED element, and `flag` is then ignored. Otherwise the one
// rate serves as both master speed and timecode rate.
QByteArray ixmlText(const QString& tape, const QString& rate, const QString& flag) {
    QString speed;
    if (!rate.isEmpty())
        speed = QStringLiteral("<SPEED><MASTER_SPEED>%1</MASTER_SPEED><TIMECODE_RATE>%1"
                               "</TIMECODE_RATE><TIMECODE_FLAG>%2</TIMECODE_FLAG></SPEED>")
                    .arg(rate, flag);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>2.10"
                          "</IXML_VERSION><PROJECT>Night</PROJECT><SCENE>12A</SCENE><TAKE>3</TAKE>"
                          "<TAPE>%1</TAPE>%2<FILE_SET><TOTAL_FILES>2</TOTAL_FILES><FAMILY_UID>"
                          "FAM-12A-3</FAMILY_UID><FILE_SET_INDEX>1</FILE_SET_INDEX></FILE_SET>"
                          "</BWFXML>")
        .arg(tape, speed)
        .toUtf8();
}
