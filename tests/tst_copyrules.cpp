// The copy job's rules without a window: command lines, target paths, progress chunks, the
// exit-code rule and the retained subfolders, for Windows and the other systems.
#include "copy/copyitems.h"
#include "copy/copyrules.h"
#include "timecode/timecode.h"

#include <QtTest>

using qm::Platform;
using namespace qm::copy;

// addColumn<Platform> and QFETCH carry a value through QMetaType, so the type is declared to it
// here. The macro has to stand at global scope and before the first addColumn<Platform> below.
Q_DECLARE_METATYPE(qm::Platform)

class TestCopyRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by name: targetPathJoin_data() fills the rows, then
    // targetPathJoin() runs once for each of them. Rename both together, since a test left without
    // its rows fails at the first QFETCH.
    void targetPathJoin_data();
    void targetPathJoin();
    void commandLines_data();
    void commandLines();
    void progress_data();
    void progress();
    void exitCodes_data();
    void exitCodes();
    void retainedFolders_data();
    void retainedFolders();
    void clipMemberTargets_data();
    void clipMemberTargets();
    // Has no _data partner, so it runs once and builds its own input.
    void clipItemsMadeWhenAsked();
    void statusLine_data();
    void statusLine();
};

// The rows fix one rule: a separator goes between folder and name unless the folder already ends
// in one. Which characters count as a separator depends on the platform passed in, not on the
// system the test runs on, so the Windows rows hold on Linux too.
void TestCopyRules::targetPathJoin_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("other") << Platform::Other << "/out"
                           << "/out/A001.mov";
    QTest::newRow("other, trailing /") << Platform::Other << "/out/"
                                       << "/out/A001.mov";
    QTest::newRow("other, root") << Platform::Other << "/"
                                 << "/A001.mov";
    // Outside Windows a backslash may be part of a folder's name, so "/o\" does not count as
    // ending in a separator and still gets its "/".
    QTest::newRow("other, backslash is a name") << Platform::Other << "/o\\"
                                                << "/o\\/A001.mov";
    QTest::newRow("windows") << Platform::Windows << "D:\\out"
                             << "D:\\out\\A001.mov";
    // The separator added on Windows is a backslash, but slashes already in the folder stay as
    // they are; the mixed result "D:/out\A001.mov" is the expected one.
    QTest::newRow("windows, dialog form") << Platform::Windows << "D:/out"
                                          << "D:/out\\A001.mov";
    // A trailing "/" ends a Windows folder as well as "\" does. Testing for the backslash alone
    // would give "D:/out/\A001.mov".
    QTest::newRow("windows, trailing /") << Platform::Windows << "D:/out/"
                                         << "D:/out/A001.mov";
    QTest::newRow("windows, drive root") << Platform::Windows << "D:\\"
                                         << "D:\\A001.mov";
}

void TestCopyRules::targetPathJoin() {
    QFETCH(Platform, platform);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(targetPath(folder, QStringLiteral("A001.mov"), platform), expected);
}

// The arguments are compared as a list, element by element, so their order and the borders between
// them count as much as their text.
void TestCopyRules::commandLines_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("outFolder");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // Spaces, quotes and a leading dash stay inside their argument: nothing is quoted or split.
    QTest::newRow("rsync") << Platform::Other << "/mnt/out put"
                           << "rsync"
                           << QStringList{"-r", "--progress", "/media/day 1/A001 \"x\".mov",
                                          "/mnt/out put/A001 \"x\".mov"};
    // The Mac shares the rsync form. The target is a full file path, and a folder that already
    // ends in "/" must not give a double slash.
    QTest::newRow("rsync, folder ends in /")
        << Platform::MacOS << "/Volumes/out/"
        << "rsync"
        << QStringList{"-r", "--progress", "/media/day 1/A001 \"x\".mov",
                       "/Volumes/out/A001 \"x\".mov"};
    // robocopy takes folders and a file name apart: source folder, target folder, then the name,
    // where rsync gets two full file paths. The target folder is handed on with its slashes
    // unchanged.
    QTest::newRow("robocopy") << Platform::Windows << "E:/out put"
                              << "robocopy"
                              << QStringList{"/J",   "/media/day 1", "E:/out put", "A001 \"x\".mov",
                                             "/R:5", "/W:10"};
}

void TestCopyRules::commandLines() {
    QFETCH(Platform, platform);
    QFETCH(QString, outFolder);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // Filled by hand and never looked up on disk, which is why the Windows row can use the same
    // "/media" paths. The rsync rows expect fullpath and fn in their arguments, the robocopy row
    // folder and fn; basename turns up in none of them.
    ClipInfo clip;
    clip.fullpath = QStringLiteral("/media/day 1/A001 \"x\".mov");
    clip.folder = QStringLiteral("/media/day 1");
    clip.fn = QStringLiteral("A001 \"x\".mov");
    clip.basename = QStringLiteral("A001 \"x\"");
    const CommandLine command = commandLine(clip, outFolder, platform);
    QCOMPARE(command.program, program);
    QCOMPARE(command.arguments, arguments);
}

// Where "reports" is false the value column is only a filler and is not compared. A report of 0 %
// and no report at all are different results, so both columns are needed.
void TestCopyRules::progress_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("reports");
    QTest::addColumn<double>("value");

    // Chunks as a real `rsync -r --progress` run delivered them (\r redraws, thousands commas).
    QTest::newRow("rsync header") << Platform::Other
                                  << QByteArray("sending incremental file list\n") << false << 0.0;
    // One chunk can hold the end of the name line and the first redraw. This 0 % is a real report:
    // the optional must hold 0.0, not be empty.
    QTest::newRow("rsync name and first line")
        << Platform::Other << QByteArray("big.bin\n\r         32,768   0%    0.00kB/s    0:00:00  ")
        << true << 0.0;
    QTest::newRow("rsync redraw") << Platform::Other
                                  << QByteArray("\r     21,987,328   6%   20.04MB/s    0:00:14  ")
                                  << true << 6.0;
    // Three redraws in one chunk: the first percentage, 10, is the result, not the latest one, 30.
    // The display may lag within a chunk.
    QTest::newRow("rsync several redraws, first counts")
        << Platform::Other
        << QByteArray("\r     31,555,584  10%   29.39MB/s    0:00:09  \r     63,275,008  20%   "
                      "29.49MB/s    0:00:08  \r     94,502,912  30%   29.08MB/s    0:00:07  ")
        << true << 10.0;
    QTest::newRow("rsync last line")
        << Platform::Other
        << QByteArray("\r    314,572,800 100%  464.35MB/s    0:00:00 (xfr#1, to-chk=0/1)\n") << true
        << 100.0;
    // The literal is split after \xad because a hex escape takes in all hex digits that follow,
    // and the "a" of "a.bin" is one. The two bytes c3 ad form one valid UTF-8 letter, so the chunk
    // is read as usual.
    QTest::newRow("rsync utf-8 name") << Platform::Other
                                      << QByteArray("d\xc3\xad"
                                                    "a.bin\n\r          5,000 100%    0.00kB/s")
                                      << true << 100.0;
    QTest::newRow("rsync error") << Platform::Other
                                 << QByteArray("rsync: [sender] link_stat \"/s/A.mov\" failed: No "
                                               "such file or directory (2)\n")
                                 << false << 0.0;
    // Only the word that touches the percent sign counts: the byte count before it is passed over
    // and 45 remains.
    QTest::newRow("45 after a byte count")
        << Platform::Other << QByteArray("    1,234,567  45%  1.2MB/s") << true << 45.0;
    QTest::newRow("decimal") << Platform::Other << QByteArray(" 12.5%") << true << 12.5;
    // The word touching the sign is the whole "1,234,567". It must give no value, rather than 567
    // from the digits after the last comma.
    QTest::newRow("byte count glued to %")
        << Platform::Other << QByteArray("  1,234,567%") << false << 0.0;
    QTest::newRow("word before %") << Platform::Other << QByteArray("done about%") << false << 0.0;
    QTest::newRow("nothing before %") << Platform::Other << QByteArray("%") << false << 0.0;
    // The blank parts the number from the sign, so nothing touches the sign and there is no value.
    QTest::newRow("space before %") << Platform::Other << QByteArray("  45 %") << false << 0.0;
    QTest::newRow("not a finite number") << Platform::Other << QByteArray(" nan%") << false << 0.0;
    // The byte ff occurs nowhere in UTF-8, and it spoils the whole chunk although "45%" stands
    // there readable. The literal is split because "4" and "5" would otherwise join the hex
    // escape.
    QTest::newRow("invalid utf-8") << Platform::Other
                                   << QByteArray("\r  1,024  \xff"
                                                 "45%")
                                   << false << 0.0;
    // c3 opens a two-byte letter whose second byte would come with the next chunk. Each chunk is
    // judged alone, so even the complete "45%" before it is dropped.
    QTest::newRow("utf-8 cut at the chunk's end")
        << Platform::Other << QByteArray("\r  1,024  45%  d\xc3") << false << 0.0;

    QTest::newRow("robocopy") << Platform::Windows << QByteArray("  12.5%") << true << 12.5;
    QTest::newRow("robocopy, line breaks")
        << Platform::Windows << QByteArray("\r\n 100%  \r\n") << true << 100.0;
    // Four blanks and "99.9" put the sign in ninth place, one too far. With three blanks, as in
    // the next row, it is the eighth character and counts: these two rows hold the limit from both
    // sides.
    QTest::newRow("robocopy, % as 9th character")
        << Platform::Windows << QByteArray("    99.9%") << false << 0.0;
    QTest::newRow("robocopy, % as 8th character")
        << Platform::Windows << QByteArray("   99.9%") << true << 99.9;
    // The file line comes first and pushes the sign far beyond the eighth character, so this chunk
    // gives no report although it ends in a proper percentage.
    QTest::newRow("robocopy, % late")
        << Platform::Windows << QByteArray("New File  \t\t  1.2 g\tA001.mov\r\n  0.0%") << false
        << 0.0;
    // On Windows the rsync reading must not apply: the sign is the tenth character here, and the
    // text before it is two words, not one number.
    QTest::newRow("robocopy, rsync form")
        << Platform::Windows << QByteArray(" 1,024 45%") << false << 0.0;
}

void TestCopyRules::progress() {
    QFETCH(Platform, platform);
    QFETCH(QByteArray, chunk);
    QFETCH(bool, reports);
    QFETCH(double, value);
    const std::optional<double> got = parseProgress(chunk, platform);
    QCOMPARE(got.has_value(), reports);
    // Safe to dereference only because the comparison above has already ended the test if a value
    // was expected and none came.
    if (reports)
        QCOMPARE(*got, value);
}

// Two scales: for rsync any code but 0 is a failure, for robocopy the codes from 8 up are. A crash
// fails on both, whatever the code says.
void TestCopyRules::exitCodes_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("failed");
    QTest::newRow("rsync 0") << Platform::Other << 0 << false << false;
    QTest::newRow("rsync 23") << Platform::Other << 23 << false << true;
    QTest::newRow("rsync 1") << Platform::MacOS << 1 << false << true;
    // A crashed process may still show code 0, so the exit status has to be looked at as well as
    // the code.
    QTest::newRow("rsync crash") << Platform::Other << 0 << true << true;
    QTest::newRow("robocopy 0") << Platform::Windows << 0 << false << false;
    // robocopy answers 1 when it has copied files, so the rsync rule would turn ordinary
    // successful copies into failures.
    QTest::newRow("robocopy 1, copied") << Platform::Windows << 1 << false << false;
    QTest::newRow("robocopy 7") << Platform::Windows << 7 << false << false;
    // With the row for 7 above, this pins the border: 7 still passes, 8 is the first failure.
    QTest::newRow("robocopy 8") << Platform::Windows << 8 << false << true;
    QTest::newRow("robocopy 16") << Platform::Windows << 16 << false << true;
    QTest::newRow("robocopy crash") << Platform::Windows << 1 << true << true;
}

void TestCopyRules::exitCodes() {
    QFETCH(Platform, platform);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(bool, failed);
    QCOMPARE(copyFailed(exitCode, crashed ? QProcess::CrashExit : QProcess::NormalExit, platform),
             failed);
}

// The result is the output folder plus the part of the media folder that lies below the input
// folder. If the media folder is not at or below it, there is no result.
void TestCopyRules::retainedFolders_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("expected"); // empty: no folder
    QTest::newRow("below") << Platform::Other << "/media"
                           << "/media/day1/cam"
                           << "/out"
                           << "/out/day1/cam";
    // Nothing lies between the two folders, so the output folder itself is the answer. That
    // differs from "no folder", and the trailing slash of the input must not upset the comparison.
    QTest::newRow("the input folder itself") << Platform::Other << "/media/"
                                             << "/media"
                                             << "/out"
                                             << "/out";
    // Both sides are normalised before they are compared: "/media/./x/.." becomes "/media" and
    // "/media//day1/" becomes "/media/day1", which leaves "day1".
    QTest::newRow("dots worked out") << Platform::Other << "/media/./x/.."
                                     << "/media//day1/"
                                     << "/out/"
                                     << "/out/day1";
    QTest::newRow("outside") << Platform::Other << "/media/a"
                             << "/media/b"
                             << "/out"
                             << "";
    // As plain text this starts with "/media/", but worked out it is "/etc". Comparing before the
    // dots are resolved would accept it.
    QTest::newRow("climbs through ..") << Platform::Other << "/media"
                                       << "/media/../etc"
                                       << "/out"
                                       << "";
    // Folders are compared name by name: "/media" is the start of the text "/media2/x" but not its
    // parent.
    QTest::newRow("name prefix is no parent") << Platform::Other << "/media"
                                              << "/media2/x"
                                              << "/out"
                                              << "";
    QTest::newRow("case differs") << Platform::MacOS << "/Media"
                                  << "/media/x"
                                  << "/out"
                                  << "";
    QTest::newRow("no input folder") << Platform::Other << ""
                                     << "/media/x"
                                     << "/out"
                                     << "";
    // Both paths depend on the current folder, so they are refused even though one reads as being
    // below the other.
    QTest::newRow("relative") << Platform::Other << "media"
                              << "media/x"
                              << "/out"
                              << "";
    // On Windows case and the kind of slash do not matter for the comparison, yet the kept part
    // retains the media path's own spelling: "Day1", not "day1". It is joined with backslashes,
    // while "E:/out" stays as given.
    QTest::newRow("windows below") << Platform::Windows << "C:\\Media"
                                   << "c:/media/Day1/cam"
                                   << "E:/out"
                                   << "E:/out\\Day1\\cam";
    QTest::newRow("windows other drive") << Platform::Windows << "C:\\media"
                                         << "D:\\media\\x"
                                         << "E:\\out"
                                         << "";
    QTest::newRow("windows share") << Platform::Windows << "\\\\srv\\share\\m"
                                   << "//SRV/share/m/x"
                                   << "E:\\out"
                                   << "E:\\out\\x";
    // A share's name is part of its root, so "share" on a server is not the folder "share" on
    // drive C.
    QTest::newRow("windows share vs drive") << Platform::Windows << "\\\\srv\\share"
                                            << "C:\\share\\x"
                                            << "E:\\out"
                                            << "";
    // "C:media" without a slash means a folder below drive C's current one, so it counts as
    // relative and is refused.
    QTest::newRow("windows drive-relative") << Platform::Windows << "C:media"
                                            << "C:media\\x"
                                            << "E:\\out"
                                            << "";
}

void TestCopyRules::retainedFolders() {
    QFETCH(Platform, platform);
    QFETCH(QString, input);
    QFETCH(QString, media);
    QFETCH(QString, out);
    QFETCH(QString, expected);
    const std::optional<QString> got = retainedSubfolder(input, media, out, platform);
    // No result becomes a null QString here, which Qt treats as equal to the empty text that marks
    // "no folder" in the table.
    QCOMPARE(got.value_or(QString()), expected);
}

void TestCopyRules::clipMemberTargets_data() {
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<QString>("card"); // empty: not in a card
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("expected"); // empty: refused
    // Joined as output folder, card name, member path. The card's name keeps files of the same
    // name from different cards apart.
    QTest::newRow("in a card") << Platform::Other << "B002"
                               << "PRIVATE/M4ROOT/CLIP/C0001.MP4"
                               << "/out/"
                               << "/out/B002/PRIVATE/M4ROOT/CLIP/C0001.MP4";
    QTest::newRow("beside the clip") << Platform::Other << ""
                                     << "A001R1/A001.0086400.dpx"
                                     << "/out"
                                     << "/out/A001R1/A001.0086400.dpx";
    // Both kinds of slash in a member's path separate folders on Windows and come out as
    // backslashes; the drive root keeps its single one.
    QTest::newRow("windows separators") << Platform::Windows << "P2A"
                                        << "CONTENTS\\VIDEO/0001AB.MXF"
                                        << "E:\\"
                                        << "E:\\P2A\\CONTENTS\\VIDEO\\0001AB.MXF";
    QTest::newRow("a backslash is a name's own on a Mac") << Platform::MacOS << ""
                                                          << "a\\b.wav"
                                                          << "/out"
                                                          << "/out/a\\b.wav";
    // Joined blindly, "/out/B002/../../etc/passwd" is "/etc/passwd", so the member is refused
    // instead of being given a target.
    QTest::newRow("climbs out") << Platform::Other << "B002"
                                << "../../etc/passwd"
                                << "/out"
                                << "";
    // The card's name is checked as well as the member's path: ".." would put the file at
    // "/CLIP/C0001.MP4", beside the output folder.
    QTest::newRow("card named ..") << Platform::Other << ".."
                                   << "CLIP/C0001.MP4"
                                   << "/out"
                                   << "";
    // The climb is hidden behind backslashes, so it must be looked for after splitting by the
    // platform's own separators. Joined, this would be "E:\x.wav".
    QTest::newRow("windows climbs out by backslashes") << Platform::Windows << ""
                                                       << "CLIP\\..\\..\\x.wav"
                                                       << "E:\\out"
                                                       << "";
    QTest::newRow("windows drive inside") << Platform::Windows << ""
                                          << "C:\\x.wav"
                                          << "E:\\out"
                                          << "";
}

// Where a camera clip's member lands below the output folder; never outside it.
void TestCopyRules::clipMemberTargets() {
    QFETCH(Platform, platform);
    QFETCH(QString, card);
    QFETCH(QString, relative);
    QFETCH(QString, out);
    QFETCH(QString, expected);
    ClipInfo clip;
    clip.family = qm::camera::Family::SonyXavcS;
    clip.inCard = !card.isEmpty();
    clip.cardName = card;
    ClipMember member;
    member.path = relative; // all of it below the clip's root
    const std::optional<QString> got = qm::copy::memberTarget(clip, member, out, platform);
    QCOMPARE(got.value_or(QString()), expected);
}

// A clip's members are held as the clip and made into items when asked for; what is done to one
// list or item never reaches another.
void TestCopyRules::clipItemsMadeWhenAsked() {
    ClipInfo clip;
    clip.family = qm::camera::Family::SonyXavcS;
    clip.inCard = true;
    clip.cardName = "CARD";
    // The second path steps out of the card's folder and stands between two good ones, to show
    // that a refusal touches neither neighbour.
    for (const QString relative : {"CLIP/C0001.MP4", "../C0002.MP4", "CLIP/C0003.MP4"}) {
        ClipMember member;
        member.path = "/media/CARD/" + relative;
        // "/media/CARD/" is 12 characters long, so the relative part starts there:
        // "CLIP/C0001.MP4" for the first member.
        member.relativeStart = 12;
        member.bytes = 7;
        clip.members.append(member);
    }
    ClipInfo plain;
    plain.fullpath = "/media/p.mov";
    qm::CopyItems items;
    items.append({"p", plain, "/out/p.mov"});
    items.appendMembers("C0001", clip, {0, 1, 2}, "/out", Platform::Other, "frames 1-2");
    // One plain item and three members. The refused member keeps its place in the list, so the
    // index of the third is still 3.
    QCOMPARE(items.size(), 4);
    const qm::CopyItem first = items.at(1);
    QCOMPARE(first.tapeName, QStringLiteral("C0001"));
    QCOMPARE(first.clip.fullpath, QStringLiteral("/media/CARD/CLIP/C0001.MP4"));
    QCOMPARE(first.clip.fn, QStringLiteral("C0001.MP4"));
    QCOMPARE(first.target, QStringLiteral("/out/CARD/CLIP/C0001.MP4"));
    QCOMPARE(first.range, QStringLiteral("frames 1-2"));
    QVERIFY(items.at(2).refusal.contains("would leave the output folder"));
    // target(), bytes() and refusal() answer for one item by its index and must agree with what
    // at() would put into the whole item.
    QCOMPARE(items.target(3), QStringLiteral("/out/CARD/CLIP/C0003.MP4"));
    QCOMPARE(items.bytes(3), qint64(7));
    QVERIFY(items.refusal(3).isEmpty());

    // Changes to a copy must stay in the copy. The checks below look at both lists after one item
    // is refused and a member is added here.
    qm::CopyItems changed = items;
    changed.refuse(3, "left out");
    // The same clip is added again with another output folder. Item 4 goes to "/elsewhere" while
    // item 3 keeps "/out", so the folder belongs to each batch and not to the clip.
    changed.appendMembers("C0001", clip, {0}, "/elsewhere", Platform::Other, QString());
    QCOMPARE(items.size(), 4);
    QVERIFY(items.refusal(3).isEmpty());
    QCOMPARE(changed.at(3).refusal, QStringLiteral("left out"));
    QCOMPARE(changed.at(3).target, QStringLiteral("/out/CARD/CLIP/C0003.MP4"));
    QCOMPARE(changed.target(4), QStringLiteral("/elsewhere/CARD/CLIP/C0001.MP4"));

    // Taken into another list, with the same clips or others.
    qm::CopyItems part;
    // Items are taken out of order and from two lists: C0003 first, then C0001 from the copy, then
    // the plain file. Each must bring its own target along.
    part.appendFrom(items, 3);
    part.appendFrom(changed, 1);
    part.appendFrom(items, 0);
    QStringList targets;
    for (const qm::CopyItem& item : part)
        targets << item.target;
    QCOMPARE(targets,
             (QStringList{"/out/CARD/CLIP/C0003.MP4", "/out/CARD/CLIP/C0001.MP4", "/out/p.mov"}));
}

void TestCopyRules::statusLine_data() {
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("copied"); // negative: nothing finished yet
    QTest::addColumn<double>("cursize");
    QTest::addColumn<double>("percentageDone");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("expected");
    const QString tail = QStringLiteral("   Copying: A001.mov");
    // Done is 3 GB plus half of the current 2 GB, so 4 GB. In 100 s that is 4096 MB / 100 = 40.96
    // MB/s, shown as 41.0. The whole 10240 MB then take 250 s, and the ETA is the start plus 4:10.
    QTest::newRow("worked example") << 10.0 << 3.0 << 2.0 << 50.0 << 100.0 << "10:00:00:00"
                                    << "Total: 10.0 GB. Currently done: 4.0 GB, Speed: 41.0 "
                                       "MB/s.   ETA: 10:04:10" +
                                           tail;
    // The same 250 s from 23:59:00 run past the end of the day and must come out as 00:03:10, not
    // 24:03:10.
    QTest::newRow("past midnight") << 10.0 << 3.0 << 2.0 << 50.0 << 100.0 << "23:59:00:00"
                                   << "Total: 10.0 GB. Currently done: 4.0 GB, Speed: 41.0 "
                                      "MB/s.   ETA: 00:03:10" +
                                          tail;
    QTest::newRow("nothing reported yet") << 10.0 << -1.0 << 2.0 << 0.0 << 5.0 << "10:00:00:00"
                                          << "waiting for copy to start";
    // Nothing measurable has been copied, so the speed would be 0 and the remaining time a
    // division by it; the waiting text stands instead.
    QTest::newRow("only files of size 0.0") << 0.0 << 0.0 << 0.0 << 100.0 << 5.0 << "10:00:00:00"
                                            << "waiting for copy to start";
    // Halves of the exact value go to even; the total is rounded to three decimals, without the
    // sum's binary noise.
    QTest::newRow("0.25 and a total of 0.1 + 0.2")
        << 0.1 + 0.2 << 0.25 << 0.0 << 0.0 << 2.0 << "10:00:00:00"
        << "Total: 0.3 GB. Currently done: 0.2 GB, Speed: 128.0 MB/s.   ETA: "
           "10:00:02" +
               tail;
    // The double nearest 0.35 lies just below it and prints as 0.3. The ETA uses the unrounded
    // speed: 1024 / 0.35 = 2925.7 s, cut to 48:45.
    QTest::newRow("0.35 held below") << 1.0 << 0.35 << 0.0 << 0.0 << 1024.0 << "10:00:00:00"
                                     << "Total: 1.0 GB. Currently done: 0.3 GB, Speed: 0.3 "
                                        "MB/s.   ETA: 10:48:45" +
                                            tail;
    // The double nearest 0.45 lies just above it and prints as 0.5. The time is 1024 / 0.45 =
    // 2275.6 s, so 37:55 with the fraction dropped.
    QTest::newRow("0.45 held above") << 1.0 << 0.45 << 0.0 << 0.0 << 1024.0 << "10:00:00:00"
                                     << "Total: 1.0 GB. Currently done: 0.5 GB, Speed: 0.5 "
                                        "MB/s.   ETA: 10:37:55" +
                                            tail;
}

void TestCopyRules::statusLine() {
    QFETCH(double, total);
    QFETCH(double, copied);
    QFETCH(double, cursize);
    QFETCH(double, percentageDone);
    QFETCH(double, elapsed);
    QFETCH(QString, start);
    QFETCH(QString, expected);
    Figures figures;
    figures.totalSizeToCopy = qm::GbFigure(total);
    // Left unset for a negative column, which is the state before a first file has finished.
    if (copied >= 0)
        figures.totalAmountCopied = qm::GbFigure(copied);
    figures.cursize = cursize;
    figures.percentageDone = percentageDone;
    figures.elapsed = elapsed;
    figures.feedbackname = QStringLiteral("A001.mov");
    QCOMPARE(feedbackLine(figures, Timecode("25", start)), expected);
}

// No application object is made, since these rules need neither a window nor an event loop. A test
// added here that relies on events or timers would need another main.
QTEST_APPLESS_MAIN(TestCopyRules)
#include "tst_copyrules.moc"
