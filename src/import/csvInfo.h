#pragma once

#include <QString>
#include <QVector>

// A database entry: one clip name read from a clip list.
struct CsvInfo {
    // Where the entry stands after the last matching; the texts shown for it are state().
    enum class State { NoMatch, NotFound, Found, Multiple };

    QString basename;
    // What an EDL or ALE says besides the name, to tell clips of one name apart; empty for a
    // summary's entries.
    QString reel;
    QString listedPath; // the media file's path as the list gives it
    QString sourcepath;
    State state = State::NoMatch;
    QVector<int> matchlist; // positions in otherlist, ascending

    CsvInfo() = default;
    explicit CsvInfo(const QString& name) : basename(name.trimmed()) {}

    // The state as the user reads it in boxes: "No match", "not found", "Found on Clipname", or
    // "Matches N items!\n".
    QString error() const {
        switch (state) {
        case State::NoMatch:
            return QStringLiteral("No match");
        case State::NotFound:
            return QStringLiteral("not found");
        case State::Found:
            return QStringLiteral("Found on Clipname");
        case State::Multiple:
            return QStringLiteral("Matches %1 items!\n").arg(matchlist.size());
        }
        return QString();
    }
};
