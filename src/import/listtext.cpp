#include "listtext.h"

#include "common/pathrules.h"
#include "mediascan.h"

#include <QTextCodec>
#include <cstring>
#include <string>
#include <vector>

namespace qm::listtext {

namespace {

bool isAscii(View v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return uchar(c) < 0x80; });
}

// The length of a file name's extension when a list's names lose it, in any letter case;
// otherwise 0.
int mediaExtensionLength(const QString& fileName) {
    static const QStringList extensions = listNameExtensions();
    const QString ext = path::extension(fileName);
    for (const QString& e : extensions)
        if (ext.size() == e.size() && ext.compare(e, Qt::CaseInsensitive) == 0)
            return ext.size();
    return 0;
}

bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool isUtf8(View text) {
    QTextCodec* utf8 = QTextCodec::codecForMib(106);
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        quint64 words[4];
        if (i + sizeof words <= n) {
            std::memcpy(words, text.data() + i, sizeof words);
            if (!((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080)) {
                i += sizeof words;
                continue;
            }
        }
        if (uchar(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && uchar(text[i]) >= 0x80)
            ++i;
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        utf8->toUnicode(text.data() + start, int(i - start), &state);
        if (state.invalidChars != 0 || state.remainingChars != 0)
            return false;
    }
    return true;
}

// The extensions a name loses are ASCII: an extension in ASCII is compared as bytes, any other
// decoded, as letter case beyond ASCII has its own rules.
size_t mediaExtensionLength(View fileName, const Decoder& decode) {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> upperCase;
        for (const QString& e : listNameExtensions())
            upperCase.push_back(e.toUpper().toStdString());
        return upperCase;
    }();
    // From the last dot on, unless only dots come before it (as path::extension).
    const size_t dot = fileName.rfind('.');
    if (dot == View::npos || fileName.find_first_not_of('.') >= dot)
        return 0;
    const View ext = fileName.substr(dot);
    if (!isAscii(ext))
        return mediaExtensionLength(decode(fileName)) > 0 ? ext.size() : 0;
    for (const std::string& e : extensions)
        if (equalsUpper(ext, e))
            return ext.size();
    return 0;
}

View mediaStem(View fileName, const Decoder& decode) {
    return fileName.substr(0, fileName.size() - mediaExtensionLength(fileName, decode));
}

QString lastPathElement(const QString& p) {
    return path::fileName(p, Platform::Windows);
}

// What follows the last separator, as separators are ASCII. Where the path may begin with a drive
// or a share ("C:", "\\server\share"), or with a letter beyond ASCII that a ':' may follow, the
// path rules tell, on the decoded path.
View lastPathElement(View p, const Decoder& decode) {
    const bool mayHaveRoot =
        (p.size() >= 2 && (p[1] == ':' || (isPathSeparator(p[0]) && isPathSeparator(p[1])))) ||
        (!p.empty() && uchar(p[0]) >= 0x80);
    if (mayHaveRoot)
        return p.substr(p.size() - decode.encodedSize(lastPathElement(decode(p))));
    size_t start = p.size();
    while (start > 0 && !isPathSeparator(p[start - 1]))
        --start;
    return p.substr(start);
}

} // namespace qm::listtext
