/*
 * Checks how EDL, ALE and summary lists are told apart, parsed into records and turned into the
 * names to look for. The helpers build small lists as bytes, and the data functions pair them with
 * the expected result. Bytes go through detectListFormat, then parseEdl or parseAle, to a
 * ClipList; kindInfos, listNames and listEntries read that list by a kind, an index that findKind
 * gets from a key. The namesToMatch rows cover the choice of kind itself, by key, by chooser or by
 * default. The tests share no mutable state, so any one can run alone.
 */
#include "core/lists/cliplistfile.h"
#include "import/cliplists.h"
#include "testsupport.h"

#include <QtTest>

// Qt Test keeps the cells of a data row as QVariant, so a type given to addColumn and QFETCH has
// to be declared as a meta-type. Without these three lines the columns of these types would not
// compile.
Q_DECLARE_METATYPE(qm::ListFormat)
Q_DECLARE_METATYPE(qm::ClipListFile)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// The four timecodes that end an event line.
const QString tc = QStringLiteral("01:00:00:00 01:00:01:00 00:59:53:11 00:59:54:11");

// An EDL's bytes: its lines in UTF-8, each ended by `eol`.
QByteArray edl(const QStringList& lines, const QString& eol = QStringLiteral("\n")) {
    // join puts `eol` between the lines only, so the last line gets its own here. With "\r" the
    // result has no line feed at all.
    return (lines.join(eol) + eol).toUtf8();
}

// An ALE's bytes: the heading, one line of columns and the rows, each of tab-separated fields.
QByteArray ale(const QStringList& columns, const QStringList& rows) {
    // The blank lines before "Column" and "Data" belong to the layout the tests imitate. An empty
    // string in `rows` becomes a blank line in the data, which one parseAle row relies on.
    QString text = QStringLiteral("Heading\nFIELD_DELIM\tTABS\nFPS\t23.976\n\nColumn\n") +
                   columns.join(QLatin1Char('\t')) + QStringLiteral("\n\nData\n");
    for (const QString& r : rows)
        text += r + QLatin1Char('\n');
    return text.toUtf8();
}

// The distinct records of a list, each as its values joined by "|".
QStringList flat(const qm::ClipList& list) {
    // A kind without a value in a record shows as an empty part, so the bars keep their places:
    // "|A002C002|A002" has no file, clip A002C002 and reel A002.
    QStringList out;
    for (int r = 0; r < list.recordCount(); ++r) {
        QStringList values;
        for (int k = 0; k < list.kinds.size(); ++k)
            values << list.value(r, k);
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// Any format but Edl goes to the ALE reader, Summary included, so callers pass Edl or Ale.
std::optional<qm::ClipList> parse(qm::ListFormat format, const QByteArray& bytes, QString* error) {
    return format == qm::ListFormat::Edl ? qm::parseEdl(bytes, error) : qm::parseAle(bytes, error);
}

// The row's list read as `format` gives the row's kinds and records.
void checkParsed(qm::ListFormat format) {
    // QFETCH looks the columns up in the running test's current row, so it works from this helper
    // as long as the data function names them bytes, keys and records.
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, records);
    QString error;
    const std::optional<qm::ClipList> list = parse(format, bytes, &error);
    // On failure this returns from the helper alone, before the optional is read below. The
    // calling slots do nothing after checkParsed, so nothing runs on with a failed list.
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(list->format, format);
    QCOMPARE(list->keys, keys);
    if (format == qm::ListFormat::Ale)
        QCOMPARE(list->kinds, keys); // the columns as the file spells them
    QCOMPARE(flat(*list), records);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data partner first, then the slot
// once per row. A new test with rows needs both names to match.
class TestClipLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detect_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qm::ListFormat>("expected");
        using F = qm::ListFormat;
        // The smallest input that is recognised by its content: one event line for an EDL, a
        // complete heading for an ALE. Rows below reuse both under misleading file names.
        const QByteArray events = edl({"TITLE: CUT", "", "001  A001 V C " + tc});
        const QByteArray log = ale({"Name"}, {"A001"});
        QTest::newRow("UTF-16 summary") << summaryBytes({"A001"}) << "s.txt" << F::Summary;
        // The content outranks the extension here: a UTF-16 summary stays a summary even when
        // named .edl.
        QTest::newRow("UTF-16 summary named .edl")
            << summaryBytes({"A001"}) << "s.edl" << F::Summary;
        QTest::newRow("plain text .txt") << QByteArray("hello\nworld\n") << "s.txt" << F::Summary;
        QTest::newRow("empty .txt") << QByteArray() << "s.txt" << F::Summary;
        // The middle line alone would make a .txt an EDL, as the row "EDL named .txt" shows. The
        // summary's own column heading before it has to win.
        QTest::newRow("plain-text summary with event-like lines")
            << edl({"\t_ TAPE NAME _\tSTART", "001  A001 V C " + tc, "######"}) << "s.txt"
            << F::Summary;
        QTest::newRow("EDL") << events << "cut.edl" << F::Edl;
        QTest::newRow("EDL named .txt") << events << "cut.txt" << F::Edl;
        QTest::newRow("EDL without extension, CR ends")
            << edl({"TITLE: CUT", "001  A001 V C " + tc}, "\r") << "cut" << F::Edl;
        QTest::newRow("ALE") << log << "log.ale" << F::Ale;
        QTest::newRow("ALE named .txt, byte order mark and blank lines first")
            << "\xef\xbb\xbf\r\n  \r\n" + log << "log.txt" << F::Ale;
        QTest::newRow("Heading not first is no ALE") << "x\n" + log << "log.txt" << F::Summary;
        // With no event line to go by, the extension decides, in any letter case. The file then
        // reaches the EDL reader, which refuses it with a reason, instead of being taken for a
        // summary.
        QTest::newRow(".edl without events goes to the EDL reader")
            << QByteArray("TITLE: CUT\n") << "cut.EDL" << F::Edl;
        QTest::newRow(".ale without heading goes to the ALE reader")
            << QByteArray("Name\nA001\n") << "C:\\logs\\day1.Ale" << F::Ale;
        // Three timecodes where an event needs four, so the line does not count and the .txt falls
        // back to a summary.
        QTest::newRow("event line with too few timecodes")
            << edl({"001  A001 V C 01:00:00:00 01:00:01:00 00:59:53:11"}) << "x.txt" << F::Summary;
        // One byte out of place in the last timecode: the line is no event.
        for (const char* last : {"00:59:53:1/", "0?:59:53:11", "00:5::53:11", "00:59:5\xff:11",
                                 "00:59:53?11", "00:59 53:11"})
            QTest::newRow(qPrintable(QStringLiteral("timecode %1").arg(QString::fromLatin1(last))))
                << QByteArray("001  A001 V C 01:00:00:00 01:00:01:00 00:59:53:11 ") + last + "\n"
                << "x.txt" << F::Summary;
        // Event lines with tabs, leading white space and a short or long reel; and the same
        // with one wrong byte.
        for (int length : {48, 200}) {
            const QByteArray tail = "\tV  C\t\t01:00:00:00 01:00:01:00 00:59:53:11 00:59:54:11";
            QByteArray line = " 001 R";
            line += QByteArray(std::max(1, length - line.size() - tail.size()), 'x') + tail;
            QTest::newRow(qPrintable(QStringLiteral("event line of %1 bytes").arg(line.size())))
                << line + "\n"
                << "x.txt" << F::Edl;
            // The fourth byte from the end is the 4 in 00:59:54:11, so the last timecode becomes
            // 00:59:5x:11. Length and spacing stay the same, which leaves this byte as the sole
            // cause of the different result.
            line[line.size() - 4] = 'x';
            QTest::newRow(qPrintable(QStringLiteral("bad event line of %1 bytes").arg(line.size())))
                << line + "\n"
                << "x.txt" << F::Summary;
        }
        QTest::newRow("frames after a comma")
            << QByteArray("001  A001 V C 01:00:00:00 01:00:01:00 00:59:53:11 00:59:53,11\n")
            << "x.txt" << F::Edl;
    }
    void detect() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(qm::ListFormat, expected);
        QCOMPARE(qm::detectListFormat(bytes, path), expected);
    }

    void parseEdl_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("records");
        // Events 001 and 003 give the same record, so three events leave two records. A clip name
        // that ends in a media extension counts as a file, with the extension dropped, which is
        // why there is no "clip" key. The M2 line adds nothing.
        QTest::newRow("reel and FROM CLIP NAME with a file name")
            << edl({"TITLE: CUT 12", "FCM: NON-DROP FRAME", "",
                    "001  A002C006 V     C        " + tc,
                    "* FROM CLIP NAME:  A002C006_141024_R2EC.mov",
                    "002  A002C007 AA/V  C        " + tc,
                    "* FROM CLIP NAME:  A002C007_141024_R2EC.MXF",
                    "M2   A002C007       050.0                01:00:00:00",
                    "003  A002C006 V     C        " + tc,
                    "* FROM CLIP NAME:  A002C006_141024_R2EC.mov"})
            << QStringList{"file", "reel"}
            << QStringList{"A002C006_141024_R2EC|A002C006", "A002C007_141024_R2EC|A002C007"};
        // The file is the part after the last backslash, for a drive path as for a server path.
        // The ending .mov is dropped, but .01 is no media extension: ZZ100_501.LAY3.01 stays whole
        // and, as a FROM CLIP NAME, counts as a clip and not as a file.
        QTest::newRow("reel, display name and FROM CLIP with a Windows path")
            << edl({"001  A001C003 V     C        " + tc, "* FROM CLIP NAME: Interview wide",
                    "* FROM CLIP: C:\\Media\\Day 1\\A001C003_220101_R1AB.mov",
                    "002  A001C004 V     C        " + tc, "* FROM CLIP NAME: ZZ100_501.LAY3.01",
                    "* FROM FILE: \\\\server\\share\\plates\\ZZ100_501.LAY3.01"})
            << QStringList{"file", "clip", "reel"}
            << QStringList{"A001C003_220101_R1AB|Interview wide|A001C003",
                           "ZZ100_501.LAY3.01|ZZ100_501.LAY3.01|A001C004"};
        // Letter case, tabs, extra spaces and a missing space after the colon do not matter, nor
        // does white space before the asterisk. The words do: FROM CLIP NAMES is no known key, so
        // A002C001 appears nowhere and the second event takes its clip from To Clip Name.
        QTest::newRow("comment keys in other letter case and spacing")
            << edl({"001  A001 V     C        " + tc, "*  from clip  name:A001C001",
                    "*\tSource\tFile :  /m/A001C001_X.mov", "002  A002 V     C        " + tc,
                    "* FROM CLIP NAMES: A002C001", "  * To Clip Name: A002C002"})
            << QStringList{"file", "clip", "reel"}
            << QStringList{"A001C001_X|A001C001|A001", "|A002C002|A002"};
        // AX is no reel, so the list has no "reel" key. In the first event the SOURCE FILE path
        // replaces the file taken from FROM CLIP NAME: B012_C004_0101AB, not B012_C004. The second
        // event has a plain title and so fills "clip" instead.
        QTest::newRow("AX with SOURCE FILE, a POSIX path")
            << edl({"001  AX       V     C        " + tc, "* FROM CLIP NAME: B012_C004.mov",
                    "* SOURCE FILE: /Volumes/RAID/B012/B012_C004_0101AB.mov",
                    "002  AX       V     C        " + tc, "* FROM CLIP NAME: Title card"})
            << QStringList{"file", "clip"} << QStringList{"B012_C004_0101AB|", "|Title card"};
        // Both lines numbered 002 come before the comments. FROM CLIP NAME then belongs to the
        // outgoing line on A001 and TO CLIP NAME to the incoming one on B002. The outgoing line
        // repeats event 001, so two records remain.
        QTest::newRow("dissolve, comments after both lines")
            << edl({"001  A001 V     C        " + tc, "* FROM CLIP NAME: A001C001",
                    "002  A001 V     C        " + tc, "002  B002 V     D    024 " + tc,
                    "* EFFECT NAME: CROSS DISSOLVE", "* FROM CLIP NAME: A001C001",
                    "* TO CLIP NAME: B002C003"})
            << QStringList{"clip", "reel"} << QStringList{"A001C001|A001", "B002C003|B002"};
        // The records of these two reels have hashes that share the bits a small table looks
        // at first: the reader must still tell them apart by their texts, and keep the order.
        QTest::newRow("two reels of nearly the same hash")
            << edl({"001  R2184118 V     C        " + tc, "002  R4369585 V     C        " + tc,
                    "003  R2184118 V     C        " + tc, "004  R4369585 V     C        " + tc,
                    "005  R1023146 V     C        " + tc})
            << QStringList{"reel"} << QStringList{"R2184118", "R4369585", "R1023146"};
        // Here a comment follows directly after its own line, so the second FROM CLIP NAME names
        // the clip on B002 and does not go back to A001, unlike in the dissolve above.
        QTest::newRow("wipe, comment after each line")
            << edl({"0007 A001 V     C        " + tc, "* FROM CLIP NAME: A001C001.mov",
                    "7    B002 V     W001 030 " + tc, "* FROM CLIP NAME: B002C003.mov"})
            << QStringList{"file", "reel"} << QStringList{"A001C001|A001", "B002C003|B002"};
        // Black is left out under its three spellings, even with a clip name, and AX or AUX
        // without a clip name gives no record. A dissolve from black still yields its incoming
        // side: event 007 leaves A004C001 on A004.
        QTest::newRow("black and AX events name nothing")
            << edl({"001  BL       V     C        " + tc, "* FROM CLIP NAME: BLACK",
                    "002  BLK      V     C        " + tc, "003  black    V     C        " + tc,
                    "004  AX       V     C        " + tc, "005  AUX      A     C        " + tc,
                    "006  A003     V     C        " + tc, "007  BL       V     C        " + tc,
                    "007  A004     V     D    030 " + tc, "* TO CLIP NAME: A004C001.mov"})
            << QStringList{"file", "reel"} << QStringList{"|A003", "A004C001|A004"};
        // The semicolons before the frames, the spaces after the last timecode and the space and
        // tab after the clip name must neither hide the event nor end up in the name.
        QTest::newRow("drop frame, CR line ends, trailing white space")
            << edl({"TITLE: DF", "FCM: DROP FRAME",
                    "001  A001 V     C        01:00:00;00 01:00:01;00 00:59:53;02 00:59:54;02  ",
                    "* FROM CLIP NAME: A001C001 \t"},
                   "\r")
            << QStringList{"clip", "reel"} << QStringList{"A001C001|A001"};
        QTest::newRow("CR LF line ends")
            << edl({"001  A001 V C " + tc, "* FROM CLIP NAME: A001C001"}, "\r\n")
            << QStringList{"clip", "reel"} << QStringList{"A001C001|A001"};
        // The literal is split after \xe9 because a hex escape takes in every hex digit that
        // follows, and the 1 of the reel would become part of it. These bytes are not valid UTF-8,
        // so the reader has to take them as Latin-1.
        QTest::newRow("Latin-1 bytes")
            << QByteArray("001  R\xe9"
                          "1 V C " +
                          tc.toLatin1() + "\n* FROM CLIP NAME: Sc\xe8ne 1\n")
            << QStringList{"clip", "reel"} << QStringList{QString::fromUtf8("Scène 1|Ré1")};
        QTest::newRow("UTF-8 bytes")
            << edl({"001  A001 V C " + tc, QString::fromUtf8("* FROM CLIP NAME: Scène 1")})
            << QStringList{"clip", "reel"} << QStringList{QString::fromUtf8("Scène 1|A001")};
    }
    void parseEdl() { checkParsed(qm::ListFormat::Edl); }

    void parseAle_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("records");
        // The keys come in order of preference, not in column order, and Tape is left out because
        // no row has a value in it. The .mov ending is dropped, while the R3D segment name keeps
        // its extension.
        QTest::newRow("Source File")
            << ale({"Name", "Tape", "Start", "End", "Source File"},
                   {"A118_C029_1102JR\t\t14:40:02:11\t14:42:22:23\tA118_C029_1102JR_001.R3D",
                    "A001C003\t\t14:40:02:11\t14:42:22:23\tA001C003_220101_R1AB.mov"})
            << QStringList{"Source File", "Name"}
            << QStringList{"A118_C029_1102JR_001.R3D|A118_C029_1102JR",
                           "A001C003_220101_R1AB|A001C003"};
        QTest::newRow("only Name and Tape, Tape preferred")
            << ale({"Name", "Tape"}, {"Interview\tA001C003", "Cutaway\tA001C004"})
            << QStringList{"Tape", "Name"} << QStringList{"A001C003|Interview", "A001C004|Cutaway"};
        // The row "N3" ends before the Tape and Source File columns and counts as having them
        // empty. The blank line gives no record at all, so four rows leave three.
        QTest::newRow("empty values, short rows, blank line in the data")
            << ale({"Name", "Tape", "Source File"}, {"A\t\t", "\tT2\tF2.mxf", "", "N3"})
            << QStringList{"Source File", "Tape", "Name"} << QStringList{"||A", "F2|T2|", "||N3"};
        // A column is recognised in any letter case, but its key keeps the file's spelling. Both
        // kinds of path are cut down to the file name without its extension.
        QTest::newRow("Filename with a path, column names in any case")
            << ale({"name", "FILENAME"}, {"A\tD:\\Day1\\A001C001.MOV", "B\t/mnt/b/B001C001.mxf"})
            << QStringList{"FILENAME", "name"} << QStringList{"A001C001|A", "B001C001|B"};
        // Rows are split 16 bytes at a time, and only as far as the last wanted column.
        QTest::newRow("long rows, tabs on and beside 16-byte bounds, fields after the wanted")
            << ale({"Comments", "Name", "Scene", "Tape", "Notes", "Source File"},
                   {"a comment that runs past sixteen bytes\tA001C001\t12\tA001\tnotes, more "
                    "than sixteen bytes\t/Volumes/A001/Clips/A001C001_220101_R1AB.mov\tmore\t"
                    "fields after the last wanted one\t\tx",
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\t  B002C007  \t3\tB002",
                    "123456789012345\t0123456789abcdef\t\tC003\t\tC003C001.mxf",
                    QString::fromUtf8("\tScène très longue numéro 1\t\t\t\tD:\\Day1\\D001.MOV")})
            << QStringList{"Source File", "Tape", "Name"}
            << QStringList{"A001C001_220101_R1AB|A001|A001C001", "|B002|B002C007",
                           "C003C001|C003|0123456789abcdef",
                           QString::fromUtf8("D001||Scène très longue numéro 1")};
        // Once "Data" has been reached, a line that reads "Column" is a row like any other and
        // must not start a new section.
        QTest::newRow("Latin-1, CR LF, a clip called Column")
            << QByteArray("Heading\r\nFIELD_DELIM\tTABS\r\n\r\nColumn\r\nName\r\n\r\nData\r\n"
                          "Sc\xe8ne\r\nColumn\r\n")
            << QStringList{"Name"} << QStringList{QString::fromUtf8("Scène"), "Column"};
    }
    void parseAle() { checkParsed(qm::ListFormat::Ale); }

    // The errors are compared word for word, so changing a message in a reader means changing it
    // here as well. `isEdl` picks the reader directly, without detection.
    void refused_data() {
        QTest::addColumn<bool>("isEdl");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("EDL: plain text")
            << true << QByteArray("hello\nworld\n") << "it has no CMX 3600 event lines";
        QTest::newRow("EDL: comments but no events")
            << true << edl({"TITLE: X", "* FROM CLIP NAME: A001"})
            << "it has no CMX 3600 event lines";
        QTest::newRow("EDL: UTF-16 summary")
            << true << summaryBytes({"A001"}) << "it has no CMX 3600 event lines";
        // There are event lines here, so the message has to differ from the one for a file without
        // any.
        QTest::newRow("EDL: only black and AX")
            << true << edl({"001  BL V C " + tc, "002  AX V C " + tc})
            << "no event names a clip: all are black or AX without a clip name";
        QTest::newRow("ALE: plain text")
            << false << QByteArray("Name\nA001\n") << "it does not begin with \"Heading\"";
        QTest::newRow("ALE: no Column") << false << QByteArray("Heading\nFPS\t25\n\nData\nA\n")
                                        << "it has no \"Column\" section";
        QTest::newRow("ALE: no Data")
            << false << QByteArray("Heading\n\nColumn\nName\n") << "it has no \"Data\" section";
        // This text has neither a Column nor a Data section. The delimiter is refused first, so
        // the message names the cause and not a missing section.
        QTest::newRow("ALE: other delimiter")
            << false << QByteArray("Heading\nFIELD_DELIM\tCOMMA\n")
            << "its fields are separated by COMMA; only TABS "
               "can be read";
        QTest::newRow("ALE: none of the columns")
            << false << ale({"Start", "End"}, {"1\t2"})
            << "it has none of the columns Source File, Filename, Tape, Name";
        // The message lists just the wanted columns that the file has, in order of preference.
        // Start holds a value in the first row, but it is not a column that can name a clip.
        QTest::newRow("ALE: columns without values")
            << false << ale({"Name", "Tape", "Start"}, {"\t\t1", "", "\t"})
            << "no row has a value in the columns Tape, Name";
    }
    void refused() {
        QFETCH(bool, isEdl);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QString got;
        QVERIFY(!parse(isEdl ? qm::ListFormat::Edl : qm::ListFormat::Ale, bytes, &got));
        QCOMPARE(got, error);
    }

    void names_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // Records below: f = file, c = clip, r = reel.
        QTest::newRow("file, then clip, then reel") << 0 << QStringList{"f1", "c2", "r3", "f4"};
        // Where a record lacks the kind asked for, the next in the row's title stands in. The
        // third record has no clip and gives r3, the fourth has just a file and gives f4. The last
        // falls back to r3 again, which is already listed.
        QTest::newRow("clip, then reel, then file")
            << 1 << QStringList{"c1", "c2", "r3", "f4", "c9"};
        // By reel the fifth and sixth records repeat r1 and r3, so they add nothing. The fourth
        // has no reel and gives its file, f4.
        QTest::newRow("reel, then file, then clip") << 2 << QStringList{"r1", "r2", "r3", "f4"};
        QTest::newRow("no such kind") << 3 << QStringList{};
    }
    void names() {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        qm::ClipList list;
        list.kinds = QStringList{"File name", "Clip name", "Reel name"};
        list.keys = QStringList{"file", "clip", "reel"};
        // Records: f1 c1 r1 | - c2 r2 | - - r3 | f4 - - | f1 c9 r1 | f4 - r3
        for (const char* v : {"f1", "c1", "r1", "c2", "r2", "r3", "f4", "c9"})
            list.addValue(QString::fromLatin1(v));
        // The cells run record by record, three to a record, and hold indexes into the values in
        // the order they were added, with -1 for none. The second record, -1 3 4, is no file, c2
        // and r2. Changing the order of the addValue calls would change what these numbers mean.
        list.cells = {0, 1, 2, -1, 3, 4, -1, -1, 5, 6, -1, -1, 0, 7, 2, 6, -1, 5};
        QCOMPARE(qm::listNames(list, kind), expected);
    }

    // What the window asks and what a command line names, from one EDL.
    void kindsOfOneList() {
        QString error;
        const auto list = qm::parseEdl(
            edl({"001  A001 V C " + tc, "* FROM CLIP NAME: Wide", "* SOURCE FILE: /m/A001C001.mov",
                 "002  A002 V C " + tc, "* FROM CLIP NAME: Close", "003  A001 V C " + tc,
                 "* FROM CLIP NAME: Wide", "* SOURCE FILE: /m/A001C001.mov",
                 "004  B001 V C " + tc}),
            &error);
        QVERIFY2(list, qPrintable(error));
        const QList<qm::KindInfo> infos = qm::kindInfos(*list);
        // The count of each kind includes the names that stand in for missing values. One file is
        // named in the list, but by file the records give A001C001, Close and B001, so 3 is
        // expected for it too.
        QCOMPARE(infos.size(), 3);
        const auto row = [](const qm::KindInfo& i) {
            return QStringList{i.label, i.key, QString::number(i.count), i.example};
        };
        // The outer parentheses keep the commas inside the braces from being read as further
        // arguments of the QCOMPARE macro.
        QCOMPARE(row(infos[0]), (QStringList{"File name", "file", "3", "A001C001"}));
        QCOMPARE(row(infos[1]), (QStringList{"Clip name", "clip", "3", "Wide"}));
        QCOMPARE(row(infos[2]), (QStringList{"Reel name", "reel", "3", "A001"}));
        QCOMPARE(qm::listNames(*list, 0), (QStringList{"A001C001", "Close", "B001"}));
        // A key is found in any letter case. An EDL list calls its tapes "reel", so "tape" finds
        // nothing and gives -1.
        QCOMPARE(qm::findKind(*list, "REEL"), 2);
        QCOMPARE(qm::findKind(*list, "tape"), -1);

        const auto log = qm::parseAle(ale({"Name", "Source File"}, {"a\tA.mov"}), &error);
        QVERIFY2(log, qPrintable(error));
        // Runs of spaces in a key count as one, and the indexes follow the order of preference:
        // Source File is 0 although Name is the first column.
        QCOMPARE(qm::findKind(*log, "source  file"), 0);
        QCOMPARE(qm::findKind(*log, "Name"), 1);
        QCOMPARE(qm::findKind(*log, "Tape"), -1);
    }

    // What tells clips of one name apart stays with them: cards restart their clip numbers.
    void entries_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("entries"); // name|reel|source path
        const QString sony = QStringLiteral("/Volumes/RAID/%1/PRIVATE/M4ROOT/CLIP/C0001.MP4");
        // The name alone would merge these two into one clip. The reel keeps them apart, so they
        // stay two entries.
        QTest::newRow("EDL: one name on two reels")
            << edl({"001  B002 V C " + tc, "* FROM CLIP NAME: C0001.MP4", "002  B003 V C " + tc,
                    "* FROM CLIP NAME: C0001.MP4"})
            << "file" << QStringList{"C0001|B002|", "C0001|B003|"};
        QTest::newRow("EDL: one name and reel, two source paths")
            << edl({"001  SONY V C " + tc, "* SOURCE FILE: " + sony.arg("B002"),
                    "002  SONY V C " + tc, "* SOURCE FILE: " + sony.arg("B003")})
            << "file"
            << QStringList{"C0001|SONY|" + sony.arg("B002"), "C0001|SONY|" + sony.arg("B003")};
        // An event without a path joins the entry of the same name and reel that has one, and the
        // path is kept. Three events thus become one entry, not one with a path and one without.
        QTest::newRow("EDL: the same clip in many events, with and without its path")
            << edl({"001  B002 V C " + tc, "* FROM CLIP NAME: C0001.MP4", "002  B002 V C " + tc,
                    "* FROM CLIP NAME: C0001.MP4", "* SOURCE FILE: " + sony.arg("B002"),
                    "003  B002 V C " + tc, "* SOURCE FILE: " + sony.arg("B002")})
            << "file" << QStringList{"C0001|B002|" + sony.arg("B002")};
        // The two events have different source files, so an entry that stands for the whole reel
        // carries no path.
        QTest::newRow("EDL: by reel, a card's clips are one entry")
            << edl({"001  A004R1JL V C " + tc, "* SOURCE FILE: /m/A004C010_100610_R1JL.mov",
                    "002  A004R1JL V C " + tc, "* SOURCE FILE: /m/A004C011_100610_R1JL.mov"})
            << "reel" << QStringList{"A004R1JL|A004R1JL|"};
        QTest::newRow("EDL: an auxiliary source has no reel")
            << edl({"001  AX V C " + tc, "* SOURCE FILE: " + sony.arg("B002")}) << "file"
            << QStringList{"C0001||" + sony.arg("B002")};
        QTest::newRow("ALE: one name on two tapes, the whole source path kept")
            << ale({"Name", "Tape", "Source File"},
                   {"C0001\tB002\t" + sony.arg("B002"), "C0001\tB003\t" + sony.arg("B003"),
                    "C0001\tB002\t" + sony.arg("B002")})
            << "Name"
            << QStringList{"C0001|B002|" + sony.arg("B002"), "C0001|B003|" + sony.arg("B003")};
        // The file's name with its extension serves as the source path, since there is no fuller
        // one. It is what separates the two C0001 rows, as neither has a reel.
        QTest::newRow("ALE: a Filename stands for the path; no Tape, no reel")
            << ale({"Name", "Filename"}, {"C0001\tB002_C0001.MP4", "C0001\tB003_C0001.MP4"})
            << "Name" << QStringList{"C0001||B002_C0001.MP4", "C0001||B003_C0001.MP4"};
    }
    void entries() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        QFETCH(QStringList, entries);
        QString error;
        // The empty path gives detection no extension to go by, so the bytes alone decide, and
        // whatever is not an ALE goes to the EDL reader.
        const auto list = qm::detectListFormat(bytes, QString()) == qm::ListFormat::Ale
                              ? qm::parseAle(bytes, &error)
                              : qm::parseEdl(bytes, &error);
        QVERIFY2(list, qPrintable(error));
        QStringList got;
        const int kind = qm::findKind(*list, key);
        for (const qm::ListEntry& e : qm::listEntries(*list, kind))
            got << e.name + '|' + e.reel + '|' + e.sourcePath;
        QCOMPARE(got, entries);
        // The question counts the clips the kind will look for, not its distinct names.
        QCOMPARE(qm::kindInfos(*list).at(kind).count, entries.size());
    }

    // The one choice of names that the window (asking) and the command line (by key) both make.
    void namesToMatch_data() {
        QTest::addColumn<qm::ClipListFile>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("answer");        // what the chooser answers; -2: there is no chooser
        QTest::addColumn<QStringList>("asked"); // the keys the chooser was shown
        QTest::addColumn<std::optional<QStringList>>("names");
        QString error;
        qm::ClipListFile three;
        three.format = qm::ListFormat::Edl;
        // Two records: the first has file A001C001, clip Wide and reel A001, the second just reel
        // B001. B001 therefore stands in for the second record under any kind, which the expected
        // names below show.
        three.list = *qm::parseEdl(edl({"001  A001 V C " + tc, "* FROM CLIP NAME: Wide",
                                        "* SOURCE FILE: /m/A001C001.mov", "002  B001 V C " + tc}),
                                   &error);
        const QStringList fileKeys{"file", "clip", "reel"};
        // The copy keeps the format and replaces the list. A single event with no comments leaves
        // "reel" as the one kind.
        qm::ClipListFile one = three;
        one.list = *qm::parseEdl(edl({"001  A001 V C " + tc}), &error);
        qm::ClipListFile summary;
        summary.names = QStringList{"A001", "A001"};
        using Names = std::optional<QStringList>;

        QTest::newRow("no key, no chooser: the first kind")
            << three << "" << -2 << QStringList() << Names(QStringList{"A001C001", "B001"});
        // Answer 1 is the index of "clip" among the keys shown: the first record gives Wide, and
        // the second falls back to its reel, B001.
        QTest::newRow("the chooser picks")
            << three << "" << 1 << fileKeys << Names(QStringList{"Wide", "B001"});
        // Giving up yields no value at all, which differs from an empty list of names.
        QTest::newRow("the chooser gives up") << three << "" << -1 << fileKeys << Names();
        QTest::newRow("a key, in any letter case")
            << three << "REEL" << -2 << QStringList() << Names(QStringList{"A001", "B001"});
        // The chooser would answer 0, the file names. The reels come out and `asked` stays empty,
        // which shows that a given key settles the choice without a question.
        QTest::newRow("a key is not asked about")
            << three << "reel" << 0 << QStringList() << Names(QStringList{"A001", "B001"});
        // A wrong key ends without names. It falls back neither to the chooser nor to the first
        // kind.
        QTest::newRow("a key that names no kind")
            << three << "tape" << 0 << QStringList() << Names();
        // The chooser would give up if it were called, so the name that comes out also shows that
        // it was not.
        QTest::newRow("one kind: nothing to ask")
            << one << "" << -1 << QStringList() << Names(QStringList{"A001"});
        // Names of a summary pass through untouched: the key is ignored and the repeated A001 is
        // kept, where a parsed list would give it once.
        QTest::newRow("a summary: its names, as they are")
            << summary << "tape" << -1 << QStringList() << Names(QStringList{"A001", "A001"});
    }
    void namesToMatch() {
        QFETCH(qm::ClipListFile, file);
        QFETCH(QString, key);
        QFETCH(int, answer);
        QFETCH(QStringList, asked);
        QFETCH(std::optional<QStringList>, names);
        QStringList shown;
        // With answer -2 this stays an empty function object, the way a caller says that there is
        // nobody to ask.
        qm::KindChooser choose;
        if (answer != -2)
            choose = [&](const QList<qm::KindInfo>& kinds) {
                // Recording the keys before answering lets the test check both that the question
                // was put and which kinds it offered, in order.
                for (const qm::KindInfo& kind : kinds)
                    shown << kind.key;
                return answer;
            };
        QCOMPARE(qm::namesToMatch(file, key, choose), names);
        QCOMPARE(shown, asked);
    }

    void readFile() {
        QTemporaryDir dir;
        QString error;
        const QByteArray bytes = edl({"001  A001 V C " + tc});
        const QString path = writeFile(dir.path() + "/cut.edl", bytes);
        // The file is made read-only, so reading fails if readListFile asks for write access as
        // well.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(qm::readListFile(path, &error), std::optional<QByteArray>(bytes));
        QVERIFY(!qm::readListFile(dir.path() + "/missing.edl", &error));
        // The text for a missing file is not pinned down, just that there is one. The folder below
        // has a fixed message of its own.
        QVERIFY(!error.isEmpty());
        QVERIFY(!qm::readListFile(dir.path(), &error));
        QCOMPARE(error, QStringLiteral("it is a folder"));
    }
};

// This main makes no application object, which suffices because the tests call plain functions and
// need no event loop. The moc output is included after it because the Q_OBJECT class is declared
// in a source file and not in a header.
QTEST_APPLESS_MAIN(TestClipLists)
#include "tst_cliplists.moc"
