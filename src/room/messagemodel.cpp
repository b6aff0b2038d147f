/*
 * Turns JSON records into prepared lines, kept in one list from which data() answers by row. Line
 * i is row i + 1, because row 0 has no record. The id counts and the header flags have to stay in
 * step with the list, and the reaction counts with both record and palette. Changes to the list
 * are wrapped in the begin and end calls a Qt model must make, and changes inside a line are
 * announced by dataChanged with the roles they touch.
 */
#include "messagemodel.h"

#include "api.h"
#include "emojitext.h"
#include "links.h"
#include "records.h"

namespace zav {

using namespace Qt::Literals::StringLiterals;

MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent gets 0 because a list has no nested rows. An empty model still has one row,
    // the top indicator.
    return parent.isValid() ? 0 : int(m_lines.size()) + 1;
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of another model or outside the rows, which keeps at(row - 1) below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (role == IsTopRole)
        return row == 0;
    // The top indicator's row carries neutral values, so a delegate can bind every role without checks.
    static const Line top;
    const Line &l = row == 0 ? top : m_lines.at(row - 1);
    switch (role) {
    case IsSystemRole:
        return l.isSystem;
    case ContentRole:
        return l.content;
    case ShowHeaderRole:
        // A blank Line has showHeader set to true, so row 0 must be ruled out here.
        return row != 0 && l.showHeader;
    case AuthorNameRole:
        return l.authorName;
    case NameColourRole:
        return int(l.nameColour);
    case IsModRole:
        return l.isMod;
    case IsZavnezeuRole:
        return l.isZavnezeu;
    case HasReplyRole:
        return l.hasReply;
    case ReplyTextRole:
        return l.replyText;
    case BodyKindRole:
        return int(l.bodyKind);
    case ImageUrlRole:
        return l.imageUrl;
    case MentionedRole:
        return l.mentioned;
    case ReactionsRole: {
        // The labels as a list of {emoji, count}, put together when asked: the timeline reads the counts.
        QVariantList labels;
        // Counts and palette are matched by position: palette [🔥, 👍] with counts [3, 0] gives {🔥,
        // 3} and {👍, 0}.
        for (int i = 0; i < l.reactionCounts.size() && i < m_palette.size(); ++i)
            labels.append(
                QVariantMap { { u"emoji"_s, m_palette.at(i) }, { u"count"_s, l.reactionCounts.at(i) } });
        return labels;
    }
    case ReactionCountsRole:
        return l.reactionCounts;
    case BodyMarkupRole:
        return l.bodyMarkup;
    case BodyEmojiRole:
        return l.bodyEmoji;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    // Delegates bind to these names, so a changed name here must be changed in the QML as well.
    return { { IsTopRole, "isTop" }, { IsSystemRole, "isSystem" }, { ContentRole, "content" },
        { ShowHeaderRole, "showHeader" }, { AuthorNameRole, "authorName" }, { NameColourRole, "nameColour" },
        { IsModRole, "isMod" }, { IsZavnezeuRole, "isZavnezeu" }, { HasReplyRole, "hasReply" },
        { ReplyTextRole, "replyText" }, { BodyKindRole, "bodyKind" }, { ImageUrlRole, "imageUrl" },
        { MentionedRole, "mentioned" }, { ReactionsRole, "reactions" },
        { ReactionCountsRole, "reactionCounts" }, { BodyMarkupRole, "bodyMarkup" },
        { BodyEmojiRole, "bodyEmoji" } };
}

QList<QJsonObject> MessageModel::messages() const
{
    QList<QJsonObject> records;
    records.reserve(m_lines.size());
    for (const auto &line : m_lines)
        records.append(line.record);
    return records;
}

// The pointer leads into m_lines, so use it before the next change to the timeline and do not keep
// it.
const QJsonObject *MessageModel::recordAt(int row) const
{
    if (row < 1 || row > m_lines.size())
        return nullptr;
    return &m_lines.at(row - 1).record;
}

std::optional<qint64> MessageModel::oldestId() const
{
    if (m_lines.isEmpty())
        return std::nullopt;
    // Also empty when the oldest record has no integer id, not just when the timeline is empty.
    return records::integer(m_lines.first().record, "id"_L1);
}

// Sends no signal, since makeLine also uses it on lines not yet in the model; for lines already
// shown the caller emits dataChanged.
void MessageModel::setReactionsOf(Line &l) const
{
    l.reactionCounts.clear();
    l.reactionCounts.reserve(m_palette.size());
    for (const auto &label : line::reactionLabels(l.record, m_palette))
        l.reactionCounts.append(label.count);
}

// The line comes back with showHeader at its default, because that depends on the line before it;
// insertLines and reset fill it in.
MessageModel::Line MessageModel::makeLine(const QJsonObject &record)
{
    // The session does not change under an open room (a new one means a new screen), but the rule is
    // rebuilt should the name ever differ.
    if (m_mention.username() != Api::username)
        m_mention = line::MentionRule(Api::username);
    Line l;
    l.record = record;
    l.isSystem = records::flag(record, "is_system"_L1);
    l.content = records::text(record, "content"_L1).value_or(QString());
    l.authorName = line::authorName(record);
    l.nameColour = line::nameColour(record, Api::userId);
    l.isMod = records::flag(record, "is_mod"_L1);
    l.isZavnezeu = records::flag(record, "is_zavnezeu"_L1);
    l.hasReply = records::text(record, "reply_preview"_L1).has_value();
    // replyPreview returns at least ": ", so it is asked only when there is a reply to show.
    if (l.hasReply)
        l.replyText = line::replyPreview(record);
    l.bodyKind = line::bodyKind(record);
    // Either the image address or the markup and emoji flag get set; the other fields keep their
    // empty defaults.
    switch (l.bodyKind) {
    case line::BodyKind::Sticker:
        l.imageUrl = Api::stickerUrl(record.value("sticker"_L1).toString());
        break;
    case line::BodyKind::Photo:
        l.imageUrl = Api::photoUrl(record.value("image_path"_L1).toString());
        break;
    case line::BodyKind::Text:
        // Scanned here once, not by every row that draws the record.
        l.bodyMarkup = links::markup(l.content);
        l.bodyEmoji = !emoji::runs(l.content).isEmpty();
        break;
    }
    l.mentioned = m_mention.matches(record.value("content"_L1));
    setReactionsOf(l);
    return l;
}

// Records without an integer id are not counted, which is why containsId walks the lines for such
// ids.
void MessageModel::countId(const QJsonObject &record, int delta)
{
    const auto id = records::integer(record, "id"_L1);
    if (!id)
        return;
    auto it = m_idCounts.find(*id);
    if (it == m_idCounts.end())
        it = m_idCounts.insert(*id, 0);
    // An entry goes away at zero, so containsId can rely on the key being there. With two records
    // of id 7, removing one leaves a count of 1 and the id is still found.
    if ((*it += delta) <= 0)
        m_idCounts.erase(it);
}

int MessageModel::indexOfId(const QJsonValue &id, int from) const
{
    for (int i = from; i < m_lines.size(); ++i)
        if (line::sameValue(m_lines.at(i).record.value("id"_L1), id))
            return i;
    return -1;
}

void MessageModel::updateHeader(int i)
{
    // Callers may pass the position just past the last line, as happens after an append or when
    // the newest line is removed.
    if (i < 0 || i >= m_lines.size())
        return;
    Line &l = m_lines[i];
    const bool starts = line::startsGroup(i > 0 ? &m_lines.at(i - 1).record : nullptr, l.record);
    if (starts == l.showHeader)
        return;
    l.showHeader = starts;
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ShowHeaderRole });
}

// `at` is a position in m_lines, not a row: 0 puts the lines before the oldest, m_lines.size()
// after the newest.
void MessageModel::insertLines(int at, QList<Line> lines)
{
    if (lines.isEmpty())
        return;
    const int n = int(lines.size());
    for (int k = 0; k < n; ++k) {
        countId(lines.at(k).record, 1);
        // The first new line is compared with the line before the gap, the others with their
        // neighbour in the batch. This reads m_lines before the insertion, while at - 1 is still
        // that line.
        const QJsonObject *previous = k > 0 ? &lines.at(k - 1).record
            : at > 0                        ? &m_lines.at(at - 1).record
                                            : nullptr;
        lines[k].showHeader = line::startsGroup(previous, lines.at(k).record);
    }
    beginInsertRows({}, at + 1, at + n);
    // Blank lines open the whole gap at once, so later lines shift a single time; the prepared
    // ones are then moved in.
    m_lines.insert(at, n, Line());
    std::move(lines.begin(), lines.end(), m_lines.begin() + at);
    endInsertRows();
    // The line after the batch has a new predecessor: if the batch ends with its author, it loses
    // its header. This waits for endInsertRows because the signal needs the row's new number.
    updateHeader(at + n);
}

// The range must lie within m_lines; dropOldest caps n for that reason.
void MessageModel::removeLines(int first, int n)
{
    if (n <= 0)
        return;
    beginRemoveRows({}, first + 1, first + n);
    // The ids are read from the records, so they must be uncounted before the lines go.
    for (int i = first; i < first + n; ++i)
        countId(m_lines.at(i).record, -1);
    m_lines.remove(first, n);
    endRemoveRows();
    // The line now at `first` follows a different one: with Ana, Bob, Ana, removing Bob takes the
    // header off the second Ana.
    updateHeader(first);
}

void MessageModel::reset(const QList<QJsonObject> &records)
{
    // A model reset makes views read everything again, so headers are set directly here, without
    // updateHeader and its signals.
    beginResetModel();
    m_lines.clear();
    m_idCounts.clear();
    m_lines.reserve(records.size());
    for (const auto &r : records) {
        m_lines.append(makeLine(r));
        countId(r, 1);
        const int i = int(m_lines.size()) - 1;
        m_lines[i].showHeader = line::startsGroup(i > 0 ? &m_lines.at(i - 1).record : nullptr, r);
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
    // After a removal the next line sits at i, so the search resumes there, not at i + 1. Removing
    // 7 from ids 5, 7, 7, 8 finds i = 1 twice, then -1, and returns 2.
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
    // The stored record is updated too, since setPalette later recounts from it.
    l.record.insert("reactions"_L1, reactions);
    setReactionsOf(l);
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ReactionsRole, ReactionCountsRole });
    return true;
}

bool MessageModel::containsId(const QJsonValue &id) const
{
    // Integer ids are looked up in the hash; others, an absent id included, need the walk.
    if (const auto key = records::asInteger(id))
        return m_idCounts.contains(*key);
    return indexOfId(id) >= 0;
}

void MessageModel::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    // Stored before the early return, so that lines made later are counted with the new palette.
    m_palette = palette;
    if (m_lines.isEmpty())
        return;
    for (auto &l : m_lines)
        setReactionsOf(l);
    // Starts at row 1, as the top indicator has no counts. With no lines the range would run
    // backwards, hence the return above.
    emit dataChanged(index(1), index(int(m_lines.size())), { ReactionsRole, ReactionCountsRole });
}

} // namespace zav
