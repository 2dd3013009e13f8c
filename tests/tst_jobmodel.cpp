// The lists of a pull and the rules that change them, without the window.
#include "testsupport.h"

#include "copy/copyitem.h"
#include "core/model/jobmodel.h"
#include "import/clipinfo.h"
#include "import/listevents.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A media record as the scan makes it, without a file behind it.
ClipInfo record(const QString& fn, double gigabytes = 0.5) {
    ClipInfo clip;
    clip.fn = fn;
    // A name without a dot keeps its whole text here: lastIndexOf gives -1, and left of a negative
    // length returns the full string. The folder of a sequence, SHOT, relies on this.
    clip.basename = fn.left(fn.lastIndexOf('.'));
    clip.folder = QStringLiteral("/media");
    clip.fullpath = clip.folder + '/' + fn;
    clip.fileSize = gigabytes;
    // Half a gigabyte, the default, gives 536870912 bytes of 2^30-based GB. Both figures come from
    // one argument so that the amounts the tests expect can be added up by hand: two default
    // records make 1.0 GB.
    clip.bytes = qint64(gigabytes * 1024 * 1024 * 1024);
    return clip;
}

// The records keep the order of the names, so an index into the names is also the media index that
// the expected pairs use.
QList<ClipInfo> records(const QStringList& names) {
    QList<ClipInfo> out;
    for (const QString& name : names)
        out << record(name);
    return out;
}

// Names come in list order, so comparing the result checks the order of the entries as well as
// their presence.
QStringList entryNames(const qm::JobModel& model) {
    QStringList names;
    for (const CsvInfo& entry : model.todolist())
        names << entry.basename;
    return names;
}

// A record whose media tell their timecode, as the scan's readers fill it in.
ClipInfo timed(const QString& path, const QString& start, qint64 frames,
               const QString& rate = QStringLiteral("25"), const QString& card = QString()) {
    ClipInfo clip = record(path.mid(path.lastIndexOf('/') + 1));
    // record() has just set a folder of /media; path and folder are replaced together, because the
    // folders are what the reel tests match on. "/m/A004R1JL/A004C010.mov" gives the folder
    // "/m/A004R1JL".
    clip.fullpath = path;
    clip.folder = path.left(path.lastIndexOf('/'));
    // The start is read at the clip's own rate, so the same text stands for different frame counts
    // at 24 and at 25. Length and rate are set with it: 500 frames at 25 cover 20 seconds.
    clip.start = Timecode(TimecodeRate(rate), start);
    clip.frames = frames;
    clip.rate = rate;
    if (!card.isEmpty()) {
        // A clip in a card structure: its folders are the card's, named alike on every card.
        clip.family = qm::camera::Family::SonyXavcS;
        clip.inCard = true;
        clip.cardName = card;
        clip.names = QStringList{clip.basename};
    }
    return clip;
}

// A frame sequence SHOT of `count` frames of 1 MiB numbered from 0, at 25 from `start`, with the
// frames `absent` left out as the scan leaves them.
ClipInfo sequence(int count, const QString& start, const QList<int>& absent = {}) {
    // The frame count is the full length, absent frames included, so the timecode range of the
    // clip does not shrink when frames are left out.
    ClipInfo clip = timed("/m/SHOT", start, count);
    clip.family = qm::camera::Family::FrameSequence;
    clip.fn = clip.basename = QStringLiteral("SHOT");
    clip.mainIsFolder = true;
    clip.root = QStringLiteral("/m");
    clip.names = QStringList{"SHOT"};
    // record() put half a gigabyte here. The sum must start from zero to count just the frames
    // that are present.
    clip.bytes = 0;
    for (int n = 0; n < count; ++n) {
        if (absent.contains(n))
            continue;
        // The number is padded with zeros to seven digits, so frame 105 is SHOT/SHOT_0000105.dpx.
        const QString name = QStringLiteral("SHOT/SHOT_%1.dpx").arg(n, 7, 10, QLatin1Char('0'));
        clip.members.append({"/m/" + name, name, 1 << 20, false});
        clip.bytes += 1 << 20;
    }
    // The sidecar comes after the frames and differs from them in its last field. Its 100 bytes
    // are not added to the clip's total, yet they count in the amount that framesOfASequence
    // expects.
    clip.members.append({"/m/SHOT/SHOT.xml", "SHOT/SHOT.xml", 100, true});
    clip.fileSize = qm::gigabytes(clip.bytes);
    // One absent frame is enough to mark the whole clip, even if no event uses that frame. The
    // tests need this to tell a gap outside the used range from one within it.
    clip.incomplete = !absent.isEmpty();
    clip.incompleteReason = QStringLiteral("missing frames");
    return clip;
}

// The events of an EDL given as "<number> <reel> <in> <out>" lines.
QByteArray edl(const QStringList& events) {
    QByteArray text = "TITLE: TEST\nFCM: NON-DROP FRAME\n\n";
    for (const QString& e : events) {
        // An event line must have four parts separated by single spaces, since a second space
        // would give an empty part and shift the rest. A reel therefore cannot contain a space
        // here.
        const QStringList f = e.split(' ');
        // The last two timecodes, the record side, are the same for every event. Only the source
        // in and out vary, and they are what the tests match against the media.
        text += QStringLiteral("%1  %2 V     C        %3 %4 01:00:00:00 01:00:01:00\n")
                    .arg(f.at(0), f.at(1), f.at(2), f.at(3))
                    .toUtf8();
    }
    return text;
}

// Reads the bytes at the default list rate and hands the model both the events and the bytes they
// came from. The check leaves this helper before the optional is dereferenced if the reading
// failed.
void appendEdl(qm::JobModel& model, const QByteArray& bytes) {
    QString error;
    const std::optional<QVector<qm::ListEvent>> events =
        qm::readEdlEvents(bytes, TimecodeRate(QString::fromLatin1(qm::defaultListRate)), &error);
    QVERIFY2(events, qPrintable(error));
    model.appendListEvents(qm::ListFormat::Edl, bytes, *events);
}

} // namespace

using Pairs = QList<MatchPair>;
// Qt Test keeps the values of its data tables as QVariant, so types of our own must be declared as
// metatypes before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Pairs)
Q_DECLARE_METATYPE(QList<ClipInfo>)
Q_DECLARE_METATYPE(QList<int>)

class TestJobModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared. A slot ending in _data is not a test but
    // fills the rows for the one of the same name. Each test builds its own model, so none depends
    // on what another left behind.
    void listsAppend();
    void matching_data();
    void matching();
    void removeEntries_data();
    void removeEntries();
    void clearMediaKeepsTheEntries();
    void clearForANewJob();
    void missingListBytes();
    void copyItemsFollowThePairs();
    void pairsOfARow_data();
    void pairsOfARow();
    void eventsByReelAndTimecode_data();
    void eventsByReelAndTimecode();
    void eventsAreReadAtTheMediaRate();
    void eventsOfOneClipCopyItOnce();
    void framesOfASequence_data();
    void framesOfASequence();
};

void TestJobModel::listsAppend() {
    qm::JobModel model;
    model.beginList();
    model.appendNames({"A001", " B002 "});
    model.addMedia(records({"A001.mov"}));
    // A second list adds its entries after the first's; only its names steer the next scan.
    model.beginList();
    // This name replaces the first list's in tempcliplist, while D004, added below as a ready
    // entry, joins the entries without joining the names for the scan.
    model.appendNames({"C003"});
    model.appendEntries({CsvInfo(QStringLiteral("D004"))});
    model.addMedia(records({"C003.mxf"}));

    QCOMPARE(entryNames(model), (QStringList{"A001", "B002", "C003", "D004"}));
    QCOMPARE(model.tempcliplist(), QStringList{"C003"});
    QCOMPARE(model.otherlist().size(), 2);
    QCOMPARE(model.loadedFileNames(), (QSet<QString>{"A001.mov", "C003.mxf"}));
    // Nothing is matched until the matcher runs.
    QVERIFY(model.matchlist().isEmpty());
    // All four entries count as missing, although A001.mov is already there for A001: the count
    // follows the pairs, not the names.
    QCOMPARE(model.missingCount(), 4);
}

// A pair is the index of an entry, then the index of a media record. Each record has the default
// 0.5 GB, so the amount in the status line is half the number of distinct files paired.
void TestJobModel::matching_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("allowMultiple");
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("allFoundOnce");
    QTest::addColumn<QString>("status");

    // The files are given in the opposite order to the entries, so that swapped indices would
    // show: A001 is file 1 and B002 file 0. The second file also shows that a name may sit in the
    // middle of a stem.
    QTest::newRow("each found once, by a part of the stem")
        << QStringList{"A001", "B002"} << QStringList{"xB002_v2.mov", "A001.mov"} << false
        << Pairs{{0, 1}, {1, 0}} << QStringList() << true
        << "Amount to copy: 1.0 GB, 0 file(s) are missing.";
    QTest::newRow("one missing, names are case-sensitive")
        << QStringList{"A001", "c003"} << QStringList{"A001.mov", "C003.mov"} << false
        << Pairs{{0, 0}} << QStringList{"c003"} << false
        << "Amount to copy: 0.5 GB, 1 file(s) are missing.";
    // Both files are paired and nothing is missing, but the entry was not found exactly once. The
    // next row has the same input and pairs; allowing multiple files changes only the allFoundOnce
    // result.
    QTest::newRow("two files for one entry")
        << QStringList{"A001"} << QStringList{"A001.mov", "A001_b.mov"} << false
        << Pairs{{0, 0}, {0, 1}} << QStringList() << false
        << "Amount to copy: 1.0 GB, 0 file(s) are missing.";
    QTest::newRow("two files for one entry, allowed")
        << QStringList{"A001"} << QStringList{"A001.mov", "A001_b.mov"} << true
        << Pairs{{0, 0}, {0, 1}} << QStringList() << true
        << "Amount to copy: 1.0 GB, 0 file(s) are missing.";
    // An empty media list is still a valid match run: findmatches returns true because there is an
    // entry, and the entry is reported missing. The zero amount is written without decimals.
    QTest::newRow("no media") << QStringList{"A001"} << QStringList() << false << Pairs()
                              << QStringList{"A001"} << false
                              << "Amount to copy: 0 GB, 1 file(s) are missing.";
}

void TestJobModel::matching() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, files);
    QFETCH(bool, allowMultiple);
    QFETCH(Pairs, pairs);
    QFETCH(QStringList, missing);
    QFETCH(bool, allFoundOnce);
    QFETCH(QString, status);

    qm::JobModel model;
    model.appendNames(entries);
    model.addMedia(records(files));
    QVERIFY(model.findmatches(allowMultiple));
    // The order of the pairs matters too: they run by entry, then by media record within an entry.
    QCOMPARE(model.matchlist(), pairs);
    QCOMPARE(model.missingNames(), missing);
    QCOMPARE(model.missingCount(), missing.size());
    QCOMPARE(model.allFoundOnce(), allFoundOnce);
    QCOMPARE(model.matchStatusLine(), status);
}

void TestJobModel::removeEntries_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("left");

    // Rows refer to the list as it was before the call. If A were removed first and the rows then
    // counted anew, D would sit at row 2 and row 3 would hit nothing.
    QTest::newRow("in any order") << QList<int>{3, 0} << QStringList{"B", "C"};
    // A repeated row removes one entry. Taken twice in turn, row 1 would remove B and then C,
    // which has moved up into its place.
    QTest::newRow("a row twice") << QList<int>{1, 1} << QStringList{"A", "C", "D"};
    // Rows below zero or past the end are passed over, and the valid row 2 among them still
    // removes C.
    QTest::newRow("rows without an entry") << QList<int>{-1, 4, 2} << QStringList{"A", "B", "D"};
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << QStringList();
}

void TestJobModel::removeEntries() {
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, left);

    qm::JobModel model;
    model.appendNames({"A", "B", "C", "D"});
    model.removeEntries(rows);
    QCOMPARE(entryNames(model), left);
}

void TestJobModel::clearMediaKeepsTheEntries() {
    qm::JobModel model;
    model.appendNames({"A001", "B002"});
    model.addMedia(records({"A001.mov", "B002.mov"}));
    QVERIFY(model.findmatches(false));
    QCOMPARE(model.matchlist().size(), 2);

    model.clearMedia();
    QVERIFY(model.otherlist().isEmpty());
    QVERIFY(model.matchlist().isEmpty());
    // The copy items are derived from the pairs, so they go with the media even though the entries
    // stay.
    QVERIFY(model.copyItems("/out", qm::Platform::Other).isEmpty());
    QCOMPARE(entryNames(model), (QStringList{"A001", "B002"}));
    // Matched again, every entry is missing.
    QVERIFY(model.findmatches(false));
    QCOMPARE(model.missingNames(), (QStringList{"A001", "B002"}));

    // Without entries there is nothing to match, and the last pairs and total go.
    model.removeEntries({0, 1});
    // The return value tells whether there were entries to match, not whether anything was found:
    // the run just before returned true with every entry missing.
    QVERIFY(!model.findmatches(false));
    QVERIFY(!model.totalSizeToCopy().touched);
}

// A new job starts from nothing but the frame handles; an EDL's events read before it do not
// steer its matching, and its lists may be read again without a question.
void TestJobModel::clearForANewJob() {
    qm::JobModel model;
    // Any value other than a plausible default would do; it is checked after clear() to show that
    // the handles survive.
    model.setHandles(7);
    model.beginList();
    model.appendNames({"A001"});
    appendEdl(model, edl({"001 R1 01:00:00:00 01:00:01:00"}));
    model.noteListRead("/edit/a.edl", "digest");
    // The clip covers ten seconds from 01:00:00:00, so the one-second event lies within it. A pair
    // is needed here, or the empty match list after clear() would prove nothing.
    model.addMedia({timed("/m/R1.mov", "01:00:00:00", 250)});
    QVERIFY(model.findmatches(false));
    QVERIFY(!model.matchlist().isEmpty());
    // Either key is enough to recognise a list: the same path with an empty digest, or the same
    // digest under another path. A list that shares neither is new.
    QVERIFY(model.listRead("/edit/a.edl", QByteArray()));
    QVERIFY(model.listRead("/edit/copy of a.edl", "digest"));
    QVERIFY(!model.listRead("/edit/b.edl", "other"));

    model.clear();
    QVERIFY(model.todolist().isEmpty());
    QVERIFY(model.otherlist().isEmpty());
    QVERIFY(model.matchlist().isEmpty());
    QVERIFY(model.tempcliplist().isEmpty());
    QVERIFY(!model.totalSizeToCopy().touched);
    QVERIFY(!model.hasEventEntries());
    QVERIFY(!model.listRead("/edit/a.edl", "digest"));
    QCOMPARE(model.frameHandles(), qint64(7));

    // The next job's list is its first: its events are its own.
    appendEdl(model, edl({"001 R2 02:00:00:00 02:00:01:00"}));
    model.addMedia({timed("/m/R2.mov", "02:00:00:00", 250)});
    QVERIFY(model.findmatches(false));
    // Indices start at zero again, for entries and media alike. An event left over from the first
    // job would hold entry 0 and push R2 to 1.
    QCOMPARE(model.matchlist(), (QList<MatchPair>{{0, 0}}));
    QCOMPARE(model.listEvent(model.todolist().first())->reel, QStringLiteral("R2"));

    // Removing every entry forgets the lists read, as a new job does.
    model.noteListRead("/edit/b.edl", "b");
    model.removeEntries({0});
    QVERIFY(!model.listRead("/edit/b.edl", "b"));
}

void TestJobModel::missingListBytes() {
    qm::JobModel model;
    // The three names cover a character outside ASCII, an entry that is found and so stays out of
    // the list, and half of a surrogate pair, which has no valid UTF-8 form.
    model.appendNames({QString::fromUtf8("Ré_01"), "A001", QStringLiteral("X") + QChar(0xD800)});
    model.addMedia(records({"A001.mov"}));
    QVERIFY(model.findmatches(false));
    // UTF-8 without a byte order mark, a line feed after each name, '?' for a lone surrogate.
    QCOMPARE(model.missingListBytes(), QByteArray("R\xc3\xa9_01\nX?\n"));
}

void TestJobModel::copyItemsFollowThePairs() {
    qm::JobModel model;
    model.appendNames({"B002", "A001", "C003"});
    model.addMedia(records({"A001.mov", "B002.mov", "B002_alt.mxf"}));
    // Multiple files are allowed because B002 has two. C003 has none, so it yields no item below.
    QVERIFY(model.findmatches(true));

    // One item a pair, in database order: the entry's name, the record, its target.
    const QList<qm::CopyItem> items = model.copyItems("/out", qm::Platform::Other).toList();
    QStringList got;
    for (const qm::CopyItem& item : items)
        got << item.tapeName + ' ' + item.clip.fullpath + ' ' + item.target;
    // The order follows the entries, not the media: B002 is entry 0 and comes first although its
    // files are media records 1 and 2.
    QCOMPARE(got, (QStringList{"B002 /media/B002.mov /out/B002.mov",
                               "B002 /media/B002_alt.mxf /out/B002_alt.mxf",
                               "A001 /media/A001.mov /out/A001.mov"}));
    QCOMPARE(items.first().clip.bytes, record("B002.mov").bytes);
    // The target is joined by the system's separator.
    QCOMPARE(model.copyItems("D:\\out", qm::Platform::Windows).at(0).target,
             QStringLiteral("D:\\out\\B002.mov"));
}

void TestJobModel::pairsOfARow_data() {
    QTest::addColumn<bool>("entry"); // the row is an entry's, else a media record's
    QTest::addColumn<int>("row");
    QTest::addColumn<QVector<int>>("paired");
    // Entries A001 A0 C001; records A001.mov A001_B.mov X.mov.
    QTest::newRow("entry with two files") << true << 0 << QVector<int>{0, 1};
    // A0 is part of both stems that A001 is part of, so a record can belong to more than one
    // entry. The row for file 1 checks the same pairs from the media side.
    QTest::newRow("shorter name, same files") << true << 1 << QVector<int>{0, 1};
    QTest::newRow("entry without a file") << true << 2 << QVector<int>();
    QTest::newRow("file of two entries") << false << 1 << QVector<int>{0, 1};
    QTest::newRow("file of no entry") << false << 2 << QVector<int>();
    // A row past the end, like the -1 in the next case, gives an empty list, so a caller need not
    // check the row first.
    QTest::newRow("no such entry") << true << 3 << QVector<int>();
    QTest::newRow("no such file") << false << -1 << QVector<int>();
}

void TestJobModel::pairsOfARow() {
    QFETCH(bool, entry);
    QFETCH(int, row);
    QFETCH(QVector<int>, paired);
    QTemporaryDir dir;
    qm::JobModel model;
    model.appendNames({"A001", "A0", "C001"});
    for (const char* name : {"A001.mov", "A001_B.mov", "X.mov"})
        model.addMedia({*qm::clipInfoFor(writeFile(dir.path() + '/' + name, "x"))});
    // Both lookups read the pairs of the last match run, so this must come before them.
    model.findmatches(true);
    QCOMPARE(entry ? model.mediaPairedWith(row) : model.entriesPairedWith(row), paired);
}

void TestJobModel::eventsByReelAndTimecode_data() {
    QTest::addColumn<QList<ClipInfo>>("media");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<Pairs>("pairs");
    QTest::addColumn<QStringList>("missing");

    // An ARRI card folder: the EDL's reel is the card, the timecode tells its clips apart.
    const QList<ClipInfo> arri{timed("/m/A004R1JL/A004C010_20100610_R1JL.mov", "10:00:00:00", 500),
                               timed("/m/A004R1JL/A004C011_20100610_R1JL.mov", "10:00:20:00", 500),
                               timed("/m/A005R1JL/A005C001_20100611_R1JL.mov", "10:00:20:00", 500)};
    // Media 1 and 2 both cover 10:00:20:00 to 10:00:40:00. Only the folder named after the reel
    // decides for 1, since the reel is not part of that file's name.
    QTest::newRow("ARRI reel is the card")
        << arri << QStringList{"001 A004R1JL 10:00:21:00 10:00:22:00"} << Pairs{{0, 1}}
        << QStringList();
    // The out point is exclusive: 500 frames from 10:00:00:00 end at 10:00:20:00, and an event may
    // end exactly there. The next clip starts at that timecode but is not paired.
    QTest::newRow("reel in any letter case, out at the clip's end")
        << arri << QStringList{"001 a004r1jl 10:00:10:00 10:00:20:00"} << Pairs{{0, 0}}
        << QStringList();
    // Cards restart their clip numbers: two cards' C0001, told apart by timecode.
    const QList<ClipInfo> sony{
        timed("/m/CARD_A/PRIVATE/M4ROOT/CLIP/C0001.MP4", "09:00:00:00", 250, "25", "CARD_A"),
        timed("/m/CARD_B/PRIVATE/M4ROOT/CLIP/C0001.MP4", "14:00:00:00", 250, "25", "CARD_B")};
    QTest::newRow("two cards' C0001")
        << sony
        << QStringList{"001 C0001 14:00:02:00 14:00:03:00", "002 C0001 09:00:01:00 09:00:02:00"}
        << Pairs{{0, 1}, {1, 0}} << QStringList();
    // The second event starts in the first clip and ends a second into the next. The clips join
    // without a gap, but one clip must cover the whole event, so it is missing. Missing events are
    // listed by reel, in and out.
    QTest::newRow("an event in no clip, one past a clip's end")
        << arri
        << QStringList{"001 A004R1JL 11:00:00:00 11:00:01:00",
                       "002 A004R1JL 10:00:19:00 10:00:21:00"}
        << Pairs()
        << QStringList{"A004R1JL 11:00:00:00-11:00:01:00", "A004R1JL 10:00:19:00-10:00:21:00"};
    // Two clips named alike that share timecode: which one the conform takes cannot be told.
    QList<ClipInfo> twice = sony;
    // The list is a copy, so the previous row keeps its two distinct timecodes.
    twice[1].start = Timecode(TimecodeRate("25"), "09:00:00:00");
    QTest::newRow("an event in two clips")
        << twice << QStringList{"001 C0001 09:00:01:00 09:00:02:00"} << Pairs()
        << QStringList{"C0001 09:00:01:00-09:00:02:00 (ambiguous: in 2 clips)"};
    // The reel equals the file's stem, so a match by name would succeed. Events need a timecode as
    // well, and the record has none.
    QTest::newRow("a clip without timecode serves no event")
        << QList<ClipInfo>{record("A004C010.mov")}
        << QStringList{"001 A004C010 10:00:01:00 10:00:02:00"} << Pairs()
        << QStringList{"A004C010 10:00:01:00-10:00:02:00"};
}

void TestJobModel::eventsByReelAndTimecode() {
    QFETCH(QList<ClipInfo>, media);
    QFETCH(QStringList, events);
    QFETCH(Pairs, pairs);
    QFETCH(QStringList, missing);

    qm::JobModel model;
    // The events go in before the media, as a list is loaded before its scan; findmatches then
    // works on both.
    appendEdl(model, edl(events));
    model.addMedia(media);
    QVERIFY(model.findmatches(false));
    QCOMPARE(model.matchlist(), pairs);
    QCOMPARE(model.missingNames(), missing);
    QCOMPARE(model.missingCount(), missing.size());
    // Multiple files are not allowed here, so this holds only if each event found exactly one
    // clip. An ambiguous event counts as missing rather than as found twice.
    QCOMPARE(model.allFoundOnce(), missing.isEmpty());
    QByteArray bytes;
    for (const QString& line : missing)
        bytes += line.toUtf8() + '\n';
    QCOMPARE(model.missingListBytes(), bytes);
}

void TestJobModel::eventsAreReadAtTheMediaRate() {
    qm::JobModel model;
    QCOMPARE(model.listRate(), QStringLiteral("25"));
    // Frame 23 exists at 24 and 25 alike; 24 and 25 are never compared, so only an EDL read at
    // the media's 24 finds the clip.
    appendEdl(model, edl({"001 A001 01:00:00:23 01:00:01:10"}));
    // The three records bring both rates, and the list rate moves from 25 to 24. At 24 the event
    // runs from frame 23 up to 34, well inside the 48 frames of A001.
    model.addMedia({timed("/m/A001.mov", "01:00:00:00", 48, "24"),
                    timed("/m/A002.mov", "01:00:00:00", 48, "24"),
                    timed("/m/B001.mov", "01:00:00:00", 50, "25")});
    QCOMPARE(model.listRate(), QStringLiteral("24"));
    QVERIFY(model.findmatches(false));
    QCOMPARE(model.matchlist(), (Pairs{{0, 0}}));
    // The entry's text still shows the timecodes as the EDL gives them, whatever rate they are
    // read at.
    QCOMPARE(model.todolist().first().basename, QStringLiteral("A001 01:00:00:23-01:00:01:10"));
}

void TestJobModel::eventsOfOneClipCopyItOnce() {
    qm::JobModel model;
    appendEdl(model, edl({"001 A004R1JL 10:00:01:00 10:00:02:00",
                          "002 A004R1JL 10:00:05:00 10:00:06:00"}));
    model.addMedia({timed("/m/A004R1JL/A004C010.mov", "10:00:00:00", 500)});
    QVERIFY(model.findmatches(false));
    // Each event keeps its own pair, so neither is reported missing, but the shared clip gives a
    // single copy item. The amount is likewise 0.5 GB, not 1.0.
    QCOMPARE(model.matchlist(), (Pairs{{0, 0}, {1, 0}}));
    QCOMPARE(model.copyItems("/out", qm::Platform::Other).size(), 1);
    QCOMPARE(model.matchStatusLine(),
             QStringLiteral("Amount to copy: 0.5 GB, 0 file(s) are missing."));
    // The scan collects what the events name.
    QCOMPARE(model.tempcliplist(), QStringList{"A004R1JL"});
}

void TestJobModel::framesOfASequence_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("absent");
    QTest::addColumn<int>("handles");
    QTest::addColumn<int>("frames"); // copied; -1: the sequence is refused
    QTest::addColumn<QString>("range");

    // At 25 frames a second the in point is 4 * 25 = 100 and the out point 110. The out is
    // exclusive, so the last frame used is 109.
    const QString in4 = "001 SHOT 00:00:04:00 00:00:04:10"; // frames 100 to 109
    // The handles widen 100-109 to 76-133, which is 133 - 76 + 1 = 58 frames. The range text names
    // the last frame copied, not the one after it.
    QTest::newRow("one event with 24 handles") << QStringList{in4} << QList<int>() << 24 << 58
                                               << "frames 76-133 (00:00:03:01-00:00:05:08)";
    QTest::newRow("handles cut at the first frame")
        << QStringList{"001 SHOT 00:00:00:05 00:00:00:10"} << QList<int>() << 24 << 34
        << "frames 0-33 (00:00:00:00-00:00:01:08)";
    // The event uses frames 185 to 199. The handle before it reaches 161, but none fits after it,
    // as 199 is the last of the 200 frames: 39 in all.
    QTest::newRow("handles cut at the last frame")
        << QStringList{"001 SHOT 00:00:07:10 00:00:08:00"} << QList<int>() << 24 << 39
        << "frames 161-199 (00:00:06:11-00:00:07:24)";
    // The second event uses 140-149, or 116-173 with handles. This overlaps 76-133, so the frames
    // in common are copied once: 76 to 173 are 98 frames, not 58 twice.
    QTest::newRow("events whose handles overlap make one run")
        << QStringList{in4, "002 SHOT 00:00:05:15 00:00:06:00"} << QList<int>() << 24 << 98
        << "frames 76-173 (00:00:03:01-00:00:06:23)";
    // Five frames of handles leave a gap between 114 and 135, so there are two runs of 20. The
    // events are given in reverse, and the runs still come in frame order.
    QTest::newRow("events apart make two runs")
        << QStringList{"002 SHOT 00:00:05:15 00:00:06:00", in4} << QList<int>() << 5 << 40
        << "frames 95-114 (00:00:03:20-00:00:04:14), 135-154 (00:00:05:10-00:00:06:04)";
    // The clip is marked incomplete, but what counts is the range the events use: neither 10 nor
    // 150 is in it, so the copy goes ahead.
    QTest::newRow("a frame missing outside the range")
        << QStringList{in4} << QList<int>{10, 150} << 0 << 10
        << "frames 100-109 (00:00:04:00-00:00:04:09)";
    QTest::newRow("a frame missing within the range")
        << QStringList{in4} << QList<int>{105} << 0 << -1
        << "the clip is incomplete: frames are missing in frames 100-109 (00:00:04:00-00:00:04:09)";
}

// Of a frame sequence that events use, only their frames and the handles around them go, with
// the optional files; the amount to copy counts only them.
void TestJobModel::framesOfASequence() {
    QFETCH(QStringList, events);
    QFETCH(QList<int>, absent);
    QFETCH(int, handles);
    QFETCH(int, frames);
    QFETCH(QString, range);

    qm::JobModel model;
    model.setHandles(handles);
    appendEdl(model, edl(events));
    // With 200 frames starting at zero, a frame's number and its timecode count are the same,
    // which is what makes the expected ranges easy to work out.
    model.addMedia({sequence(200, "00:00:00:00", absent)});
    QVERIFY(model.findmatches(false));
    const QList<qm::CopyItem> items = model.copyItems("/out", qm::Platform::Other).toList();
    // A refused sequence is still one item, which carries the reason. It does not vanish from the
    // list, so the job can report it.
    if (frames < 0) {
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().refusal, range);
        return;
    }
    // One item for each frame, and one for the XML file.
    QCOMPARE(items.size(), frames + 1);
    for (const qm::CopyItem& item : items) {
        QCOMPARE(item.refusal, QString());
        QCOMPARE(item.range, range);
        QVERIFY2(item.target.startsWith("/out/SHOT/SHOT"), qPrintable(item.target));
    }
    QCOMPARE(items.last().target, QStringLiteral("/out/SHOT/SHOT.xml"));
    // The amount counts the chosen frames of 1 MiB each plus the 100 bytes of the XML file, not
    // the clip's full size. The product is taken in 64 bits before it is turned into GB.
    QCOMPARE(model.matchStatusLine(),
             QStringLiteral("Amount to copy: %1 GB, 0 file(s) are missing.")
                 .arg(qm::GbFigure(qm::gigabytes(qint64(frames) * (1 << 20) + 100)).text()));
}

// Runs without a GUI application, since the model needs no window. The moc file included below is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestJobModel)
#include "tst_jobmodel.moc"
