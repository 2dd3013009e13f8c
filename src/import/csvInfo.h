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
    // An entry that stands for one event of a list matched by reel and timecode: the list and
    // the event in the model's event lists; -1 for an entry matched by its name.
    int eventList = -1;
    int event = -1;
    // Why such an entry has no file, said after its name in the missing list: two clips hold
    // it, their rates do not compare, or its timecodes cannot be read. Empty for name entries.
    QString missingNote;

    CsvInfo() = default;
    explicit CsvInfo(const QString& name) : basename(name.trimmed()) {}

    bool byEvent() const { return event >= 0; }

    // The line of the Missing Files table and the missing list: the name, and for an event why
    // it has no file.
    QString missingText() const {
        return missingNote.isEmpty() ? basename : basename + QLatin1Char(' ') + missingNote;
    }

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
