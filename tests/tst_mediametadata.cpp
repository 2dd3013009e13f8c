// Media metadata: start timecode, duration, rate and reel of every kind of record, read from
// files made here with the real tools (ffmpeg, libsndfile, OpenEXR) or written as the formats
// lay them out, and the faults of truncated and corrupt files.

#include "import/avmetadata.h"
#include "import/bwfmetadata.h"
#include "import/cameraclips.h"
#include "import/clipinfo.h"
#include "import/dpxmetadata.h"
#include "import/exrmetadata.h"
#include "import/mediametadata.h"
#include "import/xmlmetadata.h"
#include "mediafixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <vector>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfTimeCode.h>

using qm::media::Options;

namespace {

// The file is opened for reading and writing so that its content up to size is kept. A failed
// QVERIFY leaves only this helper: the test is marked as failed, but its caller runs on.
void cutFile(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(size));
}

// Builds the clip XML of a P2 card. The duration counts units of editUnit, which need not be
// frames: "200" with "1/50" is four seconds. Values go in without escaping, so they must not
// contain & or <.
QByteArray p2Xml(const QString& clipName, const QString& userClipName, const QString& frameRate,
                 const QString& start, const QString& duration, const QString& editUnit) {
    QString metadata;
    // Without a user clip name the whole ClipMetadata block is left out, which makes the reader
    // fall back to ClipName for the reel.
    if (!userClipName.isEmpty())
        metadata = QStringLiteral("<ClipMetadata><UserClipName>%1</UserClipName>"
                                  "<DataSource>SHOOTING</DataSource></ClipMetadata>")
                       .arg(userClipName);
    // The audio part has a StartTimecode of its own, always zero. A reader that took the last
    // StartTimecode in the document instead of the one under Video would fail the rows with
    // another start. One arg() call fills all places together, so a % in a value is not replaced
    // again; its order follows the place numbers, not the parameters.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
               "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
               "<ClipContent><ClipName>%1</ClipName><Duration>%2</Duration>"
               "<EditUnit>%3</EditUnit><EssenceList><Video><VideoFormat>MXF</VideoFormat>"
               "<FrameRate>%4</FrameRate><StartTimecode>%5</StartTimecode>"
               "<StartBinaryGroup>00000000</StartBinaryGroup></Video>"
               "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>48000</SamplingRate>"
               "<StartTimecode>00:00:00:00</StartTimecode></Audio></EssenceList>%6"
               "</ClipContent></P2Main>")
        .arg(clipName, duration, editUnit, frameRate, start, metadata)
        .toUtf8();
}

// Builds Sony's sidecar XML. tcFps is the whole rate at which the timecode counts and formatFps
// the rate of the picture, so the two can differ. The duration appears twice, as the clip's length
// and as the frame of the closing LtcChange, whose zero value must not be taken for the start.
QByteArray m01Xml(const QString& tcFps, const QString& formatFps, const QString& ltc,
                  const QString& duration) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\""
               " lastUpdate=\"2024-01-26T09:31:04+01:00\"><TargetMaterial umidRef=\"060A2B34\"/>"
               "<Duration value=\"%4\"/><LtcChangeTable tcFps=\"%1\" halfStep=\"false\">"
               "<LtcChange frameCount=\"0\" value=\"%3\" status=\"increment\"/>"
               "<LtcChange frameCount=\"%4\" value=\"00000000\" status=\"end\"/></LtcChangeTable>"
               "<VideoFormat><VideoFrame videoCodec=\"AVC_1920_1080_HP@L41\" captureFps=\"%2\""
               " formatFps=\"%2\"/></VideoFormat></NonRealTimeMeta>")
        .arg(tcFps, formatFps, ltc, duration)
        .toUtf8();
}

// Overwrites four bytes in place, so b must already reach to at + 4. For 0x01000040 big-endian
// gives 01 00 00 40 and little-endian 40 00 00 01.
void put32(QByteArray& b, int at, quint32 v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(bigEndian ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
}

// A DPX file with the whole generic and industry headers, as cameras and scanners write it.
// ffmpeg writes only the generic headers (its image data starts at byte 1664, before the
// television header), so the timecode field cannot come from it.
QByteArray dpxFile(bool bigEndian, quint32 timecode, const QByteArray& device, float tvRate) {
    // 2048 bytes of headers and 64 bytes standing for the image, 2112 together. Fields not set
    // below stay zero.
    QByteArray b(2048 + 64, '\0');
    // The magic number tells a reader the byte order: a little-endian writer stores the same
    // number with its bytes reversed.
    b.replace(0, 4, bigEndian ? "SDPX" : "XPDS");
    // The offset of the image data. It equals the header size here; dpxFaults_data() sets it to 12
    // to make a damaged header.
    put32(b, 4, 2048, bigEndian);
    b.replace(8, 4, "V2.0");
    // The total file size, which lets a reader notice that bytes are missing at the end.
    put32(b, 16, quint32(b.size()), bigEndian);
    // The input device name, where the tests expect the reel to come from. Exactly as many bytes
    // are replaced as are put in, so the fields behind it do not move.
    b.replace(1556, device.size(), device);
    put32(b, 1724, 0xFFFFFFFF, bigEndian); // film frame rate unset
    put32(b, 1920, timecode, bigEndian);
    quint32 rateBits = 0;
    // Copies the bits of the float so that put32 can store them in either byte order. A cast would
    // turn 29.97 into 29.
    std::memcpy(&rateBits, &tvRate, sizeof rateBits);
    put32(b, 1940, rateBits, bigEndian);
    return b;
}

// Writes a small EXR whose timecode and frame rate are both optional: a null timecode or an fpsNum
// of 0 leaves the attribute out, which is how the tests get a file without a rate.
bool writeExr(const QString& path, const Imf::TimeCode* timecode, int fpsNum, int fpsDen) {
    try {
        Imf::Header header(8, 64);
        if (timecode)
            Imf::addTimeCode(header, *timecode);
        if (fpsNum > 0)
            Imf::addFramesPerSecond(header, Imf::Rational(fpsNum, unsigned(fpsDen)));
        // Without compression the 8 by 64 half-float RGBA pixels take 4096 bytes. An even grey
        // would otherwise shrink to very little, and cutting off the last tenth of the file could
        // reach beyond the pixels.
        header.compression() = Imf::NO_COMPRESSION;
        Imf::RgbaOutputFile out(QFile::encodeName(path).constData(), header, Imf::WRITE_RGBA);
        std::vector<Imf::Rgba> pixels(8 * 64, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.0f));
        // The strides count pixels, not bytes: 1 to the next pixel and 8 to the next row.
        out.setFrameBuffer(pixels.data(), 1, 8);
        out.writePixels(64);
        return true;
    } catch (const std::exception&) {
        // OpenEXR reports failure by exceptions. They become false here so that the QVERIFY around
        // the call fails with its own line.
        return false;
    }
}

// The record of files laid out on disk, as a scan builds it: the camera clip they form, or the
// plain file.
ClipInfo recordOf(const QStringList& paths) {
    // At least one path is needed, because the first one decides whether this is a plain file or a
    // camera clip.
    std::vector<qm::camera::Member> members;
    for (const QString& p : paths)
        members.push_back(qm::camera::recognise(p));
    if (!members.front().isMember())
        return *qm::clipInfoFor(paths.first());
    qm::camera::Grouping grouping = qm::camera::groupClips(members);
    // Paths that form no clip, or more than one, give a default record. The family check in the
    // calling test then shows that the layout was not recognised as intended.
    if (grouping.clips.size() != 1)
        return {};
    qm::camera::checkP2Clip(grouping.clips.front());
    return *qm::clipInfoFor(grouping.clips.front());
}

// Timecode text at a rate, with drop-frame where the rate ends in "d", as the Timecode type reads
// it: what every reader must give for the same start.
double framesOf(const QString& rate, const QString& text) {
    // Goes through Timecode's own text reading and not through the readers under test, so it
    // serves as an independent answer. A rate of "29.97d" makes the count drop-frame.
    return Timecode(TimecodeRate(rate), text).frames;
}

} // namespace

// One temporary folder serves all slots and rows. Several tests write the same file name again for
// each row, so a row must write its file completely before reading it and must not count on what
// an earlier row left.
class TestMediaMetadata : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    // True means that ffmpeg is there; the callers skip their test when it returns false.
    bool needFfmpeg() { return ffmpegAvailable(); }

private Q_SLOTS:
    // A rate is kept as a fraction, and common spellings of one rate must end in one text. The
    // base is the whole number of frames that the timecode counts per second, for example 24 for
    // 23.976.
    void frameRates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: no rate
        QTest::addColumn<int>("base");
        QTest::newRow("whole") << "25"
                               << "25" << 25;
        QTest::newRow("ratio of whole") << "25/1"
                                        << "25" << 25;
        QTest::newRow("23.976 as a ratio") << "24000/1001"
                                           << "23.976" << 24;
        // 2997/125 is exactly 23.976, while 24000/1001 is 23.97602. Both must give the same text.
        QTest::newRow("23.976 written short") << "2997/125"
                                              << "23.976" << 24;
        // A rate rounded to two places and followed by a scan letter still means 24000/1001.
        QTest::newRow("23.98 as P2 writes it") << "23.98p"
                                               << "23.976" << 24;
        QTest::newRow("29.97") << "29.97"
                               << "29.97" << 30;
        // An i after the number means fields, two to a frame, so 50i is 25 frames per second.
        QTest::newRow("interlaced counts frames") << "50i"
                                                  << "25" << 25;
        QTest::newRow("59.94 fields") << "59.94i"
                                      << "29.97" << 30;
        // The same number as in the row before, but with no i it counts frames and is not halved.
        QTest::newRow("59.94 progressive") << "60000/1001"
                                           << "59.94" << 60;
        // A rate with no usual decimal name is written as a fraction. Its base of 12 shows that
        // 12.5 is not rounded up.
        QTest::newRow("a fraction") << "12.5"
                                    << "25/2" << 12;
        QTest::newRow("zero") << "0"
                              << "" << 0;
        // Must be turned down before any division by the denominator.
        QTest::newRow("zero denominator") << "25/0"
                                          << "" << 0;
        QTest::newRow("words") << "fast"
                               << "" << 0;
        QTest::newRow("empty") << ""
                               << "" << 0;
    }
    void frameRates() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(int, base);
        const std::optional<FrameRate> rate = qm::media::parseFrameRate(text);
        // Rows without an expected text end here, which also keeps the code below from
        // dereferencing an empty optional.
        QCOMPARE(rate.has_value(), !expected.isEmpty());
        if (!rate)
            return;
        QCOMPARE(rate->text(), expected);
        QCOMPARE(rate->timecodeBase(), base);
        // The text is one the Timecode type takes at the same whole rate.
        QCOMPARE(Timecode(TimecodeRate(rate->text()))._int_framerate, base);
    }

    // Each row pairs a frame count with the timecode it stands for. At 25 an hour is 3600 * 25 =
    // 90000 frames; at 23.976 it is 3600 * 24 = 86400, because timecode counts whole frames and
    // not real seconds.
    void timecodeOfFields_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("25") << "25" << false << qint64(90000) << "01:00:00:00";
        QTest::newRow("23.976 counts 24")
            << "24000/1001" << false << qint64(86400) << "01:00:00:00";
        // Drop-frame skips two numbers in each minute except every tenth, 54 times an hour, so
        // 108000 - 2 * 54 = 107892.
        QTest::newRow("29.97 drop-frame")
            << "30000/1001" << true << qint64(107892) << "01:00:00;00";
        QTest::newRow("29.97 non-drop") << "30000/1001" << false << qint64(108000) << "01:00:00:00";
        // Frame 1800 is the first after 60 * 30 frames. The numbers 00 and 01 are skipped in that
        // minute, so it is called 02.
        QTest::newRow("drop at a minute") << "30000/1001" << true << qint64(1800) << "00:01:00;02";
        // Zero is a real start and must not be confused with having no timecode.
        QTest::newRow("midnight") << "25" << false << qint64(0) << "00:00:00:00";
    }
    void timecodeOfFields() {
        QFETCH(QString, rate);
        QFETCH(bool, drop);
        QFETCH(qint64, count);
        QFETCH(QString, text);
        // Dereferenced unchecked, so a rate in the table has to be one that parseFrameRate()
        // accepts.
        const FrameRate r = *qm::media::parseFrameRate(rate);
        const Timecode fromCount = qm::media::timecodeAt(r, drop, count);
        QCOMPARE(fromCount.toString(), text);
        QCOMPARE(fromCount.drop_frame, drop);
        const std::optional<Timecode> fromText = qm::media::parseTimecodeText(r, text);
        QVERIFY(fromText);
        // The same start must have the same count whether it comes from a number, from text
        // through the media reader, or from the Timecode type directly.
        QCOMPARE(fromText->frames, fromCount.frames);
        QCOMPARE(fromText->frames, framesOf(r.text() + (drop ? "d" : ""), text));
    }

    // Text that looks like a timecode but names no frame of the day must give no value rather than
    // a corrected one.
    void badTimecodeText_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("text");
        // Frame numbers at 25 run from 00 to 24.
        QTest::newRow("frames past the rate") << "25"
                                              << "01:00:00:25";
        QTest::newRow("hour 24") << "25"
                                 << "24:00:00:00";
        QTest::newRow("minutes 60") << "25"
                                    << "01:60:00:00";
        // The hour needs two digits; it is not filled up with a zero.
        QTest::newRow("short") << "25"
                               << "1:00:00:00";
        QTest::newRow("letters") << "25"
                                 << "01:0a:00:00";
        // The semicolon marks drop-frame before the frame number. At this rate the marker itself
        // is allowed, so its place is what makes the text wrong.
        QTest::newRow("semicolon between hours") << "30000/1001"
                                                 << "01;00:00:00";
    }
    void badTimecodeText() {
        QFETCH(QString, rate);
        QFETCH(QString, text);
        QVERIFY(!qm::media::parseTimecodeText(*qm::media::parseFrameRate(rate), text));
    }

    // Each movie is made as file and read as named. The duration is in frames, and the expected
    // rate is the short text for the ratio that ffmpeg was given.
    void containers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("timecode");
        QTest::addColumn<QString>("expectedRate");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("named"); // read under this name
        QTest::newRow("QuickTime 25") << "a.mov"
                                      << "25"
                                      << "01:00:00:00"
                                      << "25" << qint64(10) << "a.mov";
        QTest::newRow("QuickTime 23.976") << "b.mov"
                                          << "24000/1001"
                                          << "10:00:00:00"
                                          << "23.976" << qint64(10) << "b.mov";
        QTest::newRow("QuickTime 29.97 drop-frame") << "c.mov"
                                                    << "30000/1001"
                                                    << "01:00:00;00"
                                                    << "29.97" << qint64(12) << "c.mov";
        QTest::newRow("MXF 25") << "d.mxf"
                                << "25"
                                << "14:21:07:13"
                                << "25" << qint64(10) << "d.mxf";
        // The start lies two frames before the tenth minute, where drop-frame numbering skips
        // nothing.
        QTest::newRow("MXF 29.97 drop-frame") << "e.mxf"
                                              << "30000/1001"
                                              << "00:09:59;28"
                                              << "29.97" << qint64(12) << "e.mxf";
        // The name's demuxer is tried first; a file that is something else is still read.
        QTest::newRow("MXF named as QuickTime") << "f.mxf"
                                                << "25"
                                                << "14:21:07:13"
                                                << "25" << qint64(10) << "f-mxf.mov";
        QTest::newRow("QuickTime named as MXF") << "g.mov"
                                                << "25"
                                                << "01:00:00:00"
                                                << "25" << qint64(10) << "g-mov.mxf";
    }
    void containers() {
        if (!needFfmpeg())
            QSKIP("ffmpeg is missing");
        QFETCH(QString, file);
        QFETCH(QString, rate);
        QFETCH(QString, timecode);
        QFETCH(QString, expectedRate);
        QFETCH(qint64, duration);
        QFETCH(QString, named);
        const QString made = tmp.filePath(file);
        // makeMovie returns the text of its error, so an empty string means success and a failure
        // shows its reason in the test output.
        QCOMPARE(makeMovie(made, rate, timecode, QStringLiteral("A004R1JL")), QString());
        const QString path = tmp.filePath(named);
        // Renames only where the two names differ. The renamed file keeps its content, so the
        // extension is then wrong on purpose.
        QVERIFY(made == path || QFile::rename(made, path));

        const MediaMetadata m = qm::media::readContainerMetadata(path);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.readFrom, path);
        QCOMPARE(m.reel, QStringLiteral("A004R1JL"));
        QCOMPARE(m.rate, expectedRate);
        // The rate comes from the file itself; the flag is for a rate that had to be filled in.
        QVERIFY(!m.rateAssumed);
        QCOMPARE(m.duration, std::optional<qint64>(duration));
        // Has to come before the lines that use the start, since QVERIFY leaves the test when
        // there is none.
        QVERIFY(m.start);
        QCOMPARE(m.start->toString(), timecode);
        const bool drop = timecode.contains(QLatin1Char(';'));
        QCOMPARE(m.dropFrame, drop);
        QCOMPARE(m.start->drop_frame, drop);
        // Equal text is not enough: a drop-frame start counted as non-drop would print much the
        // same but stand for another frame.
        QCOMPARE(m.start->frames, framesOf(expectedRate + (drop ? "d" : ""), timecode));
    }

    void containerWithoutTimecode() {
        if (!needFfmpeg())
            QSKIP("ffmpeg is missing");
        const QString path = tmp.filePath(QStringLiteral("plain.mp4"));
        // A fifth of a second at 50 frames per second gives the 10 frames expected below. No
        // timecode or reel is passed to ffmpeg.
        QCOMPARE(
            ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=64x36:rate=50"), QStringLiteral("-t"),
                    QStringLiteral("0.2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path}),
            QString());
        const MediaMetadata m = qm::media::readContainerMetadata(path);
        QCOMPARE(m.error, QString());
        // A file without a timecode is no fault: the error stays empty, and rate and duration are
        // still given.
        QVERIFY(!m.start);
        QCOMPARE(m.reel, QString());
        QCOMPARE(m.rate, QStringLiteral("50"));
        QCOMPARE(m.duration, std::optional<qint64>(10));
    }

    // The message column holds a part of the expected error. It separates files that cannot be
    // opened at all from files whose header is readable but whose media is incomplete.
    void containerFaults_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("keepPercent"); // of the file; -1: its bytes are overwritten
        QTest::addColumn<QString>("message");
        // ffmpeg normally writes the QuickTime index after the media, so the first half of the
        // file lacks it.
        QTest::newRow("QuickTime cut before its header")
            << "cut.mov" << QStringList() << 50 << "could not be read";
        // With faststart the index stands at the front and survives the cut. The file opens, and
        // the loss shows only in the media that the index points to.
        QTest::newRow("QuickTime header first, media cut short")
            << "faststart.mov" << QStringList{"-movflags", "+faststart"} << 80 << "cut short";
        QTest::newRow("MXF cut within its header")
            << "cut.mxf" << QStringList() << 2 << "could not be read";
        QTest::newRow("QuickTime overwritten")
            << "garbage.mov" << QStringList() << -1 << "could not be read";
        // Keeping 0 percent leaves a file that exists but has no bytes.
        QTest::newRow("empty MXF") << "empty.mxf" << QStringList() << 0 << "could not be read";
    }
    void containerFaults() {
        if (!needFfmpeg())
            QSKIP("ffmpeg is missing");
        QFETCH(QString, file);
        QFETCH(QStringList, extra);
        QFETCH(int, keepPercent);
        QFETCH(QString, message);
        const QString path = tmp.filePath(file);
        QCOMPARE(makeMovie(path, QStringLiteral("25"), QStringLiteral("01:00:00:00"),
                           QStringLiteral("A004R1JL"), extra),
                 QString());
        const qint64 size = QFileInfo(path).size();
        if (keepPercent >= 0) {
            // Multiplied before dividing, because keepPercent / 100 alone would be 0 in whole
            // numbers for each value below 100.
            cutFile(path, size * keepPercent / 100);
        } else {
            QByteArray noise(int(size), '\0');
            // The noise comes from a formula, so each run reads the same bytes: the first is 00
            // and the second EF, the low byte of 7919. The file keeps its length, so only the
            // content is wrong.
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919) ^ (i >> 3));
            writeFile(path, noise);
        }
        const MediaMetadata m = qm::media::readContainerMetadata(path);
        QVERIFY2(m.error.contains(message), qPrintable(m.error));
        // No start may be given with an error, even when the header that holds the timecode was
        // still readable.
        QVERIFY(!m.start);
        QCOMPARE(m.readFrom, path);
    }

    // The time reference counts samples since midnight, and start and duration are both rounded
    // down to whole frames. A second of 48000 samples holds 23.98 frames of 2002 samples, so 23,
    // and 29.97 frames of 1601.6 samples, so 29. In the drop-frame row 107892 * 1601.6 is
    // 172799827.2; a reference of 172799827 would still lie in the frame before.
    void broadcastWave_data() {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<quint64>("timeReference");
        QTest::addColumn<QByteArray>("ixml");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("assumed");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("reel");
        // One hour past midnight in samples at each rate.
        QTest::newRow("25 from iXML")
            << 48000 << qint64(48000) << quint64(3600) * 48000 << ixmlText("SR012", "25/1", "NDF")
            << "25" << false << "01:00:00:00" << qint64(25) << "SR012";
        // 23.976 timecode runs slow: an hour of it is 86400 frames of 2002 samples.
        QTest::newRow("23.976 from iXML") << 48000 << qint64(48000) << quint64(86400) * 2002
                                          << ixmlText("SR013", "24000/1001", "NDF") << "23.976"
                                          << false << "01:00:00:00" << qint64(23) << "SR013";
        // 107892 drop-frame frames of 1601.6 samples, rounded up to the next sample.
        QTest::newRow("29.97 drop-frame from iXML")
            << 48000 << qint64(48000) << quint64(172799828) << ixmlText("SR014", "30000/1001", "DF")
            << "29.97" << false << "01:00:00;00" << qint64(29) << "SR014";
        // A frame is 96000 / 25 = 3840 samples, so 3839 extra samples reach the last sample of the
        // hour's first frame and must not move the start. The 48000 samples make 12.5 frames,
        // given as 12.
        QTest::newRow("96 kHz, start within a frame")
            << 96000 << qint64(48000) << quint64(3600) * 96000 + 3839
            << ixmlText("SR015", "25/1", "NDF") << "25" << false << "01:00:00:00" << qint64(12)
            << "SR015";
        // The rate passed in by the caller is used and marked as assumed. 24000 samples at 1920 to
        // a frame are 12.5 frames, so 12.
        QTest::newRow("no iXML: the default rate")
            << 48000 << qint64(24000) << quint64(3600) * 48000 << QByteArray() << "25" << true
            << "01:00:00:00" << qint64(12) << "";
        // A missing rate does not discard the rest of the iXML: the tape name still becomes the
        // reel. The time reference 0 is midnight, a valid start.
        QTest::newRow("iXML without a rate")
            << 48000 << qint64(24000) << quint64(0) << ixmlText("SR016", "", "") << "25" << true
            << "00:00:00:00" << qint64(12) << "SR016";
    }
    void broadcastWave() {
        QFETCH(int, sampleRate);
        QFETCH(qint64, samples);
        QFETCH(quint64, timeReference);
        QFETCH(QByteArray, ixml);
        QFETCH(QString, rate);
        QFETCH(bool, assumed);
        QFETCH(QString, start);
        QFETCH(qint64, duration);
        QFETCH(QString, reel);
        const QString path = tmp.filePath(QStringLiteral("S12AT03.wav"));
        QVERIFY(writeBwf(path, sampleRate, samples, timeReference, ixml));

        // The default is 25, so the rows with 23.976 and 29.97 also show that the file's own rate
        // takes precedence.
        const MediaMetadata m = qm::media::readBroadcastWave(path, FrameRate{25, 1});
        QCOMPARE(m.error, QString());
        QCOMPARE(m.rate, rate);
        QCOMPARE(m.rateAssumed, assumed);
        QVERIFY(m.start);
        QCOMPARE(m.start->toString(), start);
        QCOMPARE(m.dropFrame, start.contains(QLatin1Char(';')));
        QCOMPARE(m.duration, std::optional<qint64>(duration));
        QCOMPARE(m.reel, reel);
        // The fixture puts the same scene, take and family into each iXML it writes, so these hold
        // for the row without a rate as well.
        if (!ixml.isEmpty()) {
            QCOMPARE(m.scene, QStringLiteral("12A"));
            QCOMPARE(m.take, QStringLiteral("3"));
            QCOMPARE(m.fileSetId, QStringLiteral("FAM-12A-3"));
        }
    }

    // A keepPercent of 100 leaves the file whole, so in those rows the fault is in the iXML or in
    // the time reference alone.
    void broadcastWaveFaults_data() {
        QTest::addColumn<QByteArray>("ixml");
        QTest::addColumn<int>("keepPercent"); // -1: overwritten
        QTest::addColumn<quint64>("timeReference");
        QTest::addColumn<QString>("message");
        const QByteArray good = ixmlText("SR012", "25/1", "NDF");
        QTest::newRow("cut short") << good << 60 << quint64(0) << "cut short";
        QTest::newRow("overwritten") << good << -1 << quint64(0) << "could not be read";
        // The text breaks off inside a closing tag while the sound around it is complete.
        QTest::newRow("iXML broken off")
            << QByteArray("<BWFXML><TAPE>SR012</TA") << 100 << quint64(0) << "iXML";
        // A document type can define entities that grow when they are expanded. The chunk is
        // refused for having one, so the entity never becomes a tape name.
        QTest::newRow("iXML with a document type")
            << QByteArray("<!DOCTYPE BWFXML [<!ENTITY x \"y\">]><BWFXML><TAPE>&x;</TAPE>"
                          "</BWFXML>")
            << 100 << quint64(0) << "document type";
        // 90000 seconds are 25 hours, and a day has 86400 seconds. The value is not wrapped round
        // to one o'clock.
        QTest::newRow("time reference past a day")
            << good << 100 << quint64(48000) * 90000 << "past a day";
    }
    void broadcastWaveFaults() {
        QFETCH(QByteArray, ixml);
        QFETCH(int, keepPercent);
        QFETCH(quint64, timeReference);
        QFETCH(QString, message);
        const QString path = tmp.filePath(QStringLiteral("fault.wav"));
        QVERIFY(writeBwf(path, 48000, 48000, timeReference, ixml));
        const qint64 size = QFileInfo(path).size();
        // The length is kept when overwriting, so a check of the file size alone would not find
        // this fault.
        if (keepPercent < 0)
            writeFile(path, QByteArray(int(size), 'x'));
        else if (keepPercent < 100)
            cutFile(path, size * keepPercent / 100);
        const MediaMetadata m = qm::media::readBroadcastWave(path, FrameRate{25, 1});
        QVERIFY2(m.error.contains(message), qPrintable(m.error));
        // A fault in the iXML withholds the start too, since without its rate the samples could be
        // turned into the wrong frame.
        QVERIFY(!m.start);
    }

    // The reel is the user clip name where there is one and otherwise ClipName. The duration is
    // converted from edit units to frames.
    void p2ClipXml_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("reel");
        QTest::newRow("25p, user clip name")
            << p2Xml("0001AB", "Interview 1", "25p", "10:00:00:00", "250", "1/25") << "25"
            << "10:00:00:00" << qint64(250) << "Interview 1";
        // Frame 24 is the last one allowed at 25, so the start would also pass if the rate stayed
        // at 50; the rate column is what proves the halving.
        QTest::newRow("50i: frames of two fields")
            << p2Xml("0002CD", "", "50i", "11:22:33:24", "100", "1/25") << "25"
            << "11:22:33:24" << qint64(100) << "0002CD";
        QTest::newRow("59.94i drop-frame")
            << p2Xml("0003EF", "", "59.94i", "01:00:00;00", "300", "1001/30000") << "29.97"
            << "01:00:00;00" << qint64(300) << "0003EF";
        QTest::newRow("23.98p") << p2Xml("0004GH", "", "23.98p", "02:00:00:00", "48", "1001/24000")
                                << "23.976"
                                << "02:00:00:00" << qint64(48) << "0004GH";
        // 200 units of 1/50 second are 4 seconds, which is 100 frames at 25.
        QTest::newRow("duration in fields")
            << p2Xml("0005JK", "", "50i", "00:00:10:00", "200", "1/50") << "25"
            << "00:00:10:00" << qint64(100) << "0005JK";
    }
    void p2ClipXml() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, rate);
        QFETCH(QString, start);
        QFETCH(qint64, duration);
        QFETCH(QString, reel);
        // Parses bytes in memory; the way through a file is tested in sidecarFaults().
        const MediaMetadata m = qm::media::parseP2Metadata(xml);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.rate, rate);
        QVERIFY(m.start);
        QCOMPARE(m.start->toString(), start);
        QCOMPARE(m.dropFrame, start.contains(QLatin1Char(';')));
        QCOMPARE(m.duration, std::optional<qint64>(duration));
        QCOMPARE(m.reel, reel);
    }

    // The LTC value is eight digits, read in pairs from the back: 13141510 is frame 13, second 14,
    // minute 15, hour 10, so 10:15:14:13.
    void sonyM01_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("duration");
        QTest::newRow("25p") << m01Xml("25", "25p", "13141510", "250") << "25"
                             << "10:15:14:13" << qint64(250);
        // The frame pair 40 carries the drop-frame flag in bit 6 above a frame number of 0. The
        // flag decides the numbering, because tcFps is 30 in both 29.97 rows.
        QTest::newRow("59.94i drop-frame") << m01Xml("30", "59.94i", "40000001", "300") << "29.97"
                                           << "01:00:00;00" << qint64(300);
        // The same hour with the flag clear, so the result has a colon and not a semicolon.
        QTest::newRow("29.97p non-drop") << m01Xml("30", "29.97p", "00000001", "30") << "29.97"
                                         << "01:00:00:00" << qint64(30);
        QTest::newRow("23.98p") << m01Xml("24", "23.98p", "23563412", "24") << "23.976"
                                << "12:34:56:23" << qint64(24);
        // The duration counts pictures and the timecode runs at half their rate, so 100 pictures
        // are 50 timecode frames.
        QTest::newRow("50p picture, 25 timecode") << m01Xml("25", "50p", "00000010", "100") << "25"
                                                  << "10:00:00:00" << qint64(50);
        // The top bit of each pair is a flag and no part of the digits. Left in, 80 would read as
        // frame, second, minute and hour 80.
        QTest::newRow("binary group flags set") << m01Xml("25", "25p", "80808080", "25") << "25"
                                                << "00:00:00:00" << qint64(25);
    }
    void sonyM01() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, rate);
        QFETCH(QString, start);
        QFETCH(qint64, duration);
        const MediaMetadata m = qm::media::parseSonyM01(xml);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.rate, rate);
        QVERIFY(m.start);
        QCOMPARE(m.start->toString(), start);
        QCOMPARE(m.duration, std::optional<qint64>(duration));
    }

    // Each message is a part of the error that must come back. Where the value itself is wrong,
    // the error has to quote it.
    void sidecarFaults_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        const QByteArray p2 = p2Xml("0001AB", "", "25p", "10:00:00:00", "250", "1/25");
        const QByteArray m01 = m01Xml("25", "25p", "00000010", "250");
        QTest::newRow("P2 cut short") << "p2" << p2.left(p2.size() / 2) << "Premature end";
        QTest::newRow("P2 empty") << "p2" << QByteArray() << "empty";
        QTest::newRow("P2 another kind of XML") << "p2" << m01 << "not a P2Main";
        QTest::newRow("P2 document type")
            << "p2" << QByteArray("<!DOCTYPE P2Main><P2Main/>") << "document type";
        // The XML is well formed and the fault lies only in the value: frame 25 does not exist at
        // 25 frames per second.
        QTest::newRow("P2 start past the rate")
            << "p2" << p2Xml("0001AB", "", "25p", "10:00:00:25", "250", "1/25") << "10:00:00:25";
        QTest::newRow("P2 without ClipName")
            << "p2" << QByteArray("<P2Main><ClipContent/></P2Main>") << "ClipName";
        // The last 40 characters lie behind the LTC table, so the start had already been read when
        // the document broke off. It must still not be returned.
        QTest::newRow("M01 cut short") << "m01" << m01.left(m01.size() - 40) << "Premature end";
        // The hour pair 1A has a digit above 9, which binary-coded decimal does not allow.
        QTest::newRow("M01 LTC not BCD")
            << "m01" << m01Xml("25", "25p", "0000001A", "250") << "0000001A";
        QTest::newRow("M01 LTC short") << "m01" << m01Xml("25", "25p", "0010", "250") << "0010";
        // The length is given because the first byte is zero, which would otherwise end the string
        // at once.
        QTest::newRow("M01 binary") << "m01" << QByteArray("\x00\x01\x02garbage", 10) << "";
    }
    void sidecarFaults() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        // Read from a file, through the same way as a record.
        const QString path = tmp.filePath(kind == QLatin1String("p2") ? QStringLiteral("x.XML")
                                                                      : QStringLiteral("xM01.XML"));
        writeFile(path, xml);
        // Goes through the readers that take a path, so opening the file and filling readFrom are
        // tested together with the parser.
        const MediaMetadata m = kind == QLatin1String("p2") ? qm::media::readP2Metadata(path)
                                                            : qm::media::readSonyM01(path);
        QVERIFY(!m.ok());
        QVERIFY2(m.error.contains(message), qPrintable(m.error));
        QVERIFY(!m.start);
        // The path is set on failure as well, so an error can be told together with the file it
        // came from.
        QCOMPARE(m.readFrom, path);
    }

    // The timecode field is binary-coded decimal with the hour in the top byte: 0x12345617 is
    // 12:34:56:17. Both byte orders must give the same result for the same field.
    void dpx_data() {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<quint32>("timecode");
        QTest::addColumn<float>("tvRate");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("start"); // empty: none
        QTest::newRow("big-endian 24") << true << quint32(0x01000000) << 24.0f << "24"
                                       << "01:00:00:00";
        QTest::newRow("little-endian 24") << false << quint32(0x01000000) << 24.0f << "24"
                                          << "01:00:00:00";
        // The 40 in the lowest byte is the drop-frame flag above frame 00, the same bit as in LTC.
        QTest::newRow("29.97 drop-frame flag") << true << quint32(0x01000040) << 29.97f << "29.97"
                                               << "01:00:00;00";
        QTest::newRow("23.976") << false << quint32(0x12345617) << 23.976f << "23.976"
                                << "12:34:56:17";
        // All bits set means that the field was never filled in. That is no error, just a record
        // without a start.
        QTest::newRow("timecode unset") << true << quint32(0xFFFFFFFF) << 25.0f << "25"
                                        << "";
        // Not-a-number as a rate counts as unset, so the default steps in and is marked as
        // assumed.
        QTest::newRow("no rate: the default")
            << false << quint32(0x01000000) << std::numeric_limits<float>::quiet_NaN() << "25"
            << "01:00:00:00";
    }
    void dpx() {
        QFETCH(bool, bigEndian);
        QFETCH(quint32, timecode);
        QFETCH(float, tvRate);
        QFETCH(QString, rate);
        QFETCH(QString, start);
        // The name carries a frame number, yet the row with an unset timecode must give no start.
        // readDpx() reports only what the header says; the number in the name comes in with
        // readMetadata(), as records() shows.
        const QString path = writeFile(tmp.filePath(QStringLiteral("scan.0086400.dpx")),
                                       dpxFile(bigEndian, timecode, "A001R2AB", tvRate));
        const MediaMetadata m = qm::media::readDpx(path, FrameRate{25, 1});
        QCOMPARE(m.error, QString());
        QCOMPARE(m.reel, QStringLiteral("A001R2AB"));
        QCOMPARE(m.rate, rate);
        // The default of 25 equals the rate of one row, so only this flag tells a rate that was
        // read from one that was filled in.
        QCOMPARE(m.rateAssumed, std::isnan(tvRate));
        QCOMPARE(m.start.has_value(), !start.isEmpty());
        if (m.start)
            QCOMPARE(m.start->toString(), start);
    }

    void dpxFaults_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = dpxFile(true, 0x01000000, "A001R2AB", 24.0f);
        // The headers and 10 of the 64 image bytes remain: 2058 bytes against the 2112 that the
        // header states.
        QTest::newRow("image data cut short") << good.left(2048 + 10) << "cut short";
        QTest::newRow("cut within the header") << good.left(1000) << "cut short";
        // Long enough for all headers, so the length cannot be what makes the reader refuse it.
        QTest::newRow("no magic") << QByteArray(4096, 'x') << "not a DPX";
        // An empty file counts as cut short, not as another format, so the length has to be looked
        // at before the magic number.
        QTest::newRow("empty") << QByteArray() << "cut short";
        // QByteArray shares its data until it is written to, so put32 changes this copy and leaves
        // good as it was.
        QByteArray notBcd = good;
        put32(notBcd, 1920, 0x0100000A, true);
        QTest::newRow("timecode not BCD") << notBcd << "no timecode";
        QByteArray badOffset = good;
        // An offset of 12 would place the image on top of the header fields.
        put32(badOffset, 4, 12, true);
        QTest::newRow("image offset inside the header") << badOffset << "damaged";
    }
    void dpxFaults() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = writeFile(tmp.filePath(QStringLiteral("bad.dpx")), bytes);
        const MediaMetadata m = qm::media::readDpx(path, FrameRate{25, 1});
        QVERIFY2(m.error.contains(message), qPrintable(m.error));
        QVERIFY(!m.start);
    }

    // The start is the same in each row, so only the rate and the drop-frame flag change what is
    // expected.
    void exr_data() {
        QTest::addColumn<int>("fpsNum");
        QTest::addColumn<int>("fpsDen");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("start");
        QTest::newRow("24") << 24 << 1 << false << "24"
                            << "01:02:03:04";
        QTest::newRow("29.97 drop-frame") << 30000 << 1001 << true << "29.97"
                                          << "01:02:03;04";
        // A rate of 0 makes writeExr() leave the attribute out. The timecode is still read,
        // counted at the default rate.
        QTest::newRow("no rate: the default") << 0 << 0 << false << "25"
                                              << "01:02:03:04";
    }
    void exr() {
        QFETCH(int, fpsNum);
        QFETCH(int, fpsDen);
        QFETCH(bool, drop);
        QFETCH(QString, rate);
        QFETCH(QString, start);
        const QString path = tmp.filePath(QStringLiteral("plate.1001.exr"));
        // Hours, minutes, seconds, frame, then the drop-frame flag.
        const Imf::TimeCode tc(1, 2, 3, 4, drop);
        QVERIFY(writeExr(path, &tc, fpsNum, fpsDen));
        const MediaMetadata m = qm::media::readExr(path, FrameRate{25, 1});
        QCOMPARE(m.error, QString());
        QCOMPARE(m.rate, rate);
        QCOMPARE(m.rateAssumed, fpsNum == 0);
        QVERIFY(m.start);
        QCOMPARE(m.start->toString(), start);
        QCOMPARE(m.dropFrame, drop);
    }

    // At 90 percent the header is whole and only pixels are missing. At 5 percent the header
    // itself breaks off, so the file cannot be opened.
    void exrFaults_data() {
        QTest::addColumn<int>("keepPercent"); // -1: overwritten
        QTest::addColumn<QString>("message");
        QTest::newRow("image cut short") << 90 << "cut short";
        QTest::newRow("header cut short") << 5 << "could not be read";
        QTest::newRow("overwritten") << -1 << "could not be read";
    }
    void exrFaults() {
        QFETCH(int, keepPercent);
        QFETCH(QString, message);
        const QString path = tmp.filePath(QStringLiteral("cut.exr"));
        const Imf::TimeCode tc(1, 2, 3, 4);
        // Written again for each row, so that damage from the row before is gone.
        QVERIFY(writeExr(path, &tc, 24, 1));
        const qint64 size = QFileInfo(path).size();
        if (keepPercent < 0)
            writeFile(path, QByteArray(int(size), '\x55'));
        else
            cutFile(path, size * keepPercent / 100);
        const MediaMetadata m = qm::media::readExr(path, FrameRate{25, 1});
        QVERIFY2(m.error.contains(message), qPrintable(m.error));
        // In the 90 percent row the timecode could still be read from the header, but an
        // incomplete image gives no start.
        QVERIFY(!m.start);
    }

    // The dispatcher picks each family's file and reader from the records a scan builds.
    void records() {
        if (!needFfmpeg())
            QSKIP("ffmpeg is missing");
        const QString root = tmp.filePath(QStringLiteral("records"));
        Options options;
        // 24 is used so that a first frame number of 86400 comes out as exactly one hour in the
        // DPX part below.
        options.defaultRate = FrameRate{24, 1};

        // A plain QuickTime file.
        const QString mov = root + QStringLiteral("/A004R1JL/A004C010_20100610_R1JL.mov");
        // The folder has to exist before ffmpeg writes into it.
        QDir().mkpath(QFileInfo(mov).path());
        QCOMPARE(makeMovie(mov, "25", "01:00:00:00", "A004R1JL"), QString());
        MediaMetadata m = qm::media::readMetadata(recordOf({mov}), options);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.start->toString(), QStringLiteral("01:00:00:00"));
        QCOMPARE(m.reel, QStringLiteral("A004R1JL"));

        // A P2 clip: its clip XML, not its MXF.
        const QString p2 = root + QStringLiteral("/CARD1/CONTENTS/");
        // The MXF files hold only a few letters of text. If the dispatcher opened them instead of
        // the XML, the error would not stay empty.
        const ClipInfo p2Record =
            recordOf({writeFile(p2 + "CLIP/0001AB.XML",
                                p2Xml("0001AB", "", "25p", "10:00:00:00", "250", "1/25")),
                      writeFile(p2 + "VIDEO/0001AB.MXF", "not read"),
                      writeFile(p2 + "AUDIO/0001AB00.MXF", "not read")});
        QCOMPARE(p2Record.family, qm::camera::Family::P2);
        m = qm::media::readMetadata(p2Record, options);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.start->toString(), QStringLiteral("10:00:00:00"));
        QCOMPARE(m.readFrom, p2 + "CLIP/0001AB.XML");

        // A Sony clip: its M01.XML where there is one, else its MP4's own timecode.
        const QString sony = root + QStringLiteral("/CARD2/PRIVATE/M4ROOT/CLIP/");
        QDir().mkpath(sony);
        // The movie starts at hour 5 and the sidecar at hour 10, so the start alone shows which of
        // the two was read.
        QCOMPARE(makeMovie(sony + "C0001.MP4", "25", "05:00:00:00", ""), QString());
        ClipInfo sonyRecord =
            recordOf({sony + "C0001.MP4",
                      writeFile(sony + "C0001M01.XML", m01Xml("25", "25p", "00000010", "10"))});
        QCOMPARE(sonyRecord.family, qm::camera::Family::SonyXavcS);
        m = qm::media::readMetadata(sonyRecord, options);
        QCOMPARE(m.start->toString(), QStringLiteral("10:00:00:00"));
        QVERIFY(QFile::remove(sony + "C0001M01.XML"));
        // The record is built anew after the sidecar is removed, because the old one still lists
        // it as a member.
        sonyRecord = recordOf({sony + "C0001.MP4"});
        m = qm::media::readMetadata(sonyRecord, options);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.start->toString(), QStringLiteral("05:00:00:00"));

        // A Canon XF clip split in two segments: the first one's start, both lengths.
        const QString xf = root + QStringLiteral("/CARD4/CONTENTS/CLIPS001/AA0001/");
        QDir().mkpath(xf);
        QCOMPARE(makeMovie(xf + "AA000101.MXF", "25", "07:00:00:00", ""), QString());
        QCOMPARE(makeMovie(xf + "AA000102.MXF", "25", "07:00:00:10", ""), QString());
        // The segments are passed in the wrong order on purpose: the grouping has to sort them, or
        // the start would be 07:00:00:10. Each segment has 10 frames, together 20.
        const ClipInfo xfRecord = recordOf({xf + "AA000102.MXF", xf + "AA000101.MXF"});
        QCOMPARE(xfRecord.family, qm::camera::Family::CanonXf);
        m = qm::media::readMetadata(xfRecord, options);
        QCOMPARE(m.error, QString());
        QCOMPARE(m.start->toString(), QStringLiteral("07:00:00:00"));
        QCOMPARE(m.duration, std::optional<qint64>(20));

        // A DPX sequence as ffmpeg writes it: no television header, so the first frame number
        // is the start, at the default rate.
        const QString shot = root + QStringLiteral("/SHOT_010/");
        QDir().mkpath(shot);
        // Writes three files numbered from 86400, the names listed in frames below.
        QCOMPARE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x8:rate=24", "-frames:v", "3",
                         "-start_number", "86400", shot + "SHOT_010_%07d.dpx"}),
                 QString());
        const QStringList frames{shot + "SHOT_010_0086400.dpx", shot + "SHOT_010_0086401.dpx",
                                 shot + "SHOT_010_0086402.dpx"};
        ClipInfo sequence = recordOf(frames);
        QCOMPARE(sequence.family, qm::camera::Family::FrameSequence);
        m = qm::media::readMetadata(sequence, options);
        QCOMPARE(m.error, QString());
        // 86400 frames / 24 per second / 3600 is one hour.
        QCOMPARE(m.start->toString(), QStringLiteral("01:00:00:00"));
        QCOMPARE(m.duration, std::optional<qint64>(3));
        QCOMPARE(m.rate, QStringLiteral("24"));
        QVERIFY(m.rateAssumed);
        // The first frame speaks for the whole sequence; the duration is the number of files.
        QCOMPARE(m.readFrom, frames.first());
        // With a header that has a timecode, the header's timecode and reel.
        for (int i = 0; i < 3; ++i)
            writeFile(frames.at(i), dpxFile(false, 0x10000000 + quint32(i), "B002R3CD", 24.0f));
        // The timecode field now says hour 10 while the file names still say hour 1, so the header
        // must win over the frame number. Only the frames changed on disk; the record is built
        // from the same paths.
        m = qm::media::readMetadata(recordOf(frames), options);
        QCOMPARE(m.start->toString(), QStringLiteral("10:00:00:00"));
        QCOMPARE(m.reel, QStringLiteral("B002R3CD"));
        QCOMPARE(m.duration, std::optional<qint64>(3));

        // RED: no reader; the clip name is the reel and the timecode is unknown.
        const QString rdc = root + QStringLiteral("/CARD3/A002_0908FT.RDM/A002_C001_0908R4.RDC/");
        // The files hold one letter each and are not opened. Having no reader for a family is no
        // error: the record comes back with a reel but without a start.
        m = qm::media::readMetadata(recordOf({writeFile(rdc + "A002_C001_0908R4_001.R3D", "r"),
                                              writeFile(rdc + "A002_C001_0908R4_002.R3D", "r")}),
                                    options);
        QCOMPARE(m.error, QString());
        QVERIFY(!m.start);
        QCOMPARE(m.reel, QStringLiteral("A002_C001_0908R4"));

        // A mono take: its first track.
        const QString sound = root + QStringLiteral("/SOUND/");
        QDir().mkpath(sound);
        QVERIFY(writeBwf(sound + "S01T01_1.wav", 48000, 4800, quint64(3600) * 48000,
                         ixmlText("SR012", "25/1", "NDF")));
        // The second track starts at midnight and has no iXML, so reading it in place of the first
        // would change both reel and start.
        QVERIFY(writeBwf(sound + "S01T01_2.wav", 48000, 4800, 0, QByteArray()));
        const ClipInfo take = recordOf({sound + "S01T01_1.wav", sound + "S01T01_2.wav"});
        QCOMPARE(take.family, qm::camera::Family::MonoSound);
        m = qm::media::readMetadata(take, options);
        QCOMPARE(m.reel, QStringLiteral("SR012"));
        QCOMPARE(m.start->toString(), QStringLiteral("01:00:00:00"));
    }

    // A record that cannot be read gives its error and the others go on; the caller can stop
    // between records.
    void manyRecords() {
        const QString root = tmp.filePath(QStringLiteral("many"));
        const QString good1 = writeFile(root + "/a/CONTENTS/CLIP/0001AB.XML",
                                        p2Xml("0001AB", "", "25p", "10:00:00:00", "250", "1/25"));
        writeFile(root + "/a/CONTENTS/VIDEO/0001AB.MXF", "v");
        const QString bad = writeFile(root + "/b/CONTENTS/CLIP/0002AB.XML", "<P2Main><Clip");
        writeFile(root + "/b/CONTENTS/VIDEO/0002AB.MXF", "v");
        const QString good2 = writeFile(root + "/c/CONTENTS/CLIP/0003AB.XML",
                                        p2Xml("0003AB", "", "25p", "11:00:00:00", "250", "1/25"));
        writeFile(root + "/c/CONTENTS/VIDEO/0003AB.MXF", "v");
        // The broken record stands in the middle, so the test shows that reading goes on after a
        // fault.
        const QList<ClipInfo> records{recordOf({good1, root + "/a/CONTENTS/VIDEO/0001AB.MXF"}),
                                      recordOf({bad, root + "/b/CONTENTS/VIDEO/0002AB.MXF"}),
                                      recordOf({good2, root + "/c/CONTENTS/VIDEO/0003AB.MXF"})};

        const std::vector<MediaMetadata> all = qm::media::readMetadata(records, Options());
        // There is one result for each record, in the same order, also for the one that failed.
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].start->toString(), QStringLiteral("10:00:00:00"));
        QVERIFY(!all[1].ok());
        QCOMPARE(all[1].readFrom, bad);
        QCOMPARE(all[2].start->toString(), QStringLiteral("11:00:00:00"));

        QList<int> seen;
        // The callback gets the number of records done and returns whether to go on. It returns
        // true after 1 and false after 2, so the third record is not read and the two finished
        // results are kept.
        const std::vector<MediaMetadata> first =
            qm::media::readMetadata(records, Options(), [&seen](int done) {
                seen << done;
                return done < 2;
            });
        QCOMPARE(first.size(), size_t(2));
        QCOMPARE(seen, (QList<int>{1, 2}));
    }
};

// Creates an application object without a GUI, so the tests also run on a machine with no display.
QTEST_GUILESS_MAIN(TestMediaMetadata)
#include "tst_mediametadata.moc"
