#include "messagemodel.h"

#include "api.h"
#include "emojitext.h"
#include "links.h"
#include "records.h"
#include "spoken.h"

#include <QUrl>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

} // namespace

QString MessageModel::Line::authorName() const
{
    if (kind == line::Kind::Top)
        return {};
    if (nameColour == line::NameColour::Zav)
        return u"Zav"_s;
    return author.isNull() ? u"?"_s : author;
}

bool MessageModel::Line::idEquals(const QJsonValue &value) const
{
    if (isAbsent(value))
        return !hasId;
    const auto other = records::asInteger(value);
    return hasId && other && *other == id;
}

MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size()) + 1;
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The top indicator's row carries neutral values, so a delegate can bind every role without checks.
    static const Line top = [] {
        Line l;
        l.kind = line::Kind::Top;
        l.showHeader = false;
        return l;
    }();
    const int row = index.row();
    const Line &l = row == 0 ? top : m_lines.at(row - 1);
    switch (role) {
    case KindRole:
        return int(l.kind);
    case ContentRole:
        return l.content;
    case SummaryRole:
        switch (l.kind) {
        case line::Kind::Top:
            return QString();
        case line::Kind::System:
            return l.content;
        case line::Kind::Text:
            return l.authorName() + u": "_s + l.content;
        default:
            return l.authorName() + u": "_s + line::placeholder(l.kind);
        }
    case ShowHeaderRole:
        return l.showHeader;
    case AuthorNameRole:
        return l.authorName();
    case NameColourRole:
        return int(l.nameColour);
    case IsModRole:
        return l.isMod;
    case IsZavnezeuRole:
        return l.isZavnezeu;
    case HasReplyRole:
        return l.hasReply;
    case ReplyTextRole:
        return l.hasReply ? l.replyAuthor + u": "_s + l.replyPreview : QString();
    case ImageUrlRole:
        // Made when asked: only the rows being built want it.
        if (l.kind == line::Kind::Sticker)
            return Api::stickerUrl(l.image);
        if (l.kind == line::Kind::Photo)
            return Api::photoUrl(l.image);
        return QUrl();
    case MentionedRole:
        return l.mentioned;
    case ReactionCountsRole:
        return reactionCounts(l);
    case RichBodyRole:
        return l.richBody;
    case SpokenRole:
        return spoken(l);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    return { { KindRole, "kind" }, { ContentRole, "content" }, { SummaryRole, "summary" },
        { ShowHeaderRole, "showHeader" }, { AuthorNameRole, "authorName" }, { NameColourRole, "nameColour" },
        { IsModRole, "isMod" }, { IsZavnezeuRole, "isZavnezeu" }, { HasReplyRole, "hasReply" },
        { ReplyTextRole, "replyText" }, { ImageUrlRole, "imageUrl" }, { MentionedRole, "mentioned" },
        { ReactionCountsRole, "reactionCounts" }, { RichBodyRole, "richBody" }, { SpokenRole, "spoken" } };
}

QJsonObject MessageModel::recordOf(const Line &l) const
{
    QJsonObject r;
    if (l.hasId)
        r.insert("id"_L1, l.id);
    if (l.group.userId)
        r.insert("user_id"_L1, *l.group.userId);
    if (!l.author.isNull())
        r.insert("author"_L1, l.author);
    if (!l.content.isNull())
        r.insert("content"_L1, l.content);
    // A value of "is_zav" other than a boolean reads as unset, as it would in the record.
    if (l.group.zav == 1 || l.group.zav == 2)
        r.insert("is_zav"_L1, l.group.zav == 2);
    if (l.kind == line::Kind::System)
        r.insert("is_system"_L1, true);
    if (l.isMod)
        r.insert("is_mod"_L1, true);
    if (l.isZavnezeu)
        r.insert("is_zavnezeu"_L1, true);
    if (l.kind == line::Kind::Sticker)
        r.insert("sticker"_L1, l.image);
    else if (l.kind == line::Kind::Photo)
        r.insert("image_path"_L1, l.image);
    if (l.hasReply) {
        r.insert("reply_preview"_L1, l.replyPreview);
        r.insert("reply_author"_L1, l.replyAuthor);
    }
    if (l.reactionsState == Line::Reactions::Object)
        r.insert("reactions"_L1, l.reactions);
    else if (l.reactionsState == Line::Reactions::Null)
        r.insert("reactions"_L1, QJsonValue::Null);
    return r;
}

QJsonObject MessageModel::record(int i) const
{
    return recordOf(m_lines.at(i));
}

std::optional<qint64> MessageModel::id(int i) const
{
    const Line &l = m_lines.at(i);
    return l.hasId ? std::optional(l.id) : std::nullopt;
}

QJsonValue MessageModel::reactions(int i) const
{
    const Line &l = m_lines.at(i);
    switch (l.reactionsState) {
    case Line::Reactions::Object:
        return l.reactions;
    case Line::Reactions::Null:
        return QJsonValue::Null;
    default:
        return QJsonValue::Undefined;
    }
}

QList<QJsonObject> MessageModel::messages() const
{
    QList<QJsonObject> records;
    records.reserve(m_lines.size());
    for (const auto &l : m_lines)
        records.append(recordOf(l));
    return records;
}

std::optional<QJsonObject> MessageModel::recordAt(int row) const
{
    if (row < 1 || row > m_lines.size())
        return std::nullopt;
    return recordOf(m_lines.at(row - 1));
}

std::optional<QJsonObject> MessageModel::recordById(qint64 id) const
{
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
        if (it->hasId && it->id == id)
            return recordOf(*it);
    return std::nullopt;
}

std::optional<qint64> MessageModel::oldestId() const
{
    return m_lines.isEmpty() ? std::nullopt : id(0);
}

QVariantList MessageModel::reactionCounts(const Line &l) const
{
    QVariantList counts;
    if (l.kind == line::Kind::Top)
        return counts;
    counts.reserve(m_palette.size());
    for (const auto &emoji : m_palette)
        counts.append(std::max<qint64>(0, records::count(l.reactions.value(emoji))));
    return counts;
}

QString MessageModel::spoken(const Line &l) const
{
    if (l.kind == line::Kind::Top)
        return QString();
    if (l.kind == line::Kind::System)
        return spoken::systemNotice(l.content);
    spoken::MessageParts parts { .author = l.authorName(),
        .isMod = l.isMod,
        .isZavnezeu = l.isZavnezeu,
        .hasReply = l.hasReply,
        .replyAuthor = l.replyAuthor,
        .replyPreview = l.replyPreview,
        .text = l.kind == line::Kind::Text ? l.content : QString(),
        .image = l.kind == line::Kind::Photo ? spoken::Image::Photo
            : l.kind == line::Kind::Sticker  ? spoken::Image::Sticker
                                             : spoken::Image::None,
        .reactions = {} };
    for (const auto &emoji : m_palette)
        parts.reactions.append({ emoji, records::count(l.reactions.value(emoji)) });
    return spoken::message(parts);
}

MessageModel::Line MessageModel::makeLine(const QJsonObject &record)
{
    // The session does not change under an open room (a new one means a new screen), but the rule is
    // rebuilt should the name ever differ.
    if (m_mention.username() != Api::username)
        m_mention = line::MentionRule(Api::username);
    Line l;
    if (const auto id = records::integer(record, "id"_L1)) {
        l.hasId = true;
        l.id = *id;
    }
    l.group = line::groupKey(record);
    l.kind = line::kind(record);
    l.nameColour = line::nameColour(record, Api::userId);
    if (const auto content = records::text(record, "content"_L1))
        l.content = *content;
    if (const auto author = records::text(record, "author"_L1)) {
        // Lines of one author mostly come together: their names share the copy of a recent line.
        const auto known = std::find(std::begin(m_recentAuthors), std::end(m_recentAuthors), *author);
        if (known != std::end(m_recentAuthors)) {
            l.author = *known;
        } else {
            l.author = *author;
            m_recentAuthors[m_nextAuthor++ % std::size(m_recentAuthors)] = l.author;
        }
    }
    l.isMod = records::flag(record, "is_mod"_L1);
    l.isZavnezeu = records::flag(record, "is_zavnezeu"_L1);
    if (const auto preview = records::text(record, "reply_preview"_L1)) {
        l.hasReply = true;
        l.replyPreview = *preview;
        l.replyAuthor = records::text(record, "reply_author"_L1).value_or(QString());
    }
    switch (l.kind) {
    case line::Kind::Sticker:
        l.image = record.value("sticker"_L1).toString();
        break;
    case line::Kind::Photo:
        l.image = record.value("image_path"_L1).toString();
        break;
    case line::Kind::Text:
        // Scanned here once, not by every row that draws the record.
        l.richBody = !links::markup(l.content).isEmpty() || !emoji::runs(l.content).isEmpty();
        break;
    default:
        break;
    }
    l.mentioned = m_mention.matches(record.value("content"_L1));
    const QJsonValue reactions = record.value("reactions"_L1);
    if (reactions.isObject()) {
        l.reactionsState = Line::Reactions::Object;
        l.reactions = reactions.toObject();
    } else if (reactions.isNull()) {
        l.reactionsState = Line::Reactions::Null;
    }
    return l;
}

void MessageModel::countId(const Line &l, int delta)
{
    if (!l.hasId)
        return;
    auto it = m_idCounts.find(l.id);
    if (it == m_idCounts.end())
        it = m_idCounts.insert(l.id, 0);
    if ((*it += delta) <= 0)
        m_idCounts.erase(it);
}

int MessageModel::indexOfId(const QJsonValue &id, int from) const
{
    for (int i = from; i < m_lines.size(); ++i)
        if (m_lines.at(i).idEquals(id))
            return i;
    return -1;
}

void MessageModel::updateHeader(int i)
{
    if (i < 0 || i >= m_lines.size())
        return;
    Line &l = m_lines[i];
    const bool starts = i == 0 || m_lines.at(i - 1).group != l.group;
    if (starts == l.showHeader)
        return;
    l.showHeader = starts;
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ShowHeaderRole });
}

void MessageModel::insertLines(int at, QList<Line> lines)
{
    if (lines.isEmpty())
        return;
    const int n = int(lines.size());
    for (int k = 0; k < n; ++k) {
        countId(lines.at(k), 1);
        const Line *previous = k > 0 ? &lines.at(k - 1) : at > 0 ? &m_lines.at(at - 1) : nullptr;
        lines[k].showHeader = !previous || previous->group != lines.at(k).group;
    }
    beginInsertRows({}, at + 1, at + n);
    m_lines.insert(at, n, Line());
    std::move(lines.begin(), lines.end(), m_lines.begin() + at);
    endInsertRows();
    updateHeader(at + n);
}

void MessageModel::removeLines(int first, int n)
{
    if (n <= 0)
        return;
    beginRemoveRows({}, first + 1, first + n);
    for (int i = first; i < first + n; ++i)
        countId(m_lines.at(i), -1);
    m_lines.remove(first, n);
    endRemoveRows();
    updateHeader(first);
}

void MessageModel::reset(const QList<QJsonObject> &records)
{
    beginResetModel();
    m_lines.clear();
    m_idCounts.clear();
    for (QString &name : m_recentAuthors)
        name.clear();
    m_lines.reserve(records.size());
    for (const auto &r : records) {
        m_lines.append(makeLine(r));
        countId(m_lines.last(), 1);
        const int i = int(m_lines.size()) - 1;
        m_lines[i].showHeader = i == 0 || m_lines.at(i - 1).group != m_lines.at(i).group;
    }
    endResetModel();
}

void MessageModel::prepend(const QList<QJsonObject> &records)
{
    QList<Line> lines;
    lines.reserve(records.size());
    for (const auto &r : records)
        lines.append(makeLine(r));
    insertLines(0, std::move(lines));
}

void MessageModel::append(const QJsonObject &record)
{
    insertLines(int(m_lines.size()), { makeLine(record) });
}

int MessageModel::removeById(const QJsonValue &id)
{
    int removed = 0;
    for (int i = indexOfId(id); i >= 0; i = indexOfId(id, i)) {
        removeLines(i, 1);
        ++removed;
    }
    return removed;
}

bool MessageModel::setReactions(const QJsonValue &id, const QJsonObject &reactions)
{
    const int i = indexOfId(id);
    if (i < 0)
        return false;
    Line &l = m_lines[i];
    l.reactions = reactions;
    l.reactionsState = Line::Reactions::Object;
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ReactionCountsRole });
    return true;
}

bool MessageModel::containsId(const QJsonValue &id) const
{
    if (const auto key = records::asInteger(id))
        return m_idCounts.contains(*key);
    return indexOfId(id) >= 0;
}

void MessageModel::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    if (!m_lines.isEmpty())
        emit dataChanged(index(1), index(int(m_lines.size())), { ReactionCountsRole });
}

} // namespace zav
