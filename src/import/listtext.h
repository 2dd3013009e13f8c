#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define QM_HAVE_SSE2 1
#include <emmintrin.h>
#endif

// The text of a clip list, read as bytes: the syntax of an EDL and of an ALE is ASCII, and only
// the names that a list gives are decoded. Shared by the EDL and the ALE reader; what is called
// for every line is defined here, so that it is inlined where the lines are read.
namespace qm::listtext {

using View = std::string_view;

// The text without a UTF-8 byte order mark.
inline View textOf(const QByteArray& bytes) {
    View text(bytes.constData(), size_t(bytes.size()));
    const View bom("\xef\xbb\xbf");
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    return text;
}

// White space inside and around lines. Only ASCII: the bytes of a UTF-8 letter are never taken
// for white space.
inline bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline bool equalsUpper(View v, View upperCase) {
    return v.size() == upperCase.size() && std::equal(v.begin(), v.end(), upperCase.begin(),
                                                      [](char a, char b) { return upper(a) == b; });
}

inline View trimmed(View v) {
    while (!v.empty() && isWhite(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isWhite(v.back()))
        v.remove_suffix(1);
    return v;
}

// The first CR or LF from `from` on, or the end of the text. Lines are short, and a call of
// memchr per line costs more than looking at 16 bytes at a time here. The high bits of every byte
// looked at are or-ed into `high`: a list whose bytes are all ASCII needs no check of its
// encoding.
inline size_t lineBreak(View text, size_t from, unsigned& high) {
    const size_t n = text.size();
#ifdef QM_HAVE_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; from + 16 <= n; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        high |= unsigned(_mm_movemask_epi8(v));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask)
            return from + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    for (; from < n && text[from] != '\n' && text[from] != '\r'; ++from)
        high |= uchar(text[from]) & 0x80;
    return from;
}

// The lines of a text, without their line ends and trailing white space. CR LF, LF and CR end a
// line; a line end at the very end makes no further line.
class Lines {
public:
    explicit Lines(View text) : text(text) {}

    bool next(View& line) {
        if (pos >= text.size())
            return false;
        const size_t end = lineBreak(text, pos, high);
        line = text.substr(pos, end - pos);
        while (!line.empty() && isWhite(line.back()))
            line.remove_suffix(1);
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        return true;
    }

    // Whether the lines read so far are all ASCII.
    bool ascii() const { return high == 0; }

private:
    View text;
    size_t pos = 0;
    unsigned high = 0;
};

// UTF-8 when every run of bytes above 7F is valid UTF-8 (the ASCII between them always is),
// otherwise Latin-1.
bool isUtf8(View text);

// The texts of one list, all decoded alike. Decoding is one to one (valid UTF-8 or Latin-1), so
// two texts are the same name exactly when their bytes are the same.
class Decoder {
public:
    // `ascii`: whether the text is known to be all ASCII, which is UTF-8.
    Decoder(View text, bool ascii) : asUtf8(ascii || isUtf8(text)) {}
    QString operator()(View v) const {
        return asUtf8 ? QString::fromUtf8(v.data(), int(v.size()))
                      : QString::fromLatin1(v.data(), int(v.size()));
    }
    bool utf8() const { return asUtf8; }
    // The length in bytes of a decoded text.
    size_t encodedSize(const QString& s) const {
        return asUtf8 ? size_t(s.toUtf8().size()) : size_t(s.size());
    }

private:
    bool asUtf8;
};

// The file names in a list. Called once for each distinct record, not for each line.

// The length in bytes of a file name's extension when that is one a list name loses
// (listNameExtensions), in any letter case; otherwise 0.
size_t mediaExtensionLength(View fileName, const Decoder& decode);

// A file name as the scan sees a list name: without its extension when that is a media file's.
// Other dots are part of the name ("ZZ100_501.LAY3.01").
View mediaStem(View fileName, const Decoder& decode);

// The file name of a path written by any system.
QString lastPathElement(const QString& p);
// The same, in bytes of the list.
View lastPathElement(View p, const Decoder& decode);

} // namespace qm::listtext
