#include "jobmodel.h"

#include "copy/copyitem.h"
#include "copy/copyrules.h"
#include "matching/matcher.h"

#include <algorithm>
#include <functional>

namespace qm {

void JobModel::appendNames(const QStringList& names) {
    entries.reserve(entries.size() + names.size());
    for (const QString& name : names) {
        listNames.append(name);
        entries.append(CsvInfo(name));
    }
}

void JobModel::appendListEntries(const QVector<ListEntry>& more) {
    entries.reserve(entries.size() + more.size());
    listNames.reserve(listNames.size() + more.size());
    for (const ListEntry& e : more) {
        // A name that comes with several reels or paths is held that often, as a summary's
        // repeated names are: the scan takes each name once.
        listNames.append(e.name);
        CsvInfo entry(e.name);
        entry.reel = e.reel;
        entry.listedPath = e.sourcePath;
        entries.append(std::move(entry));
    }
}

QList<CopyItem> JobModel::copyItems(const QString& outputFolder, Platform platform) const {
    QList<CopyItem> items;
    for (const MatchPair& pair : pairs) {
        const QString& tape = entries.at(pair[0]).basename;
        const ClipInfo& clip = records.at(pair[1]);
        if (!clip.isClip()) {
            items.append({tape, clip, copy::targetPath(outputFolder, clip.fn, platform)});
            continue;
        }
        if (clip.incomplete) {
            // Copied as if whole, it would be found missing only at the conform.
            CopyItem item{tape, clip, QString()};
            item.refusal = QStringLiteral("the clip is incomplete: ") + clip.incompleteReason;
            items.append(item);
            continue;
        }
        // Every member, under the listed name, so that the reports group them.
        for (const ClipMember& member : clip.members) {
            CopyItem item{tape, memberRecord(member, platform), QString()};
            if (const std::optional<QString> target =
                    copy::memberTarget(clip, member, outputFolder, platform))
                item.target = *target;
            else
                item.refusal = QStringLiteral("its path below the clip's folder would leave the "
                                              "output folder");
            items.append(item);
        }
    }
    return items;
}

QSet<QString> JobModel::loadedFileNames() const {
    QSet<QString> names;
    names.reserve(records.size());
    for (const ClipInfo& clip : records)
        names.insert(clip.fn);
    return names;
}

bool JobModel::findmatches(bool allowMultipleTargets) {
    total.reset();
    pairs.clear();
    if (entries.isEmpty())
        return false;

    QStringList names;
    names.reserve(entries.size());
    for (const CsvInfo& entry : qAsConst(entries))
        names.append(entry.basename);
    QVector<QVector<int>> found = matchRecords(names, records);
    // A name that several records answer: the entry's path and reel pick its own.
    for (int i = 0; i < entries.size(); ++i)
        if (found.at(i).size() > 1)
            found[i] =
                selectRecords(found.at(i), entries.at(i).listedPath, entries.at(i).reel, records);

    // Database order, then media order: the pairs, the last match as source and the sum all
    // come out as the plain double loop gives them.
    for (int i = 0; i < entries.size(); ++i) {
        CsvInfo& entry = entries[i];
        entry.state = CsvInfo::State::NotFound;
        entry.matchlist = found.at(i);
        entry.sourcepath.clear();
        for (int j : found.at(i)) {
            entry.state = CsvInfo::State::Found;
            entry.sourcepath = records.at(j).fullpath;
            pairs.append({i, j});
            total.add(records.at(j).fileSize);
        }
        if (!allowMultipleTargets && entry.matchlist.size() > 1)
            entry.state = CsvInfo::State::Multiple;
    }
    return true;
}

QVector<int> JobModel::pairedWith(int side, int row) const {
    QVector<int> rows;
    for (const MatchPair& pair : pairs)
        if (pair[side] == row)
            rows.append(pair[1 - side]);
    return rows;
}

void JobModel::removeEntries(const QList<int>& rows) {
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int row : qAsConst(sorted))
        if (row >= 0 && row < entries.size())
            entries.removeAt(row);
}

void JobModel::clearMedia() {
    records.clear();
    pairs.clear();
}

QStringList JobModel::missingNames() const {
    QStringList names;
    for (const CsvInfo& entry : entries)
        if (entry.sourcepath.isEmpty())
            names.append(entry.basename);
    return names;
}

QByteArray JobModel::missingListBytes() const {
    QString text;
    for (const QString& name : missingNames())
        text += name + QLatin1Char('\n');
    // toUtf8 writes no byte order mark and turns a lone surrogate into '?'.
    return text.toUtf8();
}

int JobModel::missingCount() const {
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const CsvInfo& e) { return e.sourcepath.isEmpty(); }));
}

bool JobModel::allFoundOnce() const {
    return std::all_of(entries.begin(), entries.end(), [](const CsvInfo& e) {
        return !e.matchlist.isEmpty() && e.state == CsvInfo::State::Found;
    });
}

QString JobModel::matchStatusLine() const {
    // The missing count is the rows of the Missing Files table: entries without a file.
    return QStringLiteral("Amount to copy: %1 GB, %2 file(s) are missing.")
        .arg(total.text())
        .arg(missingCount());
}

} // namespace qm
