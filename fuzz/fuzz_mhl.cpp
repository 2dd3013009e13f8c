// libFuzzer target: the ASC MHL manifest and chain readers on any bytes. Each input is read whole
// and a few bytes at a time, which must give the same result, and once more within short limits.
// A difference, a crash, a leak or undefined behaviour is a finding.
#include "copy/mhl.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <cstdint>
#include <cstdlib>

namespace {

namespace mhl = qm::mhl;

// Hands the bytes out a few at a time, as a file read in small pieces would.
class Trickle : public QIODevice {
public:
    Trickle(const QByteArray& bytes, int piece) : bytes(bytes), piece(piece) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>({maxSize, piece, bytes.size() - at});
        std::copy(bytes.constData() + at, bytes.constData() + at + n, data);
        at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& bytes;
    const int piece;
    qint64 at = 0;
};

bool sameRecords(const QList<mhl::Record>& a, const QList<mhl::Record>& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].xxh64 != b[i].xxh64)
            return false;
    return true;
}

bool sameLinks(const QList<mhl::ChainLink>& a, const QList<mhl::ChainLink>& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].sequence != b[i].sequence || a[i].path != b[i].path || a[i].c4 != b[i].c4)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // The first byte chooses the piece size of the trickled reading.
    const int piece = size > 0 ? 1 + data[0] % 13 : 1;
    QString error;

    const std::optional<QList<mhl::Record>> whole = mhl::parseManifest(bytes, &error);
    {
        Trickle in(bytes, piece);
        QCryptographicHash digest(QCryptographicHash::Sha512);
        QList<mhl::Record> records;
        const bool ok = mhl::readManifest(
            in,
            [&](mhl::Record&& r) {
                records.append(std::move(r));
                return true;
            },
            &error, {}, &digest);
        if (ok != bool(whole) || (ok && !sameRecords(records, *whole)))
            std::abort();
        // A manifest read whole went through the digest whole.
        if (ok && digest.result() != QCryptographicHash::hash(bytes, QCryptographicHash::Sha512))
            std::abort();
    }

    const std::optional<QList<mhl::ChainLink>> chain = mhl::parseChain(bytes, &error);
    {
        Trickle in(bytes, piece);
        const std::optional<QList<mhl::ChainLink>> links = mhl::readChain(in, &error);
        if (bool(links) != bool(chain) || (links && !sameLinks(*links, *chain)))
            std::abort();
    }

    // Short limits, so that inputs of a few KiB meet each of them.
    mhl::ReadLimits limits;
    limits.fileBytes = 16 << 10;
    limits.pieceBytes = 1 << 10;
    limits.depth = 6;
    limits.heldBytes = 4 << 10;
    {
        Trickle in(bytes, piece);
        qint64 held = 0;
        mhl::readManifest(
            in,
            [&](mhl::Record&& r) {
                held += mhl::heldBytes(r);
                return held <= limits.heldBytes;
            },
            &error, limits);
    }
    {
        Trickle in(bytes, piece);
        mhl::readChain(in, &error, limits);
    }
    return 0;
}
