#pragma once

#include "messageline.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <optional>

namespace zav {

// The timeline as a list model: row 0 is the top indicator, row i >= 1 the record i - 1, oldest first.
// What a line shows is worked out once, when its record comes in or changes, and every role is answered
// from that: a delegate built while scrolling costs no JSON reading. Each record is kept as the few
// members this client reads, not as the JSON object it came in: a room paged back through thousands of
// messages holds little more than their texts.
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
        // The row in one line: a notice's text, otherwise "author: body" with an image as its placeholder.
        SummaryRole,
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
    // The record i (0 oldest) as an object of the members this client reads, put together when asked.
    QJsonObject record(int i) const;
    // The id of record i, when it has an integer one; for walks that need nothing else.
    std::optional<qint64> id(int i) const;
    // The "reactions" member of record i as it came: absent, null or an object.
    QJsonValue reactions(int i) const;
    // Every record, oldest first: a copy for rules and checks that look across the whole history.
    QList<QJsonObject> messages() const;
    // The record drawn in `row`; nothing for the top indicator and outside the rows.
    std::optional<QJsonObject> recordAt(int row) const;
    // The newest record whose id is `id`.
    std::optional<QJsonObject> recordById(qint64 id) const;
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
    // One record as its line needs it. Texts a record has not are null strings, which hold no memory.
    struct Line
    {
        QString content;
        QString author; // "author" as sent; shared between the lines of one author
        QString image; // the sticker's name or the photo's path, by kind
        QString replyAuthor;
        QString replyPreview;
        QJsonObject reactions;
        qint64 id = 0;
        line::GroupKey group;
        line::Kind kind = line::Kind::Text;
        line::NameColour nameColour = line::NameColour::Other;
        enum class Reactions : quint8
        {
            Absent,
            Null,
            Object
        } reactionsState
            = Reactions::Absent;
        bool hasId = false;
        bool isMod = false;
        bool isZavnezeu = false;
        bool hasReply = false;
        bool mentioned = false;
        bool richBody = false;
        bool showHeader = true;

        QString authorName() const;
        bool idEquals(const QJsonValue &value) const;
    };

    Line makeLine(const QJsonObject &record);
    QJsonObject recordOf(const Line &l) const;
    QVariantList reactionCounts(const Line &l) const;
    QString spoken(const Line &l) const;
    // Inserts and removals go through these two, which keep the id index and the group headers right:
    // dropping the oldest lines is removeLines(0, n).
    void insertLines(int at, QList<Line> lines);
    void removeLines(int first, int n);
    // Recomputes whether line i starts a group and says so when that changed.
    void updateHeader(int i);
    void countId(const Line &l, int delta);
    int indexOfId(const QJsonValue &id, int from = 0) const;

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
