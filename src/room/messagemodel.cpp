#include "messagemodel.h"

#include "api.h"
#include "messageline.h"
#include "records.h"

#include <QUrl>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

bool sameId(const QJsonValue &a, const QJsonValue &b)
{
    const bool aAbsent = a.isUndefined() || a.isNull();
    const bool bAbsent = b.isUndefined() || b.isNull();
    if (aAbsent || bAbsent)
        return aAbsent && bAbsent;
    return a == b;
}

// The top indicator's row carries neutral values, so a delegate can bind every role without checks.
QVariant topRowValue(int role)
{
    switch (role) {
    case MessageModel::ContentRole:
    case MessageModel::AuthorNameRole:
    case MessageModel::ReplyTextRole:
        return QString();
    case MessageModel::NameColourRole:
        return int(line::NameColour::Other);
    case MessageModel::BodyKindRole:
        return int(line::BodyKind::Text);
    case MessageModel::ImageUrlRole:
        return QUrl();
    case MessageModel::ReactionsRole:
        return QVariantList();
    default:
        return false;
    }
}

} // namespace

MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size()) + 1;
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (role < IsTopRole || role > ReactionsRole)
        return {};
    if (role == IsTopRole)
        return row == 0;
    if (row == 0)
        return topRowValue(role);
    const QJsonObject &m = m_messages.at(row - 1);
    switch (role) {
    case IsSystemRole:
        return records::flag(m, "is_system"_L1);
    case ContentRole:
        return records::text(m, "content"_L1).value_or(QString());
    case ShowHeaderRole:
        return line::startsGroup(row >= 2 ? &m_messages.at(row - 2) : nullptr, m);
    case AuthorNameRole:
        return line::authorName(m);
    case NameColourRole:
        return int(line::nameColour(m, Api::userId));
    case IsModRole:
        return records::flag(m, "is_mod"_L1);
    case IsZavnezeuRole:
        return records::flag(m, "is_zavnezeu"_L1);
    case HasReplyRole:
        return records::text(m, "reply_preview"_L1).has_value();
    case ReplyTextRole:
        return line::replyPreview(m);
    case BodyKindRole:
        return int(line::bodyKind(m));
    case ImageUrlRole:
        switch (line::bodyKind(m)) {
        case line::BodyKind::Sticker:
            return Api::stickerUrl(m.value("sticker"_L1).toString());
        case line::BodyKind::Photo:
            return Api::photoUrl(m.value("image_path"_L1).toString());
        case line::BodyKind::Text:
            return QUrl();
        }
        return QUrl();
    case MentionedRole:
        return line::mentionsMe(m.value("content"_L1), Api::username);
    case ReactionsRole: {
        QVariantList list;
        for (const auto &label : line::reactionLabels(m, m_palette))
            list.append(QVariantMap {
                { u"emoji"_s, label.emoji }, { u"text"_s, label.text }, { u"counted"_s, label.counted() } });
        return list;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    return { { IsTopRole, "isTop" }, { IsSystemRole, "isSystem" }, { ContentRole, "content" },
        { ShowHeaderRole, "showHeader" }, { AuthorNameRole, "authorName" }, { NameColourRole, "nameColour" },
        { IsModRole, "isMod" }, { IsZavnezeuRole, "isZavnezeu" }, { HasReplyRole, "hasReply" },
        { ReplyTextRole, "replyText" }, { BodyKindRole, "bodyKind" }, { ImageUrlRole, "imageUrl" },
        { MentionedRole, "mentioned" }, { ReactionsRole, "reactions" } };
}

void MessageModel::countIds(const QList<QJsonObject> &records, int delta)
{
    for (const auto &m : records) {
        const auto id = records::integer(m, "id"_L1);
        if (!id)
            continue;
        auto it = m_idCounts.find(*id);
        if (it == m_idCounts.end())
            it = m_idCounts.insert(*id, 0);
        if ((*it += delta) <= 0)
            m_idCounts.erase(it);
    }
}

void MessageModel::reset(QList<QJsonObject> records)
{
    beginResetModel();
    m_messages = std::move(records);
    m_idCounts.clear();
    countIds(m_messages, 1);
    endResetModel();
}

void MessageModel::prepend(QList<QJsonObject> records)
{
    if (records.isEmpty())
        return;
    const int n = int(records.size());
    beginInsertRows({}, 1, n);
    countIds(records, 1);
    records.append(m_messages);
    m_messages = std::move(records);
    endInsertRows();
    headerMayChange(n);
}

void MessageModel::append(QJsonObject record)
{
    const int row = int(m_messages.size()) + 1;
    beginInsertRows({}, row, row);
    countIds({ record }, 1);
    m_messages.append(std::move(record));
    endInsertRows();
}

int MessageModel::removeById(const QJsonValue &id)
{
    int removed = 0;
    for (int i = int(m_messages.size()) - 1; i >= 0; --i) {
        if (!sameId(m_messages.at(i).value("id"_L1), id))
            continue;
        beginRemoveRows({}, i + 1, i + 1);
        countIds({ m_messages.at(i) }, -1);
        m_messages.removeAt(i);
        endRemoveRows();
        headerMayChange(i);
        ++removed;
    }
    return removed;
}

bool MessageModel::setReactions(const QJsonValue &id, const QJsonObject &reactions)
{
    for (int i = 0; i < m_messages.size(); ++i) {
        if (!sameId(m_messages.at(i).value("id"_L1), id))
            continue;
        m_messages[i].insert("reactions"_L1, reactions);
        const auto idx = index(i + 1);
        emit dataChanged(idx, idx, { ReactionsRole });
        return true;
    }
    return false;
}

bool MessageModel::containsId(const QJsonValue &id) const
{
    if (const auto key = records::asInteger(id))
        return m_idCounts.contains(*key);
    return std::any_of(m_messages.begin(), m_messages.end(),
        [&](const QJsonObject &m) { return sameId(m.value("id"_L1), id); });
}

void MessageModel::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    if (!m_messages.isEmpty())
        emit dataChanged(index(1), index(int(m_messages.size())), { ReactionsRole });
}

void MessageModel::headerMayChange(int recordIndex)
{
    if (recordIndex < 0 || recordIndex >= m_messages.size())
        return;
    const auto idx = index(recordIndex + 1);
    emit dataChanged(idx, idx, { ShowHeaderRole });
}

} // namespace zav
