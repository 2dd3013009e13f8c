/*
 * Feeds small lists written inline to the EDL and ALE readers, turns the resulting events into one
 * line of text each and compares those lines with the expected ones. The matching tests go a step
 * further and pass such events with hand-written clip records to matchEvents(), naming the records
 * by their position in the list. One test checks the matcher against a plain double loop over
 * thousands of generated events and records. The last checks frameRange(), which turns an event's
 * in and out into frame numbers counted from the clip's start. The tests share the text helpers
 * but no state, so they can run in any order.
 */
#include "import/listevents.h"
#include "matching/reeltimecode.h"

#include <QRandomGenerator>
#include <QtTest>

// The events of EDLs and ALEs with their reels and source timecodes, and the records that serve
// them by reel and timecode.

namespace {

// An event as one line: number, reel, track, in and out as the list's clock shows them, and the
// comments; or the reason it cannot be read.
QString describe(const qm::ListEvent& e) {
    // The ALE rows below yield events without a track, which leaves two spaces after the reel, as
    // in "1 T1  00:00:59;28". The expected strings have to keep both.
    QString text = e.number + QLatin1Char(' ') + e.reel + QLatin1Char(' ') + e.track;
    // Number, reel and track are shown even for an event that cannot be read; its timecodes are
    // not, so nothing here depends on what they hold.
    if (!e.readable())
        return text + QStringLiteral(" ! ") + e.error;
    // The separator before the frames tells the two clocks apart: ";" for drop-frame and ":" for
    // non-drop. A wrong clock therefore fails the comparison even where the digits agree.
    text += QLatin1Char(' ') + e.sourceIn.toString() + QLatin1Char(' ') + e.sourceOut.toString();
    // Names are added only where there are some, so an expected line without "clip=" also checks
    // that no comment was given to the wrong event.
    if (!e.clipName.isEmpty())
        text += QStringLiteral(" clip=") + e.clipName;
    if (!e.sourceFile.isEmpty())
        text += QStringLiteral(" file=") + e.sourceFile;
    return text;
}

// One line per event in the order read, so a comparison also catches a lost, extra or misplaced
// event.
QStringList describeAll(const QVector<qm::ListEvent>& events) {
    QStringList lines;
    for (const qm::ListEvent& e : events)
        lines << describe(e);
    return lines;
}

// A record as "reel,reel|rate|start|frames"; a start of "-" for media without timecode.
qm::ReelRecord record(const QString& text) {
    // All four parts have to be there, since at() must not be called past the end.
    // "SR012,S01T01|25|14:00:00:00|1500" gives the reels SR012 and S01T01, a start of 14 x 3600 x
    // 25 = 1260000 frames and a length of 1500.
    const QStringList parts = text.split(QLatin1Char('|'));
    qm::ReelRecord r;
    r.reels = parts.at(0).split(QLatin1Char(','));
    if (parts.at(2) != QLatin1String("-")) {
        // The rate is set before the label is read because the count depends on it: 10:00:00:00 is
        // frame 864000 at 24 frames a second, but 900000 at 25.
        Timecode start{TimecodeRate(parts.at(1))};
        start.frames = start.label_frames(parts.at(2));
        r.start = start;
    }
    // The length is counted in frames of the record's own rate, not of the list's.
    r.frames = parts.at(3).toLongLong();
    return r;
}

// The match of each event: the record numbers, "-" for none, "rate" for a rate mismatch.
QStringList describeMatches(const QVector<qm::EventMatch>& matches) {
    QStringList lines;
    for (const qm::EventMatch& m : matches) {
        QStringList numbers;
        for (int r : m.records)
            numbers << QString::number(r);
        // The mismatch is looked at first, so a row expecting record numbers also checks that the
        // flag is off. Several numbers on one line mean an ambiguous event: "0 2" says that
        // records 0 and 2 both serve it.
        lines << (m.rateMismatch      ? QStringLiteral("rate")
                  : numbers.isEmpty() ? QStringLiteral("-")
                                      : numbers.join(QLatin1Char(' ')));
    }
    return lines;
}

} // namespace

// The slots with a partner ending in _data run once per row of that table; the others run once.
class TestReelTimecode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void edlEvents_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("edl");
        QTest::addColumn<QStringList>("events");

        // The black event 002 on reel BL gives no line. The dissolve 003 gives two with the same
        // number: the outgoing side, with in equal to out, takes FROM CLIP NAME and SOURCE FILE,
        // and the incoming side takes TO CLIP NAME. The list also has CRLF line ends and extra
        // spaces before the names, none of which may reach the result.
        QTest::newRow("cuts, a dissolve and black")
            << "25"
            << "TITLE: REEL 1\r\nFCM: NON-DROP FRAME\r\n\r\n"
               "001  A004R1JL V     C        10:00:01:00 10:00:02:12 01:00:00:00 01:00:01:12\r\n"
               "* FROM CLIP NAME:  A004C010_20100610_R1JL.mov\r\n"
               "002  BL       V     C        00:00:00:00 00:00:01:00 01:00:01:12 01:00:02:12\r\n"
               "003  A004R1JL V     C        10:02:00:00 10:02:00:00 01:00:02:12 01:00:02:12\r\n"
               "003  A005R1JL AA/V  D    024 11:00:00:10 11:00:03:00 01:00:02:12 01:00:05:02\r\n"
               "* FROM CLIP NAME:  A004C011_20100610_R1JL.mov\r\n"
               "* TO CLIP NAME:  A005C001_20100611_R1JL.mov\r\n"
               "* SOURCE FILE: /Volumes/A004R1JL/A004C011_20100610_R1JL.mov\r\n"
               "004  SR012    A2    C        14:02:11:09 14:02:13:02 01:00:05:02 01:00:06:20\r\n"
            << QStringList{
                   "001 A004R1JL V 10:00:01:00 10:00:02:12 clip=A004C010_20100610_R1JL.mov",
                   "003 A004R1JL V 10:02:00:00 10:02:00:00 clip=A004C011_20100610_R1JL.mov "
                   "file=/Volumes/A004R1JL/A004C011_20100610_R1JL.mov",
                   "003 A005R1JL AA/V 11:00:00:10 11:00:03:00 clip=A005C001_20100611_R1JL.mov",
                   "004 SR012 A2 14:02:11:09 14:02:13:02"};

        // Drop-frame labels: 00:01:00;02 is frame 1800, which non-drop calls 00:01:00:00.
        QTest::newRow("FCM switching mid-list at 29.97")
            << "29.97"
            << "FCM: NON-DROP FRAME\n"
               "001  CAM1 V C 00:01:00:00 00:01:00:10 01:00:00:00 01:00:00:10\n"
               "FCM: DROP FRAME\n"
               "002  CAM1 V C 00:01:00;02 00:01:00;12 01:00:00;10 01:00:00;20\n"
               "003  CAM1 V C 00:02:00:00 00:02:00:02 01:00:00;20 01:00:00;22\n"
               "FCM: NON-DROP FRAME\n"
               "004  CAM1 V C 00:01:00:00 00:01:00:10 01:00:00:22 01:00:01:02\n"
               "005  CAM1 V C 00:01:00;00 00:01:00;10 01:00:01:02 01:00:01:12\n"
            << QStringList{"001 CAM1 V 00:01:00:00 00:01:00:10",
                           "002 CAM1 V 00:01:00;02 00:01:00;12",
                           "003 CAM1 V ! Timecode \"00:02:00;00\" does not exist: drop-frame "
                           "skips frames 00 to 01 of minute 2.",
                           "004 CAM1 V 00:01:00:00 00:01:00:10",
                           "005 CAM1 V ! Timecode \"00:01:00;00\" does not exist: drop-frame "
                           "skips frames 00 to 01 of minute 1."};

        // A rate of 23.976 labels 24 frames in a second, so 01:00:00:23 to 01:00:01:00 is an event
        // of one frame. Event 002 stays in the result with its reason and is not dropped.
        QTest::newRow("23.976: frame 23 is the last")
            << "23.976"
            << "001  A001 V C 01:00:00:23 01:00:01:00 01:00:00:00 01:00:00:01\n"
               "002  A001 V C 01:00:00:24 01:00:01:00 01:00:00:01 01:00:00:02\n"
            << QStringList{"001 A001 V 01:00:00:23 01:00:01:00",
                           "002 A001 V ! Timecode \"01:00:00:24\" has frame 24, but a second at "
                           "23.976 has frames 00 to 23."};

        // The faults in turn are a frame number too high, an out before the in, a letter among the
        // digits and a drop-frame separator at a rate without drop-frame. The fifth event is sound
        // and must still be read after the four bad ones.
        QTest::newRow("bad timecodes: each event on its own")
            << "25"
            << "001  A001 V C 01:00:00:25 01:00:01:00 01:00:00:00 01:00:01:00\n"
               "002  A001 V C 01:00:02:00 01:00:01:00 01:00:01:00 01:00:02:00\n"
               "003  A001 V C 01:00:0x:00 01:00:04:00 01:00:02:00 01:00:03:00\n"
               "004  A001 V C 01:00:00;00 01:00:01;00 01:00:03:00 01:00:04:00\n"
               "005  A001 V C 01:00:05:00 01:00:06:00 01:00:04:00 01:00:05:00\n"
            << QStringList{"001 A001 V ! Timecode \"01:00:00:25\" has frame 25, but a second at "
                           "25 has frames 00 to 24.",
                           "002 A001 V ! Its source out 01:00:01:00 comes before its source in "
                           "01:00:02:00.",
                           "003 A001 V ! Timecode \"01:00:0x:00\" is not of the form hh:mm:ss:ff.",
                           "004 A001 V ! Timecode \"01:00:00;00\" is drop-frame, which a rate of "
                           "25 does not have.",
                           "005 A001 V 01:00:05:00 01:00:06:00"};
    }
    // The reader returns nothing when the list as a whole cannot be used. That is checked first,
    // with its reason printed, because *read may not be touched otherwise.
    void edlEvents() {
        QFETCH(QString, rate);
        QFETCH(QString, edl);
        QFETCH(QStringList, events);
        QString error;
        const auto read = qm::readEdlEvents(edl.toUtf8(), TimecodeRate(rate), &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(describeAll(*read), events);
    }

    // Here the whole list fails, unlike a bad timecode, which costs a single event. The second
    // list has a good event line, so its failure can come only from the rate "fast". The same
    // error string is used twice, and the second call has to replace the first message.
    void edlWithoutEvents() {
        QString error;
        QVERIFY(!qm::readEdlEvents("TITLE: NOTHING\nFCM: DROP FRAME\n", "29.97", &error));
        QCOMPARE(error, QStringLiteral("it has no CMX 3600 event lines"));
        QVERIFY(!qm::readEdlEvents("001  A V C 01:00:00:00 01:00:00:01 01:00:00:00 01:00:00:01\n",
                                   "fast", &error));
        QVERIFY2(error.contains("fast"), qPrintable(error));
    }

    // The reel comes from Tape, or from Soundroll where Tape is empty. Five data rows give four
    // events: the row without a Start is left out, while a row with a Start but no End stays as
    // unreadable.
    void aleEvents_data() {
        QTest::addColumn<QString>("ale");
        QTest::addColumn<QStringList>("events");
        // End is the frame after the last; "23.98" counts 24 frames a second.
        QTest::newRow("camera and sound rows at 23.98")
            << "Heading\nFIELD_DELIM\tTABS\nFPS\t23.98\n\nColumn\n"
               "Name\tTape\tSoundroll\tStart\tEnd\tSource File\n\nData\n"
               "A004C010\tA004R1JL\t\t10:00:00:00\t10:00:10:23\tA004C010_20100610_R1JL.mov\n"
               "S01T01\t\tSR012\t14:00:00:00\t14:01:00:00\tS01T01.wav\n"
               "S01T02\t\tSR012\t14:00:00:00\n"
               "S01T03\t\tSR012\t14:00:00:00\t14:00:00:24\n"
               "no start\tA004R1JL\n"
            << QStringList{"1 A004R1JL  10:00:00:00 10:00:10:23 clip=A004C010 "
                           "file=A004C010_20100610_R1JL.mov",
                           "2 SR012  14:00:00:00 14:01:00:00 clip=S01T01 file=S01T01.wav",
                           "3 SR012  ! The row has no End.",
                           "4 SR012  ! Timecode \"14:00:00:24\" has frame 24, but a second at "
                           "23.976 has frames 00 to 23."};
        // The in, 00:00:59;28, is frame 1798, and four more make 1802. Drop-frame skips ;00 and
        // ;01 at minute 1, so frame 1800 is 00:01:00;02 and 1802 is 00:01:00;04.
        QTest::newRow("Duration where there is no End, drop-frame by its ;")
            << "Heading\nFPS\t29.97\n\nColumn\nName\tTape\tStart\tDuration\n\nData\n"
               "C1\tT1\t00:00:59;28\t00:00:00;04\n"
            << QStringList{"1 T1  00:00:59;28 00:01:00;04 clip=C1"};
    }
    void aleEvents() {
        QFETCH(QString, ale);
        QFETCH(QStringList, events);
        QString error;
        // Both rows are read with the same rate passed in, yet they count 24 and 30 frames a
        // second: the FPS line in the heading decides.
        const auto read = qm::readAleEvents(ale.toUtf8(), qm::defaultListRate, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(describeAll(*read), events);
    }

    // The first table is well formed but has nothing to take timecodes from; the second fails
    // earlier, at its first line. Both refuse the list as a whole.
    void aleWithoutTimecodes() {
        QString error;
        QVERIFY(!qm::readAleEvents("Heading\n\nColumn\nName\tTape\n\nData\nA\tB\n", "25", &error));
        QCOMPARE(error, QStringLiteral("it has no Start column"));
        QVERIFY(!qm::readAleEvents("Name\tTape\n", "25", &error));
        QCOMPARE(error, QStringLiteral("it does not begin with \"Heading\""));
    }

    // Records as "reels|rate|start|frames"; events as EDL lines at the list's rate; for each
    // event the records that serve it.
    void match_data() {
        QTest::addColumn<QString>("listRate");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("edl");
        QTest::addColumn<QStringList>("matches");

        // Each record answers to two reels, the card and the clip's own name. The ends follow from
        // the lengths: 240 frames from 10:00:00:00 reach 10:00:10:00, 480 from 10:05:00:00 reach
        // 10:05:20:00, and 100 from 10:09:00:00 reach 10:09:04:04. Records 1 and 3 cover the same
        // time on different cards.
        const QStringList arriCard{"A004R1JL,A004C010_20100610_R1JL|23.976|10:00:00:00|240",
                                   "A004R1JL,A004C011_20100610_R1JL|23.976|10:05:00:00|480",
                                   "A004R1JL,A004C012_20100610_R1JL|23.976|10:09:00:00|100",
                                   "A005R1JL,A005C001_20100611_R1JL|23.976|10:05:00:00|480"};
        // Events 001 and 003 have the same times, so the reel alone decides between records 1 and
        // 3. Event 002 writes its reel in lower case. Event 004 begins at 10:09:04:04, the frame
        // just after record 2 ends, and finds nothing.
        QTest::newRow("ARRI: the card's clip by its timecode")
            << "23.976" << arriCard
            << "001  A004R1JL V C 10:05:10:00 10:05:12:00 01:00:00:00 01:00:02:00\n"
               "002  a004r1jl V C 10:00:00:00 10:00:10:00 01:00:02:00 01:00:12:00\n"
               "003  A005R1JL V C 10:05:10:00 10:05:12:00 01:00:12:00 01:00:14:00\n"
               "004  A004R1JL V C 10:09:04:04 10:09:04:05 01:00:14:00 01:00:14:01\n"
            << QStringList{"1", "0", "3", "-"};

        // The last frame of a clip is start + duration - 1: an event may end at start + duration.
        QTest::newRow("clip boundaries, an event over two clips, one in none")
            << "23.976" << arriCard
            << "001  A004R1JL V C 10:00:00:00 10:00:10:00 01:00:00:00 01:00:10:00\n"
               "002  A004R1JL V C 10:00:09:23 10:00:10:01 01:00:10:00 01:00:10:02\n"
               "003  A004R1JL V C 10:00:10:00 10:05:00:01 01:00:10:02 01:05:00:03\n"
               "004  A004R1JL V C 09:59:59:23 10:00:00:01 01:05:00:03 01:05:00:05\n"
               "005  A004R1JL V C 12:00:00:00 12:00:01:00 01:05:00:05 01:05:01:05\n"
               "006  A009R1JL V C 10:00:00:00 10:00:01:00 01:05:01:05 01:05:02:05\n"
            << QStringList{"0", "-", "-", "-", "-", "-"};

        // Records 0 and 2 agree in take name, start and length, so only the roll separates events
        // 002 and 003. On roll SR012, 1500 frames end at 14:01:00:00, before the take that serves
        // event 001 begins at 14:01:10:00.
        QTest::newRow("sound by roll and timecode")
            << "25"
            << QStringList{"SR012,S01T01|25|14:00:00:00|1500", "SR012,S01T02|25|14:01:10:00|750",
                           "SR013,S01T01|25|14:00:00:00|1500"}
            << "001  SR012 A C 14:01:15:00 14:01:20:00 01:00:00:00 01:00:05:00\n"
               "002  SR012 A2 C 14:00:30:00 14:00:40:00 01:00:05:00 01:00:15:00\n"
               "003  SR013 A C 14:00:30:00 14:00:40:00 01:00:15:00 01:00:25:00\n"
            << QStringList{"1", "0", "2"};

        // Both records answer to C0001, and 3000 frames at 25 last two minutes. An event at
        // 14:00:10:00 therefore lies within the second record alone.
        QTest::newRow("two cards' C0001 told apart by timecode")
            << "25"
            << QStringList{"CARD_A,C0001|25|09:00:00:00|3000", "CARD_B,C0001|25|14:00:00:00|3000"}
            << "001  C0001 V C 14:00:10:00 14:00:12:00 01:00:00:00 01:00:02:00\n"
               "002  C0001 V C 09:00:10:00 09:00:12:00 01:00:02:00 01:00:04:00\n"
            << QStringList{"1", "0"};

        // Record 2 runs from 08:00:00:00 for 200000 frames, 8000 seconds, until 10:13:20:00 and so
        // covers both events. Event 002 begins at 09:00:00:10, before record 1 starts at
        // 09:00:01:00, which leaves records 0 and 2. The matcher lists them all and picks none.
        QTest::newRow("one reel, timecode repeated: ambiguous")
            << "25"
            << QStringList{"C0001|25|09:00:00:00|3000", "C0001|25|09:00:01:00|3000",
                           "C0001|25|08:00:00:00|200000"}
            << "001  C0001 V C 09:00:10:00 09:00:12:00 01:00:00:00 01:00:02:00\n"
               "002  C0001 V C 09:00:00:10 09:00:00:20 01:00:02:00 01:00:02:10\n"
            << QStringList{"0 1 2", "0 2"};

        // Drop-frame counts are real frames, whichever way the other side labels them.
        QTest::newRow("drop-frame list, drop-frame and non-drop media")
            << "29.97" << QStringList{"CAM1|29.97d|00:59:58;00|300", "CAM2|29.97|00:59:56:00|300"}
            << "FCM: DROP FRAME\n"
               "001  CAM1 V C 01:00:00;02 01:00:05;00 01:00:00;00 01:00:05;00\n"
               "002  CAM1 V C 01:00:08;00 01:00:08;02 01:00:05;00 01:00:05;02\n"
               "003  CAM2 V C 01:00:00;00 01:00:05;00 01:00:05;02 01:00:10;02\n"
               // Frame 107892: 01:00:00;00 in drop-frame, 00:59:56:12 in non-drop.
               "FCM: NON-DROP FRAME\n"
               "004  CAM1 V C 00:59:56:12 01:00:04:00 01:00:10;02 01:00:18;20\n"
            << QStringList{"0", "-", "1", "0"};

        // At 25 the first event runs from frame 900112 to 900249, which is 1800224 to 1800498 at
        // 50 and fits record 1, ending at 1800500. The second ends at 1800502, outside it. A
        // mismatch is reported only where no record serves: record 2 has the same reel at 24 but
        // leaves event 001 unflagged.
        QTest::newRow("23.976 list, 24 media; 50 media in a 25 list; 24 against 25")
            << "25"
            << QStringList{"A|24|10:00:00:00|240", "B|50|10:00:00:00|500", "B|24|10:00:00:00|240",
                           "C|24|10:00:00:00|240"}
            << "001  B V C 10:00:04:12 10:00:09:24 01:00:00:00 01:00:05:12\n"
               "002  B V C 10:00:09:24 10:00:10:01 01:00:05:12 01:00:05:14\n"
               "003  C V C 10:00:01:00 10:00:02:00 01:00:05:14 01:00:06:14\n"
            << QStringList{"1", "rate", "rate"};

        // Both rates label 24 frames a second, so their counts compare directly: 864216 to 864240
        // ends exactly where the clip does.
        QTest::newRow("23.976 list against 24 media")
            << "23.976" << QStringList{"A|24|10:00:00:00|240"}
            << "001  A V C 10:00:09:00 10:00:10:00 01:00:00:00 01:00:01:00\n"
            << QStringList{"0"};

        // CMX cuts reels to 8 characters; longer reels come in the comments.
        QTest::newRow("cut reels, and reels from the comments")
            << "25"
            << QStringList{"A002R2EC,A002C006_141024_R2EC|25|14:02:00:00|500",
                           "A002R2EC,A002C007_141024_R2EC|25|14:03:00:00|500",
                           "S01T01,SR012|25|14:00:00:00|1500", "X|25|-|100"}
            << "003  A002C006 V C 14:02:11:09 14:02:13:02 01:00:10:00 01:00:11:17\n"
               "004  AX A C 14:00:11:09 14:00:13:02 01:00:11:17 01:00:13:10\n"
               "* FROM CLIP NAME:  S01T01.WAV\n"
               "005  AX V C 14:03:01:00 14:03:02:00 01:00:13:10 01:00:14:10\n"
               "* SOURCE FILE: C:\\Media\\A002C007_141024_R2EC.mov\n"
               "006  X V C 00:00:00:00 00:00:01:00 01:00:14:10 01:00:15:10\n"
               "007  A002C006 V C 14:02:11:09 14:02:11:09 01:00:15:10 01:00:15:10\n"
               "007  S01T01 V D 010 14:02:11:09 14:02:13:02 01:00:15:10 01:00:17:03\n"
               "008  A002C006 V C 01:00:00:25 14:02:13:02 01:00:17:03 01:00:18:03\n"
            << QStringList{"0", "2", "1", "-", "0", "-", "-"};
    }
    void match() {
        QFETCH(QString, listRate);
        QFETCH(QStringList, records);
        QFETCH(QString, edl);
        QFETCH(QStringList, matches);
        QString error;
        const auto events = qm::readEdlEvents(edl.toUtf8(), TimecodeRate(listRate), &error);
        QVERIFY2(events, qPrintable(error));
        QVector<qm::ReelRecord> media;
        for (const QString& r : records)
            media << record(r);
        QCOMPARE(describeMatches(qm::matchEvents(*events, media)), matches);
    }

    // Against the plain test of every record for every event: many clips per reel, of all
    // lengths, overlapping, some without timecode, at two rates that compare.
    void matchAgainstEveryRecord() {
        // The fixed seed gives the same data on each run, so a failure can be repeated. Adding or
        // moving a draw changes all the data after it, and with it the number of served events
        // checked at the end.
        QRandomGenerator rng(21);
        QVector<qm::ReelRecord> media;
        for (int r = 0; r < 3000; ++r) {
            qm::ReelRecord m;
            // With 40 reels for 3000 records, about 75 clips share a reel, while a clip name is
            // seldom used more than once or twice. Both crowded and sparse reels are searched this
            // way.
            m.reels << QStringLiteral("R%1").arg(rng.bounded(40))
                    << QStringLiteral("CLIP%1").arg(rng.bounded(2000));
            // About one record in twenty gets no start and must never be returned.
            if (rng.bounded(20) != 0)
                m.start =
                    Timecode::fromFrames(rng.bounded(2) ? "25" : "50", double(rng.bounded(400000)));
            // About one clip in ten may be far longer than the rest. Such a clip can still cover
            // an event long after many later clips have begun, so a search that looked only at the
            // nearest start would miss it. A length of zero can occur as well.
            m.frames = rng.bounded(rng.bounded(10) == 0 ? 100000 : 3000);
            media << m;
        }
        QVector<qm::ListEvent> events;
        for (int e = 0; e < 5000; ++e) {
            qm::ListEvent event;
            // The letter case differs from the records' on purpose of the comparison, and the
            // numbers run higher than theirs: r40 to r44 and Clip2000 to Clip2099 name no record
            // at all.
            event.reel = rng.bounded(2) ? QStringLiteral("r%1").arg(rng.bounded(45))
                                        : QStringLiteral("Clip%1").arg(rng.bounded(2100));
            // Events start within the first 200000 frames at 25, and a 50 clip's start, below
            // 400000, halves to the same span. An event may be empty, with out equal to in.
            const double in = rng.bounded(200000);
            event.sourceIn = Timecode::fromFrames("25", in);
            event.sourceOut = Timecode::fromFrames("25", in + rng.bounded(500));
            events << event;
        }
        const QVector<qm::EventMatch> got = qm::matchEvents(events, media);
        int served = 0;
        for (int e = 0; e < events.size(); ++e) {
            // The records are tried in ascending order, so the matcher has to return its numbers
            // in that order too.
            QVector<int> expected;
            for (int r = 0; r < media.size(); ++r) {
                const qm::ReelRecord& m = media.at(r);
                // Whole names are enough here: the longest generated reel, such as CLIP1999, has
                // eight characters, so the case of a cut reel does not arise.
                if (!m.start || !m.reels.contains(events.at(e).reel, Qt::CaseInsensitive))
                    continue;
                // Everything is brought to the list's 25 frames a second. The values stay doubles
                // because a 50 clip can begin between two frames: a start of 101 with 100 frames
                // covers 50.5 to 100.5, which holds an event from 51 to 100 but not one from 50.
                const double scale = m.start->framerate() == QLatin1String("50") ? 0.5 : 1.0;
                const double start = m.start->frames * scale;
                const double end = (m.start->frames + double(m.frames)) * scale;
                // Both ends are exclusive, so an event may end exactly where the clip does.
                if (start <= events.at(e).sourceIn.frames && end >= events.at(e).sourceOut.frames)
                    expected << r;
            }
            QCOMPARE(got.at(e).records, expected);
            // This counts events with at least one record, not the records found.
            served += expected.isEmpty() ? 0 : 1;
        }
        // Enough of both kinds for the comparison to mean something.
        QVERIFY2(served > 500 && served < 4500, qPrintable(QString::number(served)));
    }

    // An ALE's End is the frame after the last: a take ends where its End says, not a frame later.
    void aleEndIsExclusive() {
        // From 14:00:00:00 to 14:01:02:12 is 62 x 24 + 12 = 1500 frames, the whole clip. The
        // second row asks for one frame more and finds nothing. The third takes just the clip's
        // last frame, with the roll in lower case.
        QString error;
        const auto events = qm::readAleEvents(
            "Heading\nFPS\t23.976\n\nColumn\nName\tSoundroll\tStart\tEnd\n\nData\n"
            "S01T01\tSR012\t14:00:00:00\t14:01:02:12\n"
            "S01T01\tSR012\t14:00:00:00\t14:01:02:13\n"
            "S01T01\tsr012\t14:01:02:11\t14:01:02:12\n",
            qm::defaultListRate, &error);
        QVERIFY2(events, qPrintable(error));
        // 1500 frames at 23.976 are 62.5 seconds.
        const QVector<qm::EventMatch> got =
            qm::matchEvents(*events, {record("SR012,S01T01|23.976|14:00:00:00|1500")});
        // The parentheses keep the commas of the braced list from being read as further arguments
        // of the macro.
        QCOMPARE(describeMatches(got), (QStringList{"0", "-", "0"}));
    }

    // The record has the event's reel and covers more than a hundred hours from zero, so neither
    // reel nor time can be the reason for an empty match. What is left is the in, whose frame 30
    // does not exist at 25.
    void matchSkipsUnreadableEvents() {
        QString error;
        const auto events = qm::readEdlEvents(
            "001  A V C 01:00:00:30 01:00:01:00 01:00:00:00 01:00:00:01\n", "25", &error);
        QVERIFY(events);
        const QVector<qm::EventMatch> got =
            qm::matchEvents(*events, {record("A|25|00:00:00:00|9999999")});
        // An unreadable event keeps its entry, so that matches and events stay in step by
        // position.
        QCOMPARE(got.size(), 1);
        QVERIFY(got.at(0).records.isEmpty());
        QVERIFY(!got.at(0).rateMismatch);
    }

    // The frames of a sequence that an event takes, with handles, within the clip.
    void frameRange_data() {
        // The expected first and end count from the clip's own first frame, and end is the frame
        // after the last one taken.
        QTest::addColumn<QString>("listRate");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("handles");
        QTest::addColumn<QString>("clipRate");
        QTest::addColumn<QString>("clipStart");
        QTest::addColumn<int>("clipFrames");
        QTest::addColumn<qint64>("first"); // -1: none
        QTest::addColumn<qint64>("end");
        // The event lies 240 to 280 frames after the clip's start, since 11 x 24 + 16 = 280.
        // Handles of 24 widen that to 216 and 304.
        QTest::newRow("40 frames of 20,000 with 24 handles")
            << "24"
            << "01:00:10:00"
            << "01:00:11:16" << 24 << "24"
            << "01:00:00:00" << 20000 << qint64(216) << qint64(304);
        QTest::newRow("no handles") << "24"
                                    << "01:00:10:00"
                                    << "01:00:11:16" << 0 << "24"
                                    << "01:00:00:00" << 20000 << qint64(240) << qint64(280);
        // The in is frame 5, so 24 frames of handle would reach -19 and are cut at 0. The out is
        // frame 24 and gets its full handle, ending at 48.
        QTest::newRow("handles cut at the head")
            << "24"
            << "01:00:00:05"
            << "01:00:01:00" << 24 << "24"
            << "01:00:00:00" << 20000 << qint64(0) << qint64(48);
        // The same event in a clip of 30 frames: the tail would reach 48 and is cut at 30.
        QTest::newRow("handles cut at the tail") << "24"
                                                 << "01:00:00:05"
                                                 << "01:00:01:00" << 24 << "24"
                                                 << "01:00:00:00" << 30 << qint64(0) << qint64(30);
        // The labels of both rates count 24 frames a second, so the numbers carry over unscaled:
        // 240 - 2 and 280 + 2.
        QTest::newRow("23.976 list, 24 sequence")
            << "23.976"
            << "01:00:10:00"
            << "01:00:11:16" << 2 << "24"
            << "01:00:00:00" << 20000 << qint64(238) << qint64(282);
        // Frames 1 to 5 at 50 are 0.5 to 2.5 at 25. The start is rounded down and the end up, so
        // that frames touched only in part are taken too.
        QTest::newRow("50 list between two frames of a 25 sequence")
            << "50"
            << "10:00:00:01"
            << "10:00:00:05" << 0 << "25"
            << "10:00:00:00" << 100 << qint64(0) << qint64(3);
        // The event ends one frame before the clip, and a handle of 24 would reach into it.
        // Handles alone do not make a range: the event itself has to meet the clip.
        QTest::newRow("event before the clip")
            << "24"
            << "00:59:00:00"
            << "00:59:59:23" << 24 << "24"
            << "01:00:00:00" << 20000 << qint64(-1) << qint64(-1);
        // The mirror case: the in is frame 30, the first after a clip of 30 frames, and a handle
        // reaching back to frame 6 does not count.
        QTest::newRow("event after the clip") << "24"
                                              << "01:00:01:06"
                                              << "01:00:02:00" << 24 << "24"
                                              << "01:00:00:00" << 30 << qint64(-1) << qint64(-1);
        // The event's time lies well within the clip, but 25 against 24 gives no range instead of
        // a rounded one.
        QTest::newRow("rates that do not compare")
            << "25"
            << "01:00:10:00"
            << "01:00:11:00" << 24 << "24"
            << "01:00:00:00" << 20000 << qint64(-1) << qint64(-1);
    }
    void frameRange() {
        QFETCH(QString, listRate);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QFETCH(int, handles);
        QFETCH(QString, clipRate);
        QFETCH(QString, clipStart);
        QFETCH(int, clipFrames);
        QFETCH(qint64, first);
        QFETCH(qint64, end);
        // The event's two ends share the list's rate while the start has the clip's, so the labels
        // are read separately, each on its own clock.
        Timecode sourceIn{TimecodeRate(listRate)}, sourceOut{TimecodeRate(listRate)},
            start{TimecodeRate(clipRate)};
        sourceIn.frames = sourceIn.label_frames(in);
        sourceOut.frames = sourceOut.label_frames(out);
        start.frames = start.label_frames(clipStart);
        const std::optional<qm::FrameRange> got =
            qm::frameRange(sourceIn, sourceOut, handles, start, clipFrames);
        // A first of -1 in the table stands for no range. Once this comparison has passed, got
        // holds a value exactly when the row expects one, and the numbers below can be compared.
        QCOMPARE(bool(got), first >= 0);
        if (got) {
            QCOMPARE(got->first, first);
            QCOMPARE(got->end, end);
        }
    }
};

QTEST_APPLESS_MAIN(TestReelTimecode)
#include "tst_reeltimecode.moc"
