#include "edl.h"

#include "cliplists.h"
#include "listevents.h"
#include "listrecords.h"
#include "listtext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

// CMX 3600 edit decision lists, read as bytes (see listtext.h).

namespace qm {

using namespace listtext;

namespace {

// Whether the bytes of `word` that `mask` selects (0xFF each) are all ASCII digits: a digit is
// 0x30 to 0x39, so its high half is 3, also after adding 6. A byte that carries over fails
// itself, whatever it does to the next.
bool digitsAt(quint64 word, quint64 mask) {
    const quint64 high = 0xF0F0F0F0F0F0F0F0ull & mask;
    const quint64 three = 0x3030303030303030ull & mask;
    return (word & high) == three && ((word + (0x0606060606060606ull & mask)) & high) == three;
}

// "01:00:04:05", or with ";" (drop frame) or "." before the frames. Looked at eight bytes at a
// time: there are four timecodes on every event line.
bool isTimecode(View t) {
    if (t.size() != 11)
        return false;
    quint64 head; // "01:00:04"
    quint32 tail; // "4:05"
    std::memcpy(&head, t.data(), 8);
    std::memcpy(&tail, t.data() + 7, 4);
    const auto separator = [](char c) { return c == ':' || c == ';'; };
    return digitsAt(head, 0xFFFF00FFFF00FFFFull) && digitsAt(tail, 0xFFFF00FFull) &&
           separator(t[2]) && separator(t[5]) && (separator(t[8]) || t[8] == '.' || t[8] == ',');
}

} // namespace

bool edl::isEventLine(View line, EventLine& e) {
    line = trimmed(line);
    const size_t n = line.size();
    size_t i = 0;
    while (i < n && isDigit(line[i]))
        ++i;
    if (i == 0 || i == n || !isWhite(line[i]))
        return false;
    e.number = line.substr(0, i);
    while (i < n && isWhite(line[i]))
        ++i;
    const size_t reel = i;
    while (i < n && !isWhite(line[i]))
        ++i;
    e.reel = line.substr(reel, i - reel);
    // The timecodes, from the end.
    size_t end = n;
    for (int k = 0; k < 4; ++k) {
        if (end < i + 12 || !isTimecode(line.substr(end - 11, 11)) || !isWhite(line[end - 12]))
            return false;
        end -= 12;
        while (end > i && isWhite(line[end - 1]))
            --end;
    }
    // Between the reel and the timecodes: the track and the transition. Counted without a
    // branch per byte, which would guess wrong at every field.
    int fields = 0;
    for (size_t j = i; j < end; ++j)
        fields += int(!isWhite(line[j]) & isWhite(line[j - 1]));
    return fields >= 2 && fields <= 4;
}

namespace {

// The comments of an EDL that name media, and their values.
enum class Comment { Other, FromClipName, ToClipName, File };

Comment comment(View line, View& value) {
    line = trimmed(line);
    if (line.empty() || line.front() != '*')
        return Comment::Other;
    // The spellings that editing systems write, compared whole (a compare of a known length
    // costs a few instructions); any other spelling of a key goes the long way below.
    const auto known = [&](const auto& key) {
        constexpr size_t n = sizeof key - 1;
        if (line.size() < n || std::memcmp(line.data(), key, n) != 0)
            return false;
        value = trimmed(line.substr(n));
        return true;
    };
    if (known("* FROM CLIP NAME:"))
        return Comment::FromClipName;
    if (known("* TO CLIP NAME:"))
        return Comment::ToClipName;
    if (known("* SOURCE FILE:") || known("* FROM CLIP:") || known("* FROM FILE:"))
        return Comment::File;
    // The colon is near: a loop finds it sooner than a library call.
    size_t colon = 1;
    while (colon < line.size() && line[colon] != ':')
        ++colon;
    if (colon == line.size())
        return Comment::Other;
    // The key in capitals, its white space runs as one space: "*  from clip  name:" counts.
    char key[16];
    size_t k = 0;
    bool gap = false;
    for (char c : line.substr(1, colon - 1)) {
        if (isWhite(c)) {
            gap = k > 0;
            continue;
        }
        if (k + (gap ? 2 : 1) > sizeof key)
            return Comment::Other;
        if (gap)
            key[k++] = ' ';
        gap = false;
        key[k++] = upper(c);
    }
    value = trimmed(line.substr(colon + 1));
    const View name(key, k);
    if (name == "FROM CLIP NAME")
        return Comment::FromClipName;
    if (name == "TO CLIP NAME")
        return Comment::ToClipName;
    if (name == "FROM CLIP" || name == "FROM FILE" || name == "SOURCE FILE")
        return Comment::File;
    return Comment::Other;
}

// Whether two event numbers are the same, leading zeros aside ("0007" and "7"). Numbers of one
// width, as an EDL writes them, are compared as they stand.
bool sameNumber(View a, View b) {
    if (a.size() != b.size()) {
        const auto strip = [](View& v) {
            while (v.size() > 1 && v.front() == '0')
                v.remove_prefix(1);
        };
        strip(a);
        strip(b);
        if (a.size() != b.size())
            return false;
    }
    return sameBytes(a.data(), b.data(), a.size());
}

} // namespace

std::optional<ClipList> parseEdl(const QByteArray& bytes, QString* error) {
    enum { Reel, Name, Path };
    struct Event {
        View number;
        std::array<View, 3> texts;
        bool black = false;
    };
    const View text = textOf(bytes);
    Records records(3);
    // The last two event lines: the comments that follow may still add to both.
    std::optional<Event> older, last;
    bool pair = false; // `last` is the incoming line of a dissolve or wipe, `older` the outgoing
    const auto done = [&](const Event& e) {
        if (!e.black)
            records.add(e.texts.data());
    };
    edl::EventLine event;
    View line;
    Lines lines(text);
    while (lines.next(line)) {
        if (edl::isEventLine(line, event)) {
            Event e;
            e.number = event.number;
            e.texts[Reel] = event.reel;
            e.black = equalsUpper(event.reel, "BL") || equalsUpper(event.reel, "BLK") ||
                      equalsUpper(event.reel, "BLACK");
            pair = last && sameNumber(last->number, e.number);
            if (older)
                done(*older);
            older = last;
            last = e;
            continue;
        }
        View value;
        const Comment c = comment(line, value);
        if (c == Comment::Other || value.empty() || !last)
            continue;
        // "FROM" comments after a dissolve's two lines describe the outgoing clip first.
        const int slot = c == Comment::File ? Path : Name;
        Event* target = &*last;
        if (c != Comment::ToClipName && pair && older->texts[slot].empty())
            target = &*older;
        if (target->texts[slot].empty())
            target->texts[slot] = value;
    }
    if (!last) {
        *error = QStringLiteral("it has no CMX 3600 event lines");
        return std::nullopt;
    }
    if (older)
        done(*older);
    done(*last);

    const Decoder decode(text, lines.ascii());
    ClipList list = records.finish(
        ListFormat::Edl,
        {QStringLiteral("File name"), QStringLiteral("Clip name"), QStringLiteral("Reel name")},
        {QStringLiteral("file"), QStringLiteral("clip"), QStringLiteral("reel")}, decode,
        [&](const View* texts, View* names) {
            const View reel = texts[Reel], path = texts[Path], name = texts[Name];
            const size_t nameExtension = mediaExtensionLength(name, decode);
            if (!path.empty())
                names[0] = mediaStem(lastPathElement(path, decode), decode); // the media file
            else
                names[0] = name.substr(0, nameExtension > 0 ? name.size() - nameExtension : 0);
            names[1] = nameExtension > 0 ? View() : name; // the clip name
            names[2] = equalsUpper(reel, "AX") || equalsUpper(reel, "AUX") ? View() : reel;
            // What tells two clips of one name apart (cards that restart their numbers).
            names[3] = names[2];
            names[4] = path;
        });
    if (list.kinds.isEmpty()) {
        *error = QStringLiteral("no event names a clip: all are black or AX without a clip name");
        return std::nullopt;
    }
    return list;
}

namespace {

// The white-space separated fields of a line, at most `max` of them; how many there are.
size_t fieldsOf(View line, View* fields, size_t max) {
    size_t n = 0;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isWhite(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !isWhite(line[i]))
            ++i;
        if (i > start) {
            if (n < max)
                fields[n] = line.substr(start, i - start);
            ++n;
        }
    }
    return n;
}

// How an EDL's timecodes are read at its rate: without and with drop-frame, the latter only at
// the rates that have it.
struct EventClock {
    Timecode plain;
    std::optional<Timecode> drop;
};

// A source timecode of an event, or why it cannot be read. Fields are taken from the bytes; the
// text is made only for a message.
bool eventTimecode(View field, bool fcmDrop, const EventClock& clock, Timecode& out, QString& why) {
    const auto text = [field] { return QString::fromLatin1(field.data(), int(field.size())); };
    bool shape = field.size() == 11;
    for (size_t i = 0; shape && i < 11; ++i)
        shape = i == 2 || i == 5 || i == 8 || isDigit(field[i]);
    const bool drop = fcmDrop || (shape && field[8] == ';');
    if (drop && !clock.drop) {
        why = QStringLiteral("Timecode \"%1\" is drop-frame, which a rate of %2 does not have.")
                  .arg(text(), clock.plain.framerate());
        return false;
    }
    out = drop ? *clock.drop : clock.plain;
    try {
        const auto two = [field](size_t at) {
            return double((field[at] - '0') * 10 + (field[at + 1] - '0'));
        };
        const auto separator = [field](size_t at) { return field[at] == ':' || field[at] == ';'; };
        const char last = field.size() == 11 ? field[8] : 0;
        if (shape && separator(2) && separator(5) &&
            (last == ':' || last == ';' || last == '.' || last == ','))
            out.frames = out.label_frames(TimecodeFields{two(0), two(3), two(6), two(9)});
        else
            out.frames = out.label_frames(text()); // says what is wrong with it
    } catch (const TimecodeInputError& e) {
        why = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool startsWithUpper(View v, View upperCase) {
    return v.size() >= upperCase.size() && equalsUpper(v.substr(0, upperCase.size()), upperCase);
}

// The texts of a list that repeat from event to event (reels, tracks), decoded once each.
class TextCache {
public:
    explicit TextCache(const Decoder& decode) : decode(decode) {}
    const QString& operator()(View v) {
        auto it = texts.find(v);
        if (it == texts.end())
            it = texts.emplace(v, decode(v)).first;
        return it->second;
    }

private:
    const Decoder& decode;
    std::unordered_map<View, QString> texts;
};

} // namespace

std::optional<QVector<ListEvent>> readEdlEvents(const QByteArray& bytes, const TimecodeRate& rate,
                                                QString* error) {
    EventClock clock;
    bool fcmDrop = false;
    try {
        // The rate as given, drop-frame or not, is where the list starts; FCM lines move it.
        QString base = rate.text();
        fcmDrop = base.contains(QLatin1Char('d'), Qt::CaseInsensitive);
        base.remove(QLatin1Char('d'), Qt::CaseInsensitive);
        clock.plain = Timecode(TimecodeRate(base));
        if (!clock.plain.ms_frame &&
            (clock.plain._int_framerate == 30 || clock.plain._int_framerate == 60))
            clock.drop = Timecode(TimecodeRate(base + QLatin1Char('d')));
    } catch (const TimecodeInputError& e) {
        *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }

    const View text = textOf(bytes);
    const Decoder decode(text, false);
    TextCache repeated(decode);
    QVector<ListEvent> events;
    events.reserve(int(std::min<size_t>(text.size() / 100, 1 << 20)));
    // Per event line, black ones too: what the comments after it may name.
    struct Line {
        View number;
        View name, path;
        int event; // in `events`; -1 for black
    };
    std::vector<Line> seen;
    // The last two event lines: the comments after them go to either (see parseEdl).
    int older = -1, last = -1;
    bool pair = false;
    edl::EventLine eventLine;
    View line;
    Lines lines(text);
    constexpr size_t maxFields = 10; // number, reel, track, up to three of the transition, four
                                     // timecodes
    View fields[maxFields];
    for (int lineNumber = 1; lines.next(line); ++lineNumber) {
        const View t = trimmed(line);
        if (startsWithUpper(t, "FCM:")) {
            const View mode = trimmed(t.substr(4));
            if (startsWithUpper(mode, "NON"))
                fcmDrop = false;
            else if (startsWithUpper(mode, "DROP"))
                fcmDrop = true;
            continue;
        }
        size_t n = 0;
        const bool wellFormed = edl::isEventLine(line, eventLine);
        if (wellFormed) {
            n = fieldsOf(t, fields, maxFields);
        } else if (!t.empty() && isDigit(t.front())) {
            // A line of an event number and four timecodes, one of which is no timecode, is an
            // event that cannot be read, not a line to pass over.
            n = fieldsOf(t, fields, maxFields);
            const size_t kept = std::min(n, maxFields);
            const bool looksLikeEvent = n >= 7 && n <= maxFields &&
                                        std::all_of(fields[0].begin(), fields[0].end(), isDigit) &&
                                        std::all_of(fields + kept - 4, fields + kept, [](View f) {
                                            return f.find(':') != View::npos;
                                        });
            if (!looksLikeEvent)
                n = 0;
        }
        if (n > 0) {
            const bool black = equalsUpper(fields[1], "BL") || equalsUpper(fields[1], "BLK") ||
                               equalsUpper(fields[1], "BLACK");
            pair = last >= 0 && sameNumber(seen[size_t(last)].number, fields[0]);
            older = last;
            last = int(seen.size());
            seen.push_back({fields[0], View(), View(), black ? -1 : events.size()});
            if (black)
                continue;
            events.append(ListEvent(clock.plain));
            ListEvent& e = events.last();
            e.line = lineNumber;
            e.number = decode(fields[0]);
            e.reel = repeated(fields[1]);
            e.track = repeated(fields[2]);
            QString& why = e.error;
            if (!wellFormed && n < 8)
                why = QStringLiteral("The line has %1 fields; an event has 8 to 10.").arg(n);
            else if (eventTimecode(fields[n - 4], fcmDrop, clock, e.sourceIn, why) &&
                     eventTimecode(fields[n - 3], fcmDrop, clock, e.sourceOut, why) &&
                     !(e.sourceIn <= e.sourceOut))
                why = QStringLiteral("Its source out %1 comes before its source in %2.")
                          .arg(e.sourceOut.toString(), e.sourceIn.toString());
            continue;
        }
        View value;
        const Comment c = comment(line, value);
        if (c == Comment::Other || value.empty() || last < 0)
            continue;
        const bool file = c == Comment::File;
        const auto slotOf = [file](Line& l) -> View& { return file ? l.path : l.name; };
        Line* target = &seen[size_t(last)];
        if (c != Comment::ToClipName && pair && slotOf(seen[size_t(older)]).empty())
            target = &seen[size_t(older)];
        if (slotOf(*target).empty())
            slotOf(*target) = value;
    }
    if (seen.empty()) {
        *error = QStringLiteral("it has no CMX 3600 event lines");
        return std::nullopt;
    }
    for (const Line& l : seen) {
        if (l.event < 0)
            continue;
        ListEvent& e = events[l.event];
        e.clipName = decode(l.name);
        e.sourceFile = decode(l.path);
    }
    return events;
}

} // namespace qm
