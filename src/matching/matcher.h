#pragma once

#include "import/clipinfo.h"

#include <QList>
#include <QStringList>
#include <QVector>

namespace qm {

// For each name, the ascending positions of the texts that contain it (case-sensitive substring
// test); an empty name is found nowhere. One pass over all texts with a multi-pattern automaton,
// so that ten thousand names against a hundred thousand files take a fraction of a second.
QVector<QVector<int>> findOccurrences(const QStringList& names, const QStringList& texts);

// The same result by the plain double loop; the reference for tests and the benchmark.
QVector<QVector<int>> findOccurrencesPlain(const QStringList& names, const QStringList& texts);

// For each entry name, the ascending positions of the media records it matches. A plain file
// matches when the name occurs in its stem (findOccurrences); a camera clip when the name is one
// of the clip's own names (ClipInfo::names). Both sides compare in Unicode normal form C, so that
// a composed name in a list finds a file that a Mac wrote decomposed.
QVector<QVector<int>> matchRecords(const QStringList& names, const QList<ClipInfo>& records);

// Of the records that answer one entry's name (`found`, ascending), those the entry's list says
// it means, when the list tells: first the ones whose path ends in the most of the last elements
// of `listedPath` (at least its file name; any system's separators), then of those the ones whose
// card folder, clip folder or own folder is named `reel`. A step that keeps nothing is passed
// over, so an entry never matches less than its name does: a tape's reel, or a path from a
// system whose files were renamed since, select nothing. Names in Unicode normal form C, letter
// case aside.
QVector<int> selectRecords(const QVector<int>& found, const QString& listedPath,
                           const QString& reel, const QList<ClipInfo>& records);

} // namespace qm
