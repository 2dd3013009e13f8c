#pragma once

#include "common/platform.h"
#include "copy/copyitem.h"

#include <QList>
#include <QString>
#include <QVector>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace qm {

// The items of a copy job, in their order. A camera clip's members (a frame sequence holds
// thousands) are held as the clip once and a number each, and each is made into an item when it
// is asked for: a job of a million frames would otherwise hold a record, a target and its texts
// for every frame. Copies share what they hold; nothing held is changed once appended.
class CopyItems {
public:
    CopyItems() = default;
    CopyItems(const QList<CopyItem>& items);
    CopyItems(std::initializer_list<CopyItem> items);

    int size() const { return int(entries.size()); }
    bool isEmpty() const { return entries.empty(); }
    // Made when asked for, for a member of a clip.
    CopyItem at(int index) const;
    // Parts of an item, without making the rest of it.
    QString target(int index) const;
    QString refusal(int index) const;
    QString source(int index) const; // the record's fullpath
    QString folder(int index) const; // the record's folder
    qint64 bytes(int index) const;
    double fileSize(int index) const;

    void append(CopyItem item);
    // The `members` of a camera clip (positions in its members), each an
    // item under the listed name `tape` at its place below `outputFolder` (see
    // copy::memberTarget); one whose place would leave that folder is refused. `range`: see
    // CopyItem::range.
    void appendMembers(const QString& tape, const ClipInfo& clip, const QVector<int>& members,
                       const QString& outputFolder, Platform platform, const QString& range);
    // Item `index` of `from`, held as compactly as there.
    void appendFrom(const CopyItems& from, int index);
    // Item `index` is not to be copied, for `reason`.
    void refuse(int index, const QString& reason);

    QList<CopyItem> toList() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CopyItem;
        using difference_type = int;
        using pointer = void;
        using reference = CopyItem;

        const_iterator(const CopyItems* items, int index) : items(items), index(index) {}
        CopyItem operator*() const { return items->at(index); }
        const_iterator& operator++() {
            ++index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index == other.index; }
        bool operator!=(const const_iterator& other) const { return index != other.index; }

    private:
        const CopyItems* items;
        int index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Run {
        QString tape;
        ClipInfo clip;
        QString outputFolder;
        Platform platform;
        QString range;
    };
    // An item held whole (`member` < 0: plain.at(from)), or member `member` of runs->at(from).
    struct Entry {
        int from;
        int member;
    };

    const Run& runOf(const Entry& entry) const { return (*runs)[size_t(entry.from)]; }
    const ClipMember& memberOf(const Entry& entry) const {
        return runOf(entry).clip.members.at(entry.member);
    }

    std::vector<CopyItem> plain;
    std::shared_ptr<std::vector<Run>> runs;
    std::vector<Entry> entries;
};

} // namespace qm
