#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Clip lists besides the summary: CMX 3600 edit decision lists and Avid Log Exchange files. Both
// are plain text in UTF-8 or Latin-1, and both can name one clip in several ways ("kinds"): an
// EDL by its media file, its clip name and its reel; an ALE by the columns "Source File",
// "Filename", "Tape" and "Name". The caller picks one kind and gets the names of that kind.
namespace qm {

enum class ListFormat { Summary, Edl, Ale };

// The format of a list file, told by its content: a first non-empty line "Heading" makes an ALE,
// a CMX 3600 event line an EDL. UTF-16 text (a zero byte in the first 64 KiB) is a summary, and
// so is text whose summary header line ("_ TAPE NAME _") comes before any event line. When the
// content matches neither list, the extension decides: ".edl" and ".ale" go to their readers,
// which then say what is wrong with the file; anything else is a summary, as every file was.
ListFormat detectListFormat(const QByteArray& bytes, const QString& path);

// What an EDL or ALE says about its clips. Only kinds that some event or row has a value of are
// listed, in order of preference; kind 0 is the one to offer first. An EDL names few clips many
// times, so events or rows with the same texts are one record. The records are in order of
// first appearance; those that name nothing are left out.
struct ClipList {
    ListFormat format = ListFormat::Edl;
    QStringList kinds;  // labels for the user: "File name", "Clip name", "Reel name", or the column
    QStringList keys;   // the same kinds as a command line names them: "file", "clip", "reel", or
                        // the column as the file spells it
    QVector<int> cells; // per record, for each kind in turn: the index of its value, or -1
                        // where it has none of that kind
    // Per record, what tells clips of one name apart (cards restart their clip numbers): the
    // index of its reel (an EDL's reel, an ALE's "Tape") and of its source path as the list
    // gives it (an EDL's FROM CLIP / FROM FILE / SOURCE FILE, an ALE's "Source File", else
    // "Filename"), or -1. Empty in a list built without them.
    QVector<int> reels;
    QVector<int> paths;
    // The names of the cells, as the bytes of the list: one after another in `valueBytes`, the
    // n-th ending at valueEnds[n]. Only the names asked for are compared and decoded.
    QByteArray valueBytes;
    QVector<int> valueEnds;
    bool latin1 = false; // else UTF-8

    int recordCount() const { return kinds.isEmpty() ? 0 : cells.size() / kinds.size(); }
    int valueCount() const { return valueEnds.size(); }
    QString valueAt(int index) const;
    void addValue(const QString& name); // as UTF-8
    // The value of a kind in a record; "" where it has none.
    QString value(int record, int kind) const;
};

// Reads an EDL. Per event line, the kinds are:
// - the media file: the last path element of "* FROM CLIP:", "* FROM FILE:" or "* SOURCE FILE:",
//   or else a "* FROM CLIP NAME:" / "* TO CLIP NAME:" value that ends in an extension the scan
//   takes (see below);
// - the clip name: a "* FROM CLIP NAME:" / "* TO CLIP NAME:" value without one;
// - the reel name, unless it stands for black or an auxiliary source (BL, BLK, BLACK, AX, AUX).
// Of two event lines with one number (a dissolve or wipe) the first is the outgoing clip, which
// takes the first "FROM" comments after either line; "TO CLIP NAME" belongs to the incoming one.
// A black event names nothing, whatever its comments say. Nothing, with the reason in *error,
// when the text has no event lines or no event names a clip.
std::optional<ClipList> parseEdl(const QByteArray& bytes, QString* error);

// Reads an ALE: the values of the columns "Source File", "Filename", "Tape" and "Name" (in this
// order, letter case of the column names aside) of every Data row; a row may end early. Of a
// "Source File" or "Filename" value only the last path element counts.
// Nothing, with the reason in *error, when the text is not an ALE, has none of these columns, or
// no row has a value in them.
//
// In both lists a file name loses its extension when that is one of the media files' extensions
// (listNameExtensions), since the scan compares names without extension; other dots stay
// ("ZZ100_501.LAY3.01"), and so do camera files' extensions, which a clip answers to whole.
std::optional<ClipList> parseAle(const QByteArray& bytes, QString* error);

// The kind that `key` names: for an EDL "file", "clip" or "reel", for an ALE a column name, in
// any letter case. -1 when the list has no such kind.
int findKind(const ClipList& list, const QString& key);

// The names of the list when matching by `kind`: each record gives its value of that kind or,
// where it has none, its value of the next kind it has, going on through the kinds after the
// chosen one and then from the first kind. Names in order of first appearance, each once.
QStringList listNames(const ClipList& list, int kind);

// A clip that a list names: the name to match by, and what selects among several media records
// that answer it (see selectRecords in matching/matcher.h).
struct ListEntry {
    QString name;
    QString reel;       // "" for none
    QString sourcePath; // "" for none
};

// The entries of the list when matching by `kind`: the names of listNames(), each once for every
// distinct reel and source path it comes with, in order of first appearance. A record without a
// source path adds none where a record of the same name and reel has one; an entry whose name is
// its reel is one entry whatever its paths (a card's or a tape's clips are all of that reel).
QVector<ListEntry> listEntries(const ClipList& list, int kind);

// What the question "Match clips of <file> by:" shows for each kind: how many entries choosing it
// gives (listEntries) and the first value of that kind itself.
struct KindInfo {
    QString label;
    QString key;
    int count = 0;
    QString example;
    // Matching by reel and timecode (see listToMatch): the list's events, of which `count`
    // found a clip; -1 for a kind of names.
    int events = -1;
    // Whether `count` was counted: not before media with timecode are loaded.
    bool counted = true;
    bool preselected = false; // the kind the question offers first
};
QList<KindInfo> kindInfos(const ClipList& list);

// The bytes of a list file. Nothing, with the reason in *error, when it is no regular file, is
// larger than 1 GiB, or cannot be read.
std::optional<QByteArray> readListFile(const QString& path, QString* error);

} // namespace qm
