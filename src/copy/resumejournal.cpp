#include "copy/resumejournal.h"

#include "copy/copyrules.h"
#include "copy/mhl.h"

#include <QDir>
#include <nlohmann/json.hpp>
#include <xxhash.h>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

using Json = nlohmann::json;

// Each line is the entry as JSON (whose strings never hold a raw tab or line break, whatever the
// file names hold), a tab, and the XXH64 of the JSON text in hex: a line cut short or changed
// fails its check and is passed over, and the lines before it stay good.
QByteArray lineOf(const ResumeJournal::Entry& entry) {
    const Json json{{"path", entry.path.toStdString()},
                    {"size", entry.size},
                    {"modified", entry.modified},
                    {"source_modified", entry.sourceModified},
                    {"xxh64", verified::hashText(entry.xxh64).toStdString()}};
    const QByteArray text = QByteArray::fromStdString(json.dump());
    return text + '\t' +
           QByteArray::number(quint64(XXH64(text.constData(), size_t(text.size()), 0)), 16) + '\n';
}

std::optional<ResumeJournal::Entry> entryOf(const QByteArray& line) {
    const int tab = line.lastIndexOf('\t');
    if (tab < 0)
        return std::nullopt;
    const QByteArray text = line.left(tab);
    bool ok = false;
    const quint64 check = line.mid(tab + 1).toULongLong(&ok, 16);
    if (!ok || check != XXH64(text.constData(), size_t(text.size()), 0))
        return std::nullopt;
    const Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    try {
        ResumeJournal::Entry entry;
        entry.path = QString::fromStdString(json.at("path").get<std::string>());
        entry.size = json.at("size").get<qint64>();
        entry.modified = json.at("modified").get<qint64>();
        entry.sourceModified = json.at("source_modified").get<qint64>();
        entry.xxh64 =
            QByteArray::fromStdString(json.at("xxh64").get<std::string>()).toULongLong(&ok, 16);
        if (!ok || entry.path.isEmpty() || entry.size < 0)
            return std::nullopt;
        return entry;
    } catch (const Json::exception&) {
        // Checked yet not ours (another version's fields): passed over like a torn line.
        return std::nullopt;
    }
}

// The line written out to the disk and waited for, as the verified engine flushes each copy: on
// Linux its data only (sync_file_range), which commits no file system journal. An fdatasync
// after every file would cost a commit each, thirty times the copy of a small file; the line
// needs no more than its copy has, which is made durable with it by the sync before the
// manifest. A line that outlives its copy in a power cut finds no copy of its size and time, and
// the file is copied again.
bool syncData(QFile& file, qint64 from, qint64 bytes) {
#ifdef Q_OS_WIN
    Q_UNUSED(from);
    Q_UNUSED(bytes);
    return ::_commit(file.handle()) == 0;
#else
#ifdef Q_OS_LINUX
    const unsigned flags =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(file.handle(), from, bytes, flags) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE)
        return false;
#else
    Q_UNUSED(from);
    Q_UNUSED(bytes);
#endif
    return ::fdatasync(file.handle()) == 0;
#endif
}

} // namespace

QString ResumeJournal::pathIn(const QString& root) {
    return root + QStringLiteral("/ascmhl/.quillmere-resume.journal");
}

ResumeJournal::~ResumeJournal() = default;

bool ResumeJournal::open(const QString& folder, QString* error) {
    file.close();
    entries.clear();
    root.clear();
    tornTail = false;
    const QString path = pathIn(folder);
    if (mhl::isLink(QFileInfo(path).path(), error) || mhl::isLink(path, error))
        return false;
    const copy::PathKind kind = copy::inspectPath(path);
    if (kind.kind == copy::PathKind::Regular) {
        if (kind.size > maxBytes) {
            *error = QStringLiteral("%1 holds %2 bytes, more than the %3 a journal of a million "
                                    "files takes; it is not read")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(kind.size)
                         .arg(maxBytes);
            return false;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("could not read %1: %2")
                         .arg(QDir::toNativeSeparators(path), in.errorString());
            return false;
        }
        const QByteArray bytes = in.read(maxBytes);
        if (in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("could not read %1: %2")
                         .arg(QDir::toNativeSeparators(path), in.errorString());
            return false;
        }
        // The last line counts only with its line end: without it, it was cut short, and the
        // next line starts on a line of its own.
        tornTail = !bytes.isEmpty() && !bytes.endsWith('\n');
        int start = 0;
        for (int end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', start)) {
            if (const auto entry = entryOf(bytes.mid(start, end - start)))
                entries.insert(entry->path, *entry);
            start = end + 1;
        }
    } else if (kind.kind != copy::PathKind::Missing) {
        *error = QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
        return false;
    }
    root = folder;
    return true;
}

std::optional<ResumeJournal::Entry> ResumeJournal::find(const QString& path) const {
    const auto found = entries.constFind(path);
    if (found == entries.cend())
        return std::nullopt;
    return *found;
}

bool ResumeJournal::add(const QVector<Entry>& added, QString* error) {
    if (!isOpen()) {
        *error = QStringLiteral("the journal is not open");
        return false;
    }
    if (added.isEmpty())
        return true;
    QByteArray lines;
    for (const Entry& entry : added)
        lines += lineOf(entry);
    return append(lines, error);
}

bool ResumeJournal::append(const QByteArray& line, QString* error) {
    const QString path = pathIn(root);
    if (!file.isOpen()) {
        if (!mhl::makeHistoryFolder(root, error) || mhl::isLink(path, error))
            return false;
        file.setFileName(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            *error = QStringLiteral("could not open %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
            return false;
        }
    }
    const qint64 before = file.size();
    const QByteArray bytes = tornTail ? '\n' + line : line;
    if (file.write(bytes) == bytes.size() && file.flush() && syncData(file, before, bytes.size())) {
        tornTail = false;
        return true;
    }
    *error = QStringLiteral("could not write %1: %2")
                 .arg(QDir::toNativeSeparators(path), file.errorString());
    // Cut back, so that no torn line stays; failing that, the next line starts on its own.
    if (!file.resize(before))
        tornTail = true;
    return false;
}

bool ResumeJournal::remove(QString* error) {
    file.close();
    entries.clear();
    if (root.isEmpty())
        return true;
    const QString folder = root;
    root.clear();
    return removeFrom(folder, error);
}

bool ResumeJournal::removeFrom(const QString& folder, QString* error) {
    const QString path = pathIn(folder);
    // A link in its place is removed, not what it leads to.
    if (copy::inspectPath(path).kind == copy::PathKind::Missing || QFile::remove(path))
        return true;
    *error = QStringLiteral("could not remove %1").arg(QDir::toNativeSeparators(path));
    return false;
}

std::optional<int> resumableFiles(const QString& root) {
    ResumeJournal journal;
    QString error;
    if (!journal.open(root, &error) || journal.count() == 0)
        return std::nullopt;
    return journal.count();
}

} // namespace qm
