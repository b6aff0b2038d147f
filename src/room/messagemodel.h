#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QQmlEngine>
#include <QStringList>

namespace zav {

// The timeline as a list model: row 0 is the top indicator, row i >= 1 the record i - 1, oldest first.
// The records stay the QJsonObjects that arrived; every role is worked out from them on demand.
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
        NameColourRole, // 0 Zav, 1 own, 2 other
        IsModRole,
        IsZavnezeuRole,
        HasReplyRole,
        ReplyTextRole,
        BodyKindRole, // 0 sticker, 1 photo, 2 text
        ImageUrlRole,
        MentionedRole,
        ReactionsRole, // list of {emoji, text, counted}
    };

    explicit MessageModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<QJsonObject> &messages() const { return m_messages; }
    bool isEmpty() const { return m_messages.isEmpty(); }

    void reset(QList<QJsonObject> records);
    void prepend(QList<QJsonObject> records);
    void append(QJsonObject record);
    // Every record whose "id" equals `id` (absent equals absent); returns how many went.
    int removeById(const QJsonValue &id);
    // The first record whose "id" equals `id` gets `reactions`; false when there is none.
    bool setReactions(const QJsonValue &id, const QJsonObject &reactions);
    bool containsId(const QJsonValue &id) const;

    void setPalette(const QStringList &palette);

private:
    void headerMayChange(int recordIndex);
    void countIds(const QList<QJsonObject> &records, int delta);

    QList<QJsonObject> m_messages;
    // How many records carry each integer id: a live message is checked against ten thousand records
    // without walking them.
    QHash<qint64, int> m_idCounts;
    QStringList m_palette;
};

} // namespace zav
