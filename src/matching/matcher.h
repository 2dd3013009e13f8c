#pragma once

#include <QStringList>
#include <QVector>

namespace qm {

// For each name, the ascending positions of the texts that contain it (case-sensitive substring
// test); an empty name is found nowhere. One pass over all texts with a multi-pattern automaton,
// so that ten thousand names against a hundred thousand files take a fraction of a second.
QVector<QVector<int>> findOccurrences(const QStringList& names, const QStringList& texts);

// The same result by the plain double loop; the reference for tests and the benchmark.
QVector<QVector<int>> findOccurrencesPlain(const QStringList& names, const QStringList& texts);

} // namespace qm
