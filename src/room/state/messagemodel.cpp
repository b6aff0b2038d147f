/*
 * Serves a room's messages to the view as a flat list whose first row is a fixed indicator, so
 * line i is always drawn in row i + 1. Incoming records pass through makeLine(), which works out
 * the costly per-line facts, and then enter m_lines by reset() or insertLines(). Two things depend
 * on the neighbours or on the whole list and are kept in step with every insertion and removal:
 * the group header flags and the count of records per id. data() mostly reads these stored
 * results.
 */
#include "messagemodel.h"

#include "api.h"
#include "emojitext.h"
#include "links.h"
#include "messageline.h"
#include "spoken.h"

#include <QUrl>

namespace zav {

using namespace Qt::Literals::StringLiterals;

MessageModel::MessageModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageModel::rowCount(const QModelIndex &parent) const
{
    // An empty timeline still has one row, the indicator. Items have no children, so a valid
    // parent has none.
    return parent.isValid() ? 0 : int(m_lines.size()) + 1;
}

QVariant MessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (index.row() == 0)
        return topData(role);
    const Line &l = m_lines.at(index.row() - 1);
    const Message &m = l.message;
    switch (role) {
    case KindRole:
        return int(line::kind(m));
    case ContentRole:
        return m.content;
    case ShowHeaderRole:
        return l.showHeader;
    case AuthorNameRole:
        return line::authorName(m);
    case NameColourRole:
        return int(l.nameColour);
    case IsModRole:
        return m.isMod;
    case IsZavnezeuRole:
        return m.isZavnezeu;
    case HasReplyRole:
        return m.hasReply;
    case ReplyTextRole:
        return line::replyQuote(m);
    case ImageUrlRole:
        // Made when asked: only the rows being built want it.
        switch (line::kind(m)) {
        case line::Kind::Sticker:
            return Api::stickerUrl(m.image);
        case line::Kind::Photo:
            return Api::photoUrl(m.image);
        default:
            return QUrl();
        }
    case MentionedRole:
        return l.mentioned;
    case ReactionCountsRole:
        return line::reactionCounts(m, m_palette);
    case RichBodyRole:
        return l.richBody;
    case SpokenRole:
        return spoken(m);
    default:
        return {};
    }
}

QVariant MessageModel::topData(int role)
{
    // The top indicator's row carries neutral values, so a delegate can bind every role without checks.
    switch (role) {
    case KindRole:
        return int(line::Kind::Top);
    case ContentRole:
    case AuthorNameRole:
    case ReplyTextRole:
        return QString();
    case NameColourRole:
        return int(line::NameColour::Other);
    case ImageUrlRole:
        return QUrl();
    case ReactionCountsRole:
        return QVariantList();
    case SpokenRole:
        return QString();
    case ShowHeaderRole:
    case IsModRole:
    case IsZavnezeuRole:
    case HasReplyRole:
    case MentionedRole:
    case RichBodyRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageModel::roleNames() const
{
    return { { KindRole, "kind" }, { ContentRole, "content" }, { ShowHeaderRole, "showHeader" },
        { AuthorNameRole, "authorName" }, { NameColourRole, "nameColour" }, { IsModRole, "isMod" },
        { IsZavnezeuRole, "isZavnezeu" }, { HasReplyRole, "hasReply" }, { ReplyTextRole, "replyText" },
        { ImageUrlRole, "imageUrl" }, { MentionedRole, "mentioned" },
        { ReactionCountsRole, "reactionCounts" }, { RichBodyRole, "richBody" }, { SpokenRole, "spoken" } };
}

QList<Message> MessageModel::messages() const
{
    QList<Message> records;
    records.reserve(m_lines.size());
    for (const auto &l : m_lines)
        records.append(l.message);
    return records;
}

const Message *MessageModel::recordAt(int row) const
{
    // Row 0 has no record, and the last valid row equals the number of lines because of the offset
    // of one.
    if (row < 1 || row > m_lines.size())
        return nullptr;
    return &m_lines.at(row - 1).message;
}

const Message *MessageModel::recordById(qint64 id) const
{
    // Walks from the newest end, unlike indexOfId(), which finds the oldest match when an id
    // occurs twice.
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
        if (it->message.id() == id)
            return &it->message;
    return nullptr;
}

std::optional<qint64> MessageModel::oldestId() const
{
    // Also nullopt when the oldest record itself carries no id.
    return m_lines.isEmpty() ? std::nullopt : id(0);
}

QString MessageModel::spoken(const Message &m) const
{
    const line::Kind kind = line::kind(m);
    // A system line is spoken from its content alone; author, tags and reactions are not passed
    // on.
    if (kind == line::Kind::System)
        return spoken::systemNotice(m.content);
    spoken::MessageParts parts { .author = line::authorName(m),
        .isMod = m.isMod,
        .isZavnezeu = m.isZavnezeu,
        .hasReply = m.hasReply,
        .replyAuthor = m.replyAuthor,
        .replyPreview = m.replyPreview,
        .text = kind == line::Kind::Text ? m.content : QString(),
        .image = kind == line::Kind::Photo ? spoken::Image::Photo
            : kind == line::Kind::Sticker  ? spoken::Image::Sticker
                                           : spoken::Image::None,
        .reactions = {} };
    // Goes by the palette, so a reaction whose emoji is not in it is not spoken.
    for (const auto &emoji : m_palette)
        parts.reactions.append({ emoji, m.reactionCount(emoji) });
    return spoken::message(parts);
}

QList<Reaction> MessageModel::sharingPalette(QList<Reaction> reactions) const
{
    // A third of a room's messages carry reactions, nearly all from the palette: their emoji share its
    // copies instead of each holding its own.
    for (auto &r : reactions) {
        // QString is implicitly shared: assigning the palette's equal string makes both use one
        // buffer. An emoji outside the palette keeps its own.
        const qsizetype i = m_palette.indexOf(r.emoji);
        if (i >= 0)
            r.emoji = m_palette.at(i);
    }
    return reactions;
}

// Leaves showHeader at its default, because that depends on the line before; insertLines() and
// reset() set it once the position is known.
MessageModel::Line MessageModel::makeLine(Message record)
{
    // The session does not change under an open room (a new one means a new screen), but the rule is
    // rebuilt should the name ever differ.
    if (m_mention.username() != Api::username)
        m_mention = line::MentionRule(Api::username);
    Line l;
    // The recent names form a ring of eight: the ninth new name overwrites the first slot. A null
    // author is neither looked up nor stored.
    if (!record.author.isNull()) {
        // Lines of one author mostly come together: their names share the copy of a recent line.
        const auto known = std::find(std::begin(m_recentAuthors), std::end(m_recentAuthors), record.author);
        if (known != std::end(m_recentAuthors))
            record.author = *known;
        else
            m_recentAuthors[m_nextAuthor++ % std::size(m_recentAuthors)] = record.author;
    }
    if (!record.reactions().isEmpty())
        record.setReactions(sharingPalette(record.reactions()));
    l.nameColour = line::nameColour(record, Api::userId);
    l.mentioned = m_mention.matches(record.content);
    // Scanned here once, not by every row that draws the record.
    if (line::kind(record) == line::Kind::Text)
        l.richBody = !links::markup(record.content).isEmpty() || !emoji::runs(record.content).isEmpty();
    l.message = std::move(record);
    return l;
}

// Two records with id 7 give a count of 2; removing one leaves 1, and removing the other erases
// the entry. containsId() relies on this, since it tests only whether the key exists.
void MessageModel::countId(const Line &l, int delta)
{
    const auto id = l.message.id();
    if (!id)
        return;
    auto it = m_idCounts.find(*id);
    if (it == m_idCounts.end())
        it = m_idCounts.insert(*id, 0);
    if ((*it += delta) <= 0)
        m_idCounts.erase(it);
}

// Passing nullopt matches records that have no id, as two empty optionals compare equal.
int MessageModel::indexOfId(std::optional<qint64> id, int from) const
{
    for (int i = from; i < m_lines.size(); ++i)
        if (m_lines.at(i).message.id() == id)
            return i;
    return -1;
}

void MessageModel::updateHeader(int i)
{
    // Callers pass the index just after their change, which is one past the end when the change
    // was at the tail; that is simply ignored.
    if (i < 0 || i >= m_lines.size())
        return;
    Line &l = m_lines[i];
    const bool starts = line::startsGroup(i == 0 ? nullptr : &m_lines.at(i - 1).message, l.message);
    if (starts == l.showHeader)
        return;
    l.showHeader = starts;
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ShowHeaderRole });
}

// Takes lines already in timeline order. Their headers are set before the rows are announced, so
// the view never sees them with a stale flag.
void MessageModel::insertLines(int at, QList<Line> lines)
{
    if (lines.isEmpty())
        return;
    const int n = int(lines.size());
    for (int k = 0; k < n; ++k) {
        countId(lines.at(k), 1);
        // The first new line is compared with the existing line before the gap, the others with
        // their predecessor in the batch.
        const Line *previous = k > 0 ? &lines.at(k - 1) : at > 0 ? &m_lines.at(at - 1) : nullptr;
        lines[k].showHeader = line::startsGroup(previous ? &previous->message : nullptr, lines.at(k).message);
    }
    // Row numbers are line numbers plus one: three lines inserted at 0 become rows 1 to 3.
    beginInsertRows({}, at + 1, at + n);
    // Opens the whole gap once and then moves the lines in, so the tail is shifted a single time.
    m_lines.insert(at, n, Line());
    std::move(lines.begin(), lines.end(), m_lines.begin() + at);
    endInsertRows();
    // The line that followed the gap has a new predecessor and may start or stop starting a group.
    updateHeader(at + n);
}

// Expects first to first + n - 1 to be existing lines.
void MessageModel::removeLines(int first, int n)
{
    if (n <= 0)
        return;
    beginRemoveRows({}, first + 1, first + n);
    // The counts are lowered while the lines still exist, since countId() reads the id from the
    // line.
    for (int i = first; i < first + n; ++i)
        countId(m_lines.at(i), -1);
    m_lines.remove(first, n);
    endRemoveRows();
    // The line now at first was after the removed block and has a new predecessor.
    updateHeader(first);
}

void MessageModel::reset(const QList<Message> &records)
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
        // Set directly rather than through updateHeader(), which would emit dataChanged in the
        // middle of the reset.
        m_lines[i].showHeader
            = line::startsGroup(i == 0 ? nullptr : &m_lines.at(i - 1).message, m_lines.at(i).message);
    }
    endResetModel();
}

void MessageModel::prepend(const QList<Message> &records)
{
    QList<Line> lines;
    lines.reserve(records.size());
    for (const auto &r : records)
        lines.append(makeLine(r));
    insertLines(0, std::move(lines));
}

void MessageModel::append(const Message &record)
{
    // Adding at the end leaves no following line, so only the new line's header is worked out.
    insertLines(int(m_lines.size()), { makeLine(record) });
}

int MessageModel::removeById(std::optional<qint64> id)
{
    int removed = 0;
    for (int i = indexOfId(id); i >= 0; i = indexOfId(id, i)) {
        removeLines(i, 1);
        ++removed;
    }
    return removed;
}

bool MessageModel::setReactions(std::optional<qint64> id, const QList<Reaction> &reactions)
{
    const int i = indexOfId(id);
    if (i < 0)
        return false;
    m_lines[i].message.setReactions(sharingPalette(reactions));
    // Reactions do not affect grouping or the id counts, so the line is changed in place with no
    // row moves.
    const auto idx = index(i + 1);
    emit dataChanged(idx, idx, { ReactionCountsRole });
    return true;
}

bool MessageModel::containsId(std::optional<qint64> id) const
{
    // Records without an id are not in m_idCounts, so asking for nullopt has to scan the lines.
    if (id)
        return m_idCounts.contains(*id);
    return indexOfId(id) >= 0;
}

void MessageModel::setPalette(const QStringList &palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    // Row 0 is left out because its reaction list is empty whatever the palette. Emoji already
    // stored are not shared again with the new palette; only reactions that come in later are.
    if (!m_lines.isEmpty())
        emit dataChanged(index(1), index(int(m_lines.size())), { ReactionCountsRole });
}

} // namespace zav
