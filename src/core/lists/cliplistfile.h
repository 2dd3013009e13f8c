#pragma once

#include "import/cliplists.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qm {

// A clip list file as read: a summary gives its names at once; an EDL or ALE gives the names of
// each kind, of which the caller picks one (listNames).
struct ClipListFile {
    ListFormat format = ListFormat::Summary;
    QStringList names; // a summary's names
    ClipList list;     // an EDL's or ALE's kinds
};

// Reads a summary, an EDL or an ALE, told apart by content with the extension as a hint. Nothing,
// with the reason in *error, when the file cannot be read as the list it is; *format then says
// which list it was taken for (by its extension when it could not be read at all).
std::optional<ClipListFile> loadClipList(const QString& path, QString* error,
                                         ListFormat* format = nullptr);

// "summary", "edl" or "ale", as the command line's events name them.
QString formatKey(ListFormat format);
// The kind of list for a sentence: "a summary", "an edit decision list", "an Avid Log Exchange
// file".
QString formatPhrase(ListFormat format);

} // namespace qm
