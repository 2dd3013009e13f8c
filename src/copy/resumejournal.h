#pragma once

#include <QFile>
#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <optional>

// The files a verified pull has finished into one output folder, so that a pull stopped or killed
// on the way and started again skips them without reading them again. It lives in the folder's
// ascmhl/ under a hidden name and goes once a job has recorded everything in a manifest.
namespace qm {

class ResumeJournal {
public:
    struct Entry {
        QString path; // the target, relative to the output folder, with '/'
        qint64 size = 0;
        // In ns since 1970, as copy::inspectPath gives them: the copy's, and the source's (the
        // same for a new copy, whose time the engine sets; a file found identical keeps its own).
        qint64 modified = 0;
        qint64 sourceModified = 0;
        quint64 xxh64 = 0;
    };

    // The most that is read: a journal of a million files is about 200 MB.
    static constexpr qint64 maxBytes = qint64(1) << 30;

    // The journal's path in the output folder `root`.
    static QString pathIn(const QString& root);

    ~ResumeJournal();

    // Reads the journal of `root`, when it has one; a line that a kill or a full drive cut short,
    // or that is not as it was written, is passed over. False, with the reason, when the journal
    // cannot be used at all (a link, too large, unreadable): then nothing is skipped and nothing
    // is added to it.
    bool open(const QString& root, QString* error);
    // Whether open() succeeded.
    bool isOpen() const { return !root.isEmpty(); }
    int count() const { return int(entries.size()); }
    // What open() read for `path`: an earlier run's word. What is added since is on the disk only.
    std::optional<Entry> find(const QString& path) const;
    // Appends one line a file and has them written out to the disk before it returns (as the
    // verified engine flushes a copy), in one write for the lot. On failure, with the reason, the
    // journal is cut back to what it held, so that no later line is glued to a torn one.
    bool add(const QVector<Entry>& added, QString* error);
    bool add(const Entry& entry, QString* error) { return add(QVector<Entry>{entry}, error); }
    // Removes the journal from the disk; open() is needed again to add to it.
    bool remove(QString* error);
    // The same for the journal of `root`, read or not.
    static bool removeFrom(const QString& root, QString* error);

private:
    bool append(const QByteArray& line, QString* error);

    QString root;
    QFile file; // opened at the first add()
    bool tornTail = false;
    QHash<QString, Entry> entries;
};

// The number of files that the journal of `root` holds, or nothing when it has none (or none that
// can be read): what is asked before a pull is resumed.
std::optional<int> resumableFiles(const QString& root);

} // namespace qm
