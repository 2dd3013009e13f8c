/*
 * Keeps an ordered list where each entry points either into `plain`, for items held whole, or at a
 * numbered member of a clip held once in `runs`. Reading goes through the entry: a whole item is
 * returned as stored, while a member's record and target are worked out anew on each call. Lists
 * may share `runs`, so it is cloned before a run is added to a shared one. Refused items are held
 * whole, as only those have room for a reason.
 */
#include "copy/copyitems.h"

#include "common/pathrules.h"
#include "copy/copyrules.h"

namespace qm {

CopyItems::CopyItems(const QList<CopyItem>& items) {
    for (const CopyItem& item : items)
        append(item);
}

CopyItems::CopyItems(std::initializer_list<CopyItem> items) {
    for (const CopyItem& item : items)
        append(item);
}

CopyItem CopyItems::at(int index) const {
    // The checked access throws for an index out of range; a negative one turns into a huge size_t
    // and throws too.
    const Entry& e = entries.at(size_t(index));
    if (e.member < 0)
        return plain[size_t(e.from)];
    const Run& run = runOf(e);
    const ClipMember& member = memberOf(e);
    CopyItem item(run.tape, memberRecord(member, run.platform),
                  copy::placedMemberTarget(run.clip, member, run.outputFolder, run.platform));
    item.range = run.range;
    return item;
}

QString CopyItems::target(int index) const {
    const Entry& e = entries.at(size_t(index));
    if (e.member < 0)
        return plain[size_t(e.from)].target;
    const Run& run = runOf(e);
    return copy::placedMemberTarget(run.clip, memberOf(e), run.outputFolder, run.platform);
}

QString CopyItems::refusal(int index) const {
    const Entry& e = entries.at(size_t(index));
    // A member entry is by construction not refused: appendMembers and refuse both store a refused
    // one in `plain`.
    return e.member < 0 ? plain[size_t(e.from)].refusal : QString();
}

QString CopyItems::source(int index) const {
    const Entry& e = entries.at(size_t(index));
    return e.member < 0 ? plain[size_t(e.from)].clip.fullpath : memberOf(e).path;
}

QString CopyItems::folder(int index) const {
    const Entry& e = entries.at(size_t(index));
    return e.member < 0 ? plain[size_t(e.from)].clip.folder
                        : path::folder(memberOf(e).path, runOf(e).platform);
}

qint64 CopyItems::bytes(int index) const {
    const Entry& e = entries.at(size_t(index));
    return e.member < 0 ? plain[size_t(e.from)].clip.bytes : memberOf(e).bytes;
}

double CopyItems::fileSize(int index) const {
    const Entry& e = entries.at(size_t(index));
    return e.member < 0 ? plain[size_t(e.from)].clip.fileSize : gigabytes(memberOf(e).bytes);
}

void CopyItems::append(CopyItem item) {
    // The size before the push is the new item's position: with two items in `plain`, the third
    // gets {2, -1}.
    entries.push_back({int(plain.size()), -1});
    plain.push_back(std::move(item));
}

void CopyItems::appendMembers(const QString& tape, const ClipInfo& clip,
                              const QVector<int>& members, const QString& outputFolder,
                              Platform platform, const QString& range) {
    // Copies made before share the runs they were made with.
    if (!runs)
        runs = std::make_shared<std::vector<Run>>();
    else if (runs.use_count() > 1)
        runs = std::make_shared<std::vector<Run>>(*runs);
    // A clone keeps the order of the runs, so the positions in older entries still hold.
    const int run = int(runs->size());
    runs->push_back({tape, clip, outputFolder, platform, range});
    entries.reserve(entries.size() + size_t(members.size()));
    for (const int m : members) {
        const ClipMember& member = clip.members.at(m);
        // The path is checked only here; at() and target() later build it with placedMemberTarget,
        // which does not check.
        if (copy::memberTarget(clip, member, outputFolder, platform)) {
            entries.push_back({run, m});
            continue;
        }
        CopyItem refused{tape, memberRecord(member, platform), QString()};
        refused.refusal =
            QStringLiteral("its path below the clip's folder would leave the output folder");
        refused.range = range;
        append(refused);
    }
}

void CopyItems::appendFrom(const CopyItems& from, int index) {
    const Entry& e = from.entries.at(size_t(index));
    if (e.member < 0) {
        append(from.plain[size_t(e.from)]);
        return;
    }
    // Another list's members are taken as they are where this one holds the same runs, as a
    // part of a job does; elsewhere made whole.
    if (!runs)
        runs = from.runs;
    // This compares the pointers, not the contents: an entry's numbers mean the same only in the
    // same vector.
    if (runs == from.runs)
        entries.push_back(e);
    else
        append(from.at(index));
}

void CopyItems::refuse(int index, const QString& reason) {
    Entry& e = entries.at(size_t(index));
    if (e.member >= 0) {
        // Made before the entry is overwritten, since at() reads that entry to find the member.
        CopyItem item = at(index);
        e = {int(plain.size()), -1};
        plain.push_back(std::move(item));
    }
    plain[size_t(e.from)].refusal = reason;
}

QList<CopyItem> CopyItems::toList() const {
    QList<CopyItem> list;
    list.reserve(size());
    // Every member is made whole here, so the list returned loses the compact form.
    for (int k = 0; k < size(); ++k)
        list.append(at(k));
    return list;
}

} // namespace qm
