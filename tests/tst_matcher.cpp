/*
 * Checks a search that finds which texts contain which names, then the matching of names to
 * scanned records, then the narrowing of several matches by path and reel. Results line up with
 * the input: entry i lists, in ascending order, the indices of the texts or records found for name
 * i. The search is compared with a plain reference on hand-picked and random input, and with one
 * answer written out by hand. The record tests build their records in memory and need no files.
 * Expected indices there are positions in a local list, so moving a record in that list means
 * changing the tables as well.
 */
#include "import/clipinfo.h"
#include "matching/matcher.h"

#include <QRandomGenerator>
#include <QtTest>

class TestMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before cases() and then runs cases() once per row. No row holds an
    // expected result, because cases() takes it from the plain search.
    void cases_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        // A001 stands at the start, at the end and inside longer texts. "a001" differs only in
        // letter case and "A00" is one unit too short.
        QTest::newRow("substring, not equality")
            << QStringList{"A001"} << QStringList{"A001", "A001_B", "XA001", "a001", "A00"};
        // A0010 contains three of the other names, so one text must be reported for four names at
        // once: A001, A0010, 0 and 10.
        QTest::newRow("names inside names")
            << QStringList{"A001", "A0010", "0", "10"} << QStringList{"A0010", "B0100"};
        // A name that occurs twice in the list keeps two result entries, and ABAB holds AB twice
        // but may be listed once only, as the plain search lists it.
        QTest::newRow("empty and repeated names")
            << QStringList{"", "AB", "AB", ""} << QStringList{"xABx", "", "ABAB"};
        // In "ushers", she and he end on the same unit, and hers starts inside she. In "ahishe",
        // his and she share the s. A search that drops back too far after a hit loses one of them.
        QTest::newRow("overlapping and suffix patterns")
            << QStringList{"he", "she", "his", "hers", "e"} << QStringList{"ushers", "ahishe"};
        // The four-byte character becomes a surrogate pair, two UTF-16 units, while the two bytes
        // C3 A9 become one unit.
        QTest::newRow("beyond the BMP")
            << QStringList{QString::fromUtf8("\xf0\x9f\x8e\xac"), "\xc3\xa9"}
            << QStringList{QString::fromUtf8("x\xf0\x9f\x8e\xac"), QString::fromUtf8("\xc3\xa9")};

        // The shapes that are hard on a multi-pattern search, at a small size.
        QRandomGenerator rng(1215);
        // The generator has a constant seed, so the rows are the same on each run, as long as the
        // calls keep their order. The argument letters must not exceed the length of alphabet,
        // since it bounds the index.
        auto randomText = [&](int len, const char16_t* alphabet, int letters) {
            QString s;
            for (int i = 0; i < len; ++i)
                s += QChar(alphabet[rng.bounded(letters)]);
            return s;
        };
        QStringList names, texts;
        // The names are 1 to 40 times A, so each name is a prefix of the longer ones and a text of
        // 45 A contains all 40.
        for (int k = 1; k <= 40; ++k)
            names << QString(k, QLatin1Char('A'));
        // The B is left out where the length divides by 3: 45 gives A only, 44 gives 44 A and a B.
        // Length 0 gives an empty text.
        for (int len = 0; len <= 60; ++len)
            texts << QString(len, QLatin1Char('A')) + (len % 3 ? "B" : "");
        QTest::newRow("names that are prefixes of one another") << names << texts;

        names.clear();
        texts.clear();
        for (int i = 0; i < 20; ++i)
            names << randomText(50, u"AB0_", 4);
        // Every fourth text carries a whole name: 3 + 50 + 3 = 56 units. The others have 12 units,
        // shorter than any name here, so they cannot match.
        for (int j = 0; j < 60; ++j)
            texts << (j % 4 ? randomText(12, u"AB0_", 4)
                            : randomText(3, u"AB", 2) + names.at(j % 20) + "_R1");
        QTest::newRow("long names, short and long texts") << names << texts;

        names.clear();
        texts.clear();
        for (int i = 0; i < 20; ++i)
            names << randomText(40, u"AB", 2);
        // Both kinds of text are 45 units long (40 + 5 or 45 random), so length says nothing about
        // whether a name is inside.
        for (int j = 0; j < 40; ++j)
            texts << (j % 3 ? randomText(45, u"AB", 2)
                            : names.at(j % 20) + randomText(5, u"AB", 2));
        QTest::newRow("random long names over two letters") << names << texts;

        names.clear();
        texts.clear();
        // Five letters give 5 + 25 + 125 = 155 different names of one to three units, so 300 draws
        // must contain repeats.
        for (int i = 0; i < 300; ++i)
            names << randomText(1 + int(rng.bounded(3)), u"AB0_\u00e9", 5);
        for (int j = 0; j < 60; ++j)
            texts << randomText(int(rng.bounded(15)), u"AB0_\u00e9", 5);
        QTest::newRow("many names of one to three units") << names << texts;

        names.clear();
        texts.clear();
        const QString prefix = randomText(30, u"AB", 2);
        for (int i = 0; i < 20; ++i)
            names << prefix + randomText(3, u"AB", 2);
        // All names agree in their first 30 units and differ at most in the last 3. The texts
        // contain that prefix after 2 other units, so a hit there is decided only at the very end
        // of the name.
        for (int j = 0; j < 40; ++j)
            texts << randomText(2, u"AB", 2) + prefix + randomText(3 + j % 4, u"AB", 2);
        QTest::newRow("names sharing a long prefix") << names << texts;
    }
    void cases() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QCOMPARE(qm::findOccurrences(names, texts), qm::findOccurrencesPlain(names, texts));
    }

    // The other search tests compare two implementations, and a mistake common to both would pass
    // them. Here the answer is fixed: A001 is in texts 0 and 1, A0010 only in text 1, and the
    // empty name finds nothing although it is a substring of everything.
    void knownResult() {
        const auto r = qm::findOccurrences({"A001", "A0010", ""}, {"A001", "XA0010", "A0"});
        QCOMPARE(r, QVector<QVector<int>>({{0, 1}, {1}, {}}));
    }

    // Plain files by substring, camera clips by their own names, all in normal form C.
    void records_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVector<int>>("found");
        // The name has the single character U+00C9, record 0 has E followed by U+0301. They are
        // equal only after normalisation.
        QTest::newRow("composed name, decomposed file")
            << QStringLiteral("Interview \u00c9milie") << QVector<int>{0};
        QTest::newRow("decomposed name, composed file")
            << QStringLiteral("Cha\u0302teau") << QVector<int>{5};
        // Records 1 and 3 are clips with this very name; record 2 is a plain file that merely
        // contains it.
        QTest::newRow("clips of two cards and a plain file, in record order")
            << "C0001" << QVector<int>{1, 2, 3};
        QTest::newRow("a clip by a member's file name")
            << "A002_C001_0908R4_001.R3D" << QVector<int>{4};
        QTest::newRow("a clip by a member's stem") << "A002_C001_0908R4_002" << QVector<int>{4};
        QTest::newRow("a clip by a member's decomposed name")
            << QStringLiteral("C\u00e9line_001") << QVector<int>{6};
        // The same kind of partial name that finds a plain file must find nothing here, since a
        // clip needs one of its names in full.
        QTest::newRow("a clip never by a part of its name") << "A002_C001" << QVector<int>();
        QTest::newRow("a plain file by a part of its name") << "cutaway" << QVector<int>{2};
        QTest::newRow("empty name") << "" << QVector<int>();
    }
    void records() {
        QFETCH(QString, name);
        QFETCH(QVector<int>, found);
        auto plain = [](const QString& stem) {
            ClipInfo r;
            r.basename = stem;
            return r;
        };
        // Its own name held; its members' names made from their paths.
        auto clip = [](const QString& stem, const QStringList& members) {
            ClipInfo r;
            r.basename = stem;
            r.family = qm::camera::Family::SonyXavcS;
            r.names = QStringList{stem};
            for (const QString& path : members)
                r.members.append({path, path.mid(path.lastIndexOf('/') + 1), 0, false});
            return r;
        };
        const QStringList sony{"/card/C0001.MP4", "/card/C0001M01.XML"};
        // The numbers in the found column are positions in this list.
        const QList<ClipInfo> records = {
            plain(QStringLiteral("Interview E\u0301milie 01")),
            clip("C0001", sony),
            plain("C0001_cutaway"),
            clip("C0001", sony),
            clip("A002_C001_0908R4",
                 {"/r/A002_C001_0908R4_001.R3D", "/r/A002_C001_0908R4_002.R3D"}),
            plain(QStringLiteral("Ch\u00e2teau")),
            clip("C0002", {QStringLiteral("/c/Ce\u0301line_001.MXF")}),
        };
        // The name is passed twice to show that a repeated name gets the full result each time.
        const QVector<QVector<int>> r = qm::matchRecords({name, name}, records);
        QCOMPARE(r, QVector<QVector<int>>({found, found}));
    }

    // Among the records of one name, the entry's listed path and reel pick its own; what picks
    // nothing leaves the records of the name as they were.
    void selection_data() {
        QTest::addColumn<QVector<int>>("found");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reel");
        QTest::addColumn<QVector<int>>("selected");
        const QString sony = QStringLiteral("/Volumes/RAID/%1/PRIVATE/M4ROOT/CLIP/C0001.MP4");
        // The candidates are the records of selection() that have C0001 in their file name: three
        // Sony clips and the plain file at 2.
        const QVector<int> c0001{0, 1, 2, 5};
        // Records 0, 1 and 5 share the file name and the folders under the card. Only the card
        // folder B003 tells record 1 apart, although the listed path and the record have different
        // mount points.
        QTest::newRow("the path's card folder")
            << c0001 << sony.arg("B003") << "" << QVector<int>{1};
        QTest::newRow("a Windows path") << c0001 << "D:\\B002\\PRIVATE\\M4ROOT\\CLIP\\C0001.MP4"
                                        << "" << QVector<int>{0};
        QTest::newRow("a path by a member of the clip")
            << c0001 << "/Volumes/B003/PRIVATE/M4ROOT/CLIP/C0001M01.XML"
            << "" << QVector<int>{1};
        QTest::newRow("composed path, decomposed card folder")
            << c0001 << sony.arg(QStringLiteral("Plage \u00c9")) << "" << QVector<int>{5};
        // Record 2 drops out because its file is C0001_A004C010.mov. The three that remain cannot
        // be told apart by this path.
        QTest::newRow("only the file name in common: all that have it")
            << c0001 << "/elsewhere/C0001.MP4"
            << "" << QVector<int>{0, 1, 5};
        // The folder B002 alone is not enough to pick record 0: without a matching file name the
        // path has no effect.
        QTest::newRow("a path of no record's file: all stay")
            << c0001 << "/Volumes/B002/C0001_v2.MP4"
            << "" << c0001;
        QTest::newRow("the reel is the card") << c0001 << ""
                                              << "B003" << QVector<int>{1};
        QTest::newRow("a reel in capitals, a card in small letters") << QVector<int>{0, 1, 6} << ""
                                                                     << "B004" << QVector<int>{6};
        QTest::newRow("a path in another letter case")
            << QVector<int>{0, 1, 6} << "/VOLUMES/RAID/B004/PRIVATE/M4ROOT/CLIP/C0001.mp4"
            << "" << QVector<int>{6};
        QTest::newRow("composed reel, decomposed card")
            << c0001 << "" << QStringLiteral("Plage \u00c9") << QVector<int>{5};
        QTest::newRow("the reel is the folder of a plain file") << c0001 << ""
                                                                << "A004R1JL" << QVector<int>{2};
        QTest::newRow("the reel is the clip folder's name")
            << QVector<int>{3, 4} << ""
            << "A002_C001_0908R4" << QVector<int>{3};
        QTest::newRow("a tape's reel means nothing on disk: all stay") << c0001 << ""
                                                                       << "TAPE01" << c0001;
        // The path is applied first and leaves 0, 1 and 5; the reel then picks 0 from those.
        QTest::newRow("the reel among what the path kept") << c0001 << "/elsewhere/C0001.MP4"
                                                           << "B002" << QVector<int>{0};
        // The path leaves record 1 alone. The reel names the card of record 0, which is already
        // gone, so it selects nothing and changes nothing.
        QTest::newRow("a reel against the path does not undo it")
            << c0001 << sony.arg("B003") << "B002" << QVector<int>{1};
        // Path and reel both point to record 0, yet the single candidate stays.
        QTest::newRow("one record is never selected away")
            << QVector<int>{2} << sony.arg("B002") << "B002" << QVector<int>{2};
    }
    void selection() {
        QFETCH(QVector<int>, found);
        QFETCH(QString, path);
        QFETCH(QString, reel);
        QFETCH(QVector<int>, selected);
        // These clips differ only in their card, so nothing but the card folder or card name can
        // separate them.
        const auto sonyClip = [](const QString& card) {
            ClipInfo r;
            r.family = qm::camera::Family::SonyXavcS;
            r.root = "/media/" + card;
            r.cardName = card;
            r.inCard = true;
            r.folder = r.root + "/PRIVATE/M4ROOT/CLIP";
            r.fullpath = r.folder + "/C0001.MP4";
            r.members = {
                {r.fullpath, "PRIVATE/M4ROOT/CLIP/C0001.MP4", 10, false},
                {r.folder + "/C0001M01.XML", "PRIVATE/M4ROOT/CLIP/C0001M01.XML", 1, false}};
            return r;
        };
        // Both clips made with this lie on card A002, so the card name cannot separate them and
        // the name of the .RDC folder has to.
        const auto redClip = [](const QString& rdc) {
            ClipInfo r;
            r.family = qm::camera::Family::Red;
            r.root = "/media/A002";
            r.cardName = "A002";
            r.inCard = true;
            r.folder = r.root + "/A002_0908FT.RDM";
            r.fullpath = r.folder + '/' + rdc + ".RDC";
            r.mainIsFolder = true;
            r.members = {{r.fullpath + '/' + rdc + "_001.R3D", rdc + "_001.R3D", 10, false}};
            return r;
        };
        // A plain file outside a card: family, card name and members keep their defaults, and just
        // the folder can match a reel.
        ClipInfo arri;
        arri.folder = "/media/A004R1JL";
        arri.fullpath = arri.folder + "/C0001_A004C010.mov";
        const QList<ClipInfo> records = {sonyClip("B002"),
                                         sonyClip("B003"),
                                         arri,
                                         redClip("A002_C001_0908R4"),
                                         redClip("A002_C001_0908R5"),
                                         sonyClip(QStringLiteral("Plage E\u0301")),
                                         sonyClip("b004")};
        QCOMPARE(qm::selectRecords(found, path, reel, records), selected);
    }

    // Random short names over a tiny alphabet give many repeats, overlaps and names inside names.
    void randomAgainstPlainLoop() {
        QRandomGenerator rng(20261215);
        // The length runs from 0 to maxLen inclusive, so empty names and texts turn up too.
        auto word = [&](int maxLen) {
            QString s;
            const int len = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < len; ++i)
                s += QChar(u"AB0_\u00e9"[rng.bounded(5)]);
            return s;
        };
        // Each round compares 40 names with 60 texts, 2400 pairs, which makes 120000 pairs in 50
        // rounds. The fixed seed makes a failing round repeatable.
        for (int round = 0; round < 50; ++round) {
            QStringList names, texts;
            for (int i = 0; i < 40; ++i)
                names << word(4);
            for (int j = 0; j < 60; ++j)
                texts << word(10);
            QCOMPARE(qm::findOccurrences(names, texts), qm::findOccurrencesPlain(names, texts));
        }
    }
};

// Runs the tests without creating an application object, so code under test here must not need an
// event loop.
QTEST_APPLESS_MAIN(TestMatcher)
#include "tst_matcher.moc"
