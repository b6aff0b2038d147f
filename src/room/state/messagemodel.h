#pragma once

#include "messageline.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <optional>

namespace zav {

// The timeline as a list model: row 0 is the top indicator, row i >= 1 the record i - 1, oldest first.
// Every role is one of the line rules (messageline.h) applied to the typed record; what costs a scan of
// the text (a mention, links and emoji) is worked out once, when the record comes in.
class MessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the room's state owns its timeline")
public:
    enum Role
    {
        KindRole = Qt::UserRole + 1, // line::Kind
        ContentRole,
        ShowHeaderRole,
        AuthorNameRole,
        NameColourRole, // line::NameColour
        IsModRole,
        IsZavnezeuRole,
        HasReplyRole,
        ReplyTextRole,
        ImageUrlRole,
        MentionedRole,
        ReactionCountsRole, // the counts alone, in the palette's order: rows share one list of labels
        // A text body holds a web address or emoji, which only rich text draws (as a link, in colour).
        RichBodyRole,
        // What a screen reader says for the row: author, tags, reply, text, image and reactions by name.
        SpokenRole,
    };

    explicit MessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // How many records; the rows are one more.
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // The record i (0 oldest).
    const Message &record(int i) const { return m_lines.at(i).message; }
    std::optional<qint64> id(int i) const { return record(i).id(); }
    // Every record, oldest first: a copy for checks that look across the whole history.
    QList<Message> messages() const;
    // The record drawn in `row`; nullptr for the top indicator and outside the rows.
    const Message *recordAt(int row) const;
    // The newest record whose id is `id`.
    const Message *recordById(qint64 id) const;
    std::optional<qint64> oldestId() const;

    void reset(const QList<Message> &records);
    void prepend(const QList<Message> &records);
    void append(const Message &record);
    // Every record whose id equals `id` (nullopt: those without one); returns how many went.
    int removeById(std::optional<qint64> id);
    // Drops the n oldest records (all when n is larger).
    void dropOldest(int n) { removeLines(0, std::min(n, count())); }
    // The first record whose id equals `id` gets `reactions`; false when there is none.
    bool setReactions(std::optional<qint64> id, const QList<Reaction> &reactions);
    bool containsId(std::optional<qint64> id) const;

    void setPalette(const QStringList &palette);

private:
    // One record and what its row needs worked out beforehand: the scans of its text, and its header.
    struct Line
    {
        Message message;
        line::NameColour nameColour = line::NameColour::Other;
        bool mentioned = false;
        bool richBody = false;
        bool showHeader = true;
    };

    Line makeLine(Message record);
    static QVariant topData(int role);
    QList<Reaction> sharingPalette(QList<Reaction> reactions) const;
    QString spoken(const Message &m) const;
    // Inserts and removals go through these two, which keep the id index and the group headers right:
    // dropping the oldest lines is removeLines(0, n).
    void insertLines(int at, QList<Line> lines);
    void removeLines(int first, int n);
    // Recomputes whether line i starts a group and says so when that changed.
    void updateHeader(int i);
    void countId(const Line &l, int delta);
    int indexOfId(std::optional<qint64> id, int from = 0) const;

    QList<Line> m_lines;
    // How many records carry each integer id: a live message is checked against ten thousand records
    // without walking them.
    QHash<qint64, int> m_idCounts;
    // The names of the last few authors met, whose copies new lines share.
    QString m_recentAuthors[8];
    unsigned m_nextAuthor = 0;
    QStringList m_palette;
    line::MentionRule m_mention;
};

} // namespace zav
