#include "outputchecks.h"

#include "copy/copyrules.h"
#include "core/job/clashes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <optional>

namespace qm {

namespace {

// More would make the box taller than the screen; the first ones tell what is wrong.
constexpr int foldersShown = 10;

// The path as the file system finds it: absolute, with links and ".." steps resolved as far as it
// exists, the rest cleaned and appended. `existing` gets the folder that exists: where a missing
// output folder would be made.
QString resolved(const QString& path, QString* existing = nullptr) {
    // Not QFileInfo's absolute path: it drops ".." steps by their names alone.
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    // Before any lexical cleaning: "out/../media" is wherever the link "out" leads.
    QString head = QFileInfo(absolute).canonicalFilePath();
    QString rest;
    if (head.isEmpty()) {
        // Up the path as written, so that a ".." after a link that exists still counts from
        // where the link leads.
        head = absolute;
        for (;;) {
            const QFileInfo info(head);
            const QString canonical = info.canonicalFilePath();
            if (!canonical.isEmpty()) {
                head = canonical;
                break;
            }
            const QString parent = info.path();
            if (parent == head)
                break;
            rest.prepend(QLatin1Char('/') + info.fileName());
            head = parent;
        }
    }
    if (existing)
        *existing = head;
    return QDir::cleanPath(head + rest);
}

QString separator(Platform platform) {
    return platform == Platform::Windows ? QStringLiteral("\\") : QStringLiteral("/");
}

// Both keys of targetKey: whether `path` is `folder` or lies below it.
bool keyWithin(const QString& path, const QString& folder, Platform platform) {
    if (path == folder)
        return true;
    const QString sep = separator(platform);
    return path.startsWith(folder.endsWith(sep) ? folder : folder + sep);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A path as the user gave it, and where it leads when a link or ".." takes it elsewhere.
QString shown(const QString& given, const QString& real) {
    const QString clean = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
    if (clean == real)
        return native(clean);
    return QStringLiteral("%1 (that is %2)").arg(native(clean), native(real));
}

struct Folder {
    QString given;
    QString real;
    QString key;
};

Folder folderOf(const QString& given, Platform platform) {
    const QString real = resolved(given);
    return {given, real, targetKey(real, platform)};
}

// The keys of what each folder holds, read once a folder: a look at each of ten thousand targets
// one by one would keep the window waiting. A link counts where it leads to something, as
// QFileInfo::exists() counts it.
class FolderNames {
public:
    explicit FolderNames(Platform os) : platform(os) {}

    bool exists(const QString& path, const QString& key) {
        const QString folder = QFileInfo(path).path();
        auto found = keys.find(folder);
        if (found == keys.end()) {
            QSet<QString> names;
            QDirIterator it(folder,
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                if (!it.fileInfo().isSymLink() || it.fileInfo().exists())
                    names.insert(targetKey(it.filePath(), platform));
            }
            found = keys.insert(folder, names);
        }
        return found->contains(key);
    }

private:
    Platform platform;
    QHash<QString, QSet<QString>> keys;
};

// The bytes the copy would write: each target once, at its largest source; a target that holds a
// file already is skipped by either engine.
qint64 bytesToWrite(const CopyItems& items, Platform platform, const QString& itemsFolder,
                    const QString& output) {
    const auto targetOf = [&](int k) {
        return itemsFolder.isEmpty() ? items.target(k)
                                     : copy::targetBelow(items.target(k), itemsFolder, output);
    };
    FolderNames there(platform);
    qint64 total = 0;
    forEachTarget(items, platform, targetOf, [&](const std::vector<int>& same) {
        const QString target = targetOf(same.front());
        if (there.exists(target, targetKey(target, platform)))
            return;
        qint64 largest = 0;
        for (const int k : same)
            largest = std::max(largest, items.bytes(k));
        total += largest;
    });
    return total;
}

QString sizeText(qint64 bytes) {
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

std::optional<OutputProblem> spaceProblem(const CopyItems& items, const QString& output,
                                          const QString& existing, Platform platform,
                                          const QString& itemsFolder) {
    const qint64 needed = bytesToWrite(items, platform, itemsFolder, output);
    QStorageInfo drive(existing);
    if (!drive.isValid() || needed <= drive.bytesAvailable())
        return std::nullopt;
    const qint64 available = drive.bytesAvailable();
    QString toCopy = sizeText(needed);
    QString free = sizeText(available);
    // Rounded alike, the figures would not show why.
    if (toCopy == free) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        toCopy += QStringLiteral(" (%1 bytes)").arg(english.toString(needed));
        free += QStringLiteral(" (%1 bytes)").arg(english.toString(available));
    }
    OutputProblem problem{OutputProblem::Kind::NoSpace,
                          QStringLiteral("Not enough free space for the output folder %1: the "
                                         "files to copy take %2, the drive %3 has %4 free.")
                              .arg(native(output), toCopy, native(drive.rootPath()), free),
                          QStringLiteral("Make room on that drive, or choose an output folder on "
                                         "a drive with more free space."),
                          {}};
    problem.bytesToCopy = needed;
    problem.bytesFree = available;
    return problem;
}

std::optional<OutputProblem> writeProblem(const QString& output, const QString& real,
                                          const QString& existing) {
    // The one sure test: the system's answer to a real file, removed again at once.
    QTemporaryFile probe(existing + QStringLiteral("/.quillmere-probe-XXXXXX"));
    if (probe.open())
        return std::nullopt;
    const QString text =
        existing == real
            ? QStringLiteral("The output folder %1 cannot be written: %2.")
                  .arg(native(output), probe.errorString())
            : QStringLiteral("The output folder %1 cannot be made: %2 cannot be written: %3.")
                  .arg(native(output), native(existing), probe.errorString());
    return OutputProblem{OutputProblem::Kind::NotWritable,
                         text,
                         QStringLiteral("Choose a folder you may write to, or have the drive or "
                                        "the folder made writable for you."),
                         {}};
}

// The media folders of the job: those of the items' sources, and of `picked` those that hold a
// source (a folder picked but never searched brought nothing).
QList<Folder> jobMediaFolders(const CopyItems& items, const QStringList& picked,
                              Platform platform) {
    QList<Folder> folders;
    QSet<QString> seen;
    for (int k = 0; k < items.size(); ++k) {
        const QString folder = items.folder(k);
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        folders.append(folderOf(folder, platform));
    }
    const int sources = folders.size();
    for (const QString& given : picked) {
        if (given.isEmpty())
            continue;
        const Folder folder = folderOf(given, platform);
        if (std::any_of(folders.cbegin(), folders.cbegin() + sources,
                        [&](const Folder& f) { return keyWithin(f.key, folder.key, platform); }))
            folders.append(folder);
    }
    return folders;
}

std::optional<OutputProblem> outputInMedia(const QList<Folder>& media, const Folder& out,
                                           Platform platform) {
    // The outermost: the user has to leave all of them.
    const Folder* around = nullptr;
    for (const Folder& folder : media)
        if (keyWithin(out.key, folder.key, platform) &&
            (!around || folder.key.size() < around->key.size()))
            around = &folder;
    if (!around)
        return std::nullopt;
    const QString where =
        around->key == out.key
            ? QStringLiteral("The output folder %1 is the media folder %2.")
            : QStringLiteral("The output folder %1 lies inside the media folder %2.");
    return OutputProblem{
        OutputProblem::Kind::OutputInMedia,
        where.arg(shown(out.given, out.real), shown(around->given, around->real)),
        QStringLiteral("Choose an output folder outside the media folders: the next search of "
                       "%1 would find every copy beside its original, and each clip would show "
                       "\"Matches 2 items!\".")
            .arg(native(around->real)),
        {around->given}};
}

std::optional<OutputProblem> mediaInOutput(QList<Folder> media, const Folder& out,
                                           Platform platform) {
    std::sort(media.begin(), media.end(),
              [](const Folder& a, const Folder& b) { return a.key < b.key; });
    // Each folder once, those inside another one left to it.
    QList<const Folder*> inside;
    for (const Folder& folder : qAsConst(media))
        if (folder.key != out.key && keyWithin(folder.key, out.key, platform) &&
            (inside.isEmpty() || !keyWithin(folder.key, inside.last()->key, platform)))
            inside.append(&folder);
    if (inside.isEmpty())
        return std::nullopt;
    OutputProblem problem{OutputProblem::Kind::MediaInOutput,
                          QStringLiteral("The output folder %1 holds media folders of this job:")
                              .arg(shown(out.given, out.real)),
                          QStringLiteral("Choose an output folder that holds none of them: a "
                                         "search of the output folder would find every copy "
                                         "beside its original."),
                          {}};
    for (const Folder* folder : qAsConst(inside)) {
        problem.folders.append(folder->given);
        if (problem.folders.size() <= foldersShown)
            problem.text += QStringLiteral("\n    ") + shown(folder->given, folder->real);
    }
    if (inside.size() > foldersShown)
        problem.text += QStringLiteral("\n    and %1 more").arg(inside.size() - foldersShown);
    return problem;
}

} // namespace

QList<OutputProblem> checkOutput(const CopyItems& items, const QString& outputFolder,
                                 const QStringList& mediaFolders, Platform platform,
                                 const QString& itemsFolder) {
    QList<OutputProblem> problems;
    QString existing;
    Folder out{outputFolder, resolved(outputFolder, &existing), QString()};
    out.key = targetKey(out.real, platform);
    const QList<Folder> media = jobMediaFolders(items, mediaFolders, platform);
    for (const std::optional<OutputProblem>& problem :
         {outputInMedia(media, out, platform), mediaInOutput(media, out, platform),
          writeProblem(outputFolder, out.real, existing),
          spaceProblem(items, outputFolder, existing, platform, itemsFolder)})
        if (problem)
            problems.append(*problem);
    return problems;
}

QList<OutputProblem> checkOutputs(const CopyItems& items, const QStringList& outputFolders,
                                  const QStringList& mediaFolders, Platform platform) {
    QList<OutputProblem> problems;
    for (int i = 0; i < outputFolders.size(); ++i)
        problems += checkOutput(items, outputFolders.at(i), mediaFolders, platform,
                                i > 0 ? outputFolders.first() : QString());
    return problems;
}

QList<QStringList> sameDriveFolders(const QStringList& outputFolders) {
    QList<QStringList> groups;
    QHash<QString, int> groupOf;
    for (const QString& folder : outputFolders) {
        QString existing;
        resolved(folder, &existing);
        const QStorageInfo drive(existing);
        // The mount point tells two file systems apart where the device's name may not (tmpfs).
        const QString key = drive.device() + QLatin1Char('\n') + drive.rootPath();
        const auto found = groupOf.constFind(key);
        if (found == groupOf.cend()) {
            groupOf.insert(key, groups.size());
            groups.append({folder});
        } else {
            groups[*found].append(folder);
        }
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const QStringList& g) { return g.size() < 2; }),
                 groups.end());
    return groups;
}

QString sameDriveText(const QList<QStringList>& groups) {
    QString text = QStringLiteral("These output folders are on the same drive, so their copies "
                                  "are not independent of each other:");
    for (const QStringList& group : groups) {
        text += QLatin1Char('\n');
        for (const QString& folder : group)
            text += QStringLiteral("\n    ") + QDir::toNativeSeparators(folder);
    }
    return text;
}

QString outputProblemsText(const QList<OutputProblem>& problems) {
    QString text = QStringLiteral("Nothing was copied:");
    for (const OutputProblem& problem : problems)
        text += QStringLiteral("\n\n") + problem.text + QLatin1Char('\n') + problem.todo;
    return text;
}

} // namespace qm
