#pragma once

#include "messageline.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>

#include <QList>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <algorithm>

#include <optional>

namespace zav {

// The timeline as a list model: row 0 is the top indicator, row i >= 1 the record i - 1, oldest first.
// What a line shows is worked out once, when its record comes in or changes, and every role is answered
// from that: a delegate built while scrolling costs no JSON reading.
class MessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the room's state owns its timeline")
public:
    enum Role
    {
        IsTopRole = Qt::UserRole + 1,
        IsSystemRole,
        ContentRole,
        ShowHeaderRole,
        AuthorNameRole,
        NameColourRole, // line::NameColour
        IsModRole,
        IsZavnezeuRole,
        HasReplyRole,
        ReplyTextRole,
        BodyKindRole, // line::BodyKind
        ImageUrlRole,
        MentionedRole,
        ReactionsRole, // list of {emoji, count}
        ReactionCountsRole, // the counts alone, in the palette's order: rows share one list of labels
        BodyMarkupRole, // a text body's styled markup (its web addresses as links), empty when it needs none
        BodyEmojiRole, // a text body holds emoji, which only rich text draws in colour
    };

    explicit MessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // How many records; the rows are one more.
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    // The record i (0 oldest).
    const QJsonObject &record(int i) const { return m_lines.at(i).record; }
    // Every record, oldest first: a copy for rules and checks that look across the whole history.
    QList<QJsonObject> messages() const;
    // The record drawn in `row`; nullptr for the top indicator and outside the rows.
    const QJsonObject *recordAt(int row) const;
    std::optional<qint64> oldestId() const;

    void reset(const QList<QJsonObject> &records);
    void prepend(const QList<QJsonObject> &records);
    void append(const QJsonObject &record);
    // Every record whose "id" equals `id` (absent equals absent); returns how many went.
    int removeById(const QJsonValue &id);
    // Drops the n oldest records (all when n is larger).
    void dropOldest(int n) { removeLines(0, std::min(n, count())); }
    // The first record whose "id" equals `id` gets `reactions`; false when there is none.
    bool setReactions(const QJsonValue &id, const QJsonObject &reactions);
    bool containsId(const QJsonValue &id) const;

    void setPalette(const QStringList &palette);

private:
    // One record and what its line shows.
    struct Line
    {
        QJsonObject record;
        QString content;
        QString authorName;
        QString replyText;
        QUrl imageUrl;
        QVariantList reactionCounts;
        QString bodyMarkup;
        line::NameColour nameColour = line::NameColour::Other;
        line::BodyKind bodyKind = line::BodyKind::Text;
        bool isSystem = false;
        bool isMod = false;
        bool isZavnezeu = false;
        bool hasReply = false;
        bool mentioned = false;
        bool bodyEmoji = false;
        bool showHeader = true;
    };

    Line makeLine(const QJsonObject &record);
    // Sets the line's reaction counts, in the palette's order, from its record.
    void setReactionsOf(Line &l) const;
    // Inserts and removals go through these two, which keep the id index and the group headers right:
    // dropping the oldest lines is removeLines(0, n).
    void insertLines(int at, QList<Line> lines);
    void removeLines(int first, int n);
    // Recomputes whether line i starts a group and says so when that changed.
    void updateHeader(int i);
    void countId(const QJsonObject &record, int delta);
    int indexOfId(const QJsonValue &id, int from = 0) const;

    QList<Line> m_lines;
    // How many records carry each integer id: a live message is checked against ten thousand records
    // without walking them.
    QHash<qint64, int> m_idCounts;
    QStringList m_palette;
    line::MentionRule m_mention;
};

} // namespace zav
