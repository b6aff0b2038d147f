#include "roomfind.h"

#include "durations.h"
#include "links.h"
#include "messageline.h"
#include "messagemodel.h"
#include "roomscreenstate.h"

#include <QElapsedTimer>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace find {

namespace {

// The base letter of a character: "ă" → "a", "ș" (and the older "ş") → "s", following the canonical
// decompositions down to their first character.
char32_t baseOf(char32_t c)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (QChar::decompositionTag(c) != QChar::Canonical)
            break;
        const QString d = QChar::decomposition(c);
        if (d.isEmpty())
            break;
        c = d.at(0).isHighSurrogate() && d.size() > 1 ? QChar::surrogateToUcs4(d.at(0), d.at(1))
                                                      : d.at(0).unicode();
    }
    return c;
}

} // namespace

Folded fold(QStringView text)
{
    Folded out;
    out.text.reserve(text.size());
    out.from.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            out.text.append(QChar(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit));
            out.from.append(i);
            ++i;
            continue;
        }
        char32_t c = unit;
        qsizetype size = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            size = 2;
        }
        // Combining marks typed on their own (a decomposed "ș") fold away like the precomposed ones.
        if (QChar::category(c) != QChar::Mark_NonSpacing) {
            const char32_t folded = QChar::toCaseFolded(baseOf(c));
            for (const QChar unitOut : QChar::fromUcs4(folded)) {
                out.text.append(unitOut);
                out.from.append(i);
            }
        }
        i += size;
    }
    return out;
}

QList<std::pair<qsizetype, qsizetype>> occurrences(QStringView text, const QString &needle)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    if (needle.isEmpty())
        return out;
    const Folded f = fold(text);
    for (qsizetype at = f.text.indexOf(needle); at >= 0; at = f.text.indexOf(needle, at + 1)) {
        const qsizetype start = f.from.at(at);
        // A match that begins inside the one before (in the marks it took, or in a character that folds
        // to more than one) is part of it: the ranges stay apart and in order.
        if (!out.isEmpty() && start < out.last().second)
            continue;
        qsizetype end = f.from.at(at + needle.size() - 1) + 1;
        // The last character's own surrogate half and combining marks belong to it.
        while (end < text.size() && (text.at(end).isLowSurrogate() || text.at(end).isMark()))
            ++end;
        out.append({ start, end });
        while (at + 1 < f.from.size() && f.from.at(at + 1) < end)
            ++at;
    }
    return out;
}

} // namespace find

RoomFind::RoomFind(QObject *parent)
    : QObject(parent)
{
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &RoomFind::scanSlice);
}

RoomFind::~RoomFind() = default;

MessageModel *RoomFind::model() const
{
    return m_room ? m_room->model() : nullptr;
}

void RoomFind::setRoom(RoomScreenState *room)
{
    if (room == m_room)
        return;
    for (const auto &c : std::exchange(m_connections, {}))
        disconnect(c);
    m_room = room;
    if (room) {
        MessageModel *m = room->model();
        m_connections << connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); })
                      << connect(m, &QAbstractItemModel::rowsRemoved, this,
                             [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); })
                      << connect(m, &QAbstractItemModel::modelReset, this, &RoomFind::restart)
                      << connect(room, &RoomScreenState::loadingMoreChanged, this,
                             &RoomFind::onLoadingMoreChanged)
                      << connect(room, &RoomScreenState::noMoreChanged, this, &RoomFind::resultChanged);
    }
    restart();
    emit roomChanged();
}

void RoomFind::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_needle = find::fold(query.trimmed()).text;
    emit queryChanged();
    restart();
}

void RoomFind::restart()
{
    m_matches.clear();
    m_current = -1;
    m_wantOlder = false;
    m_offerMore = false;
    m_fetching = false;
    m_pagesLeft = 0;
    MessageModel *m = model();
    m_scanNext = (m && !m_needle.isEmpty()) ? m->count() - 1 : -1;
    if (m_scanNext >= 0)
        m_slice.start();
    else
        m_slice.stop();
    emit resultChanged();
}

int RoomFind::currentRow() const
{
    return m_current >= 0 ? m_matches.at(m_current) + 1 : -1;
}

QString RoomFind::status() const
{
    if (m_needle.isEmpty())
        return {};
    if (m_offerMore)
        return u"Caută mai departe"_s;
    if (!m_matches.isEmpty())
        return u"%1 din %2"_s.arg(m_current + 1).arg(m_matches.size());
    if (busy())
        return {};
    if (m_room && !m_room->noMore())
        return u"Caută mai departe"_s;
    return u"Niciun rezultat"_s;
}

bool RoomFind::matches(int record) const
{
    const Message &m = model()->record(record);
    const auto holds
        = [this](const QString &text) { return !text.isEmpty() && find::fold(text).text.contains(m_needle); };
    // What the row shows: its text and its quote.
    return holds(m.content) || holds(line::replyQuote(m));
}

void RoomFind::scanSlice()
{
    if (m_scanNext < 0 || !model())
        return;
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    bool currentMoved = false;
    while (m_scanNext >= 0) {
        const int record = m_scanNext--;
        if (matches(record)) {
            // Scanning goes from new to old, so every match found is older than those before it.
            m_matches.append(record);
            changed = true;
            if (m_current < 0 || m_wantOlder) {
                currentMoved = true;
                m_current = int(m_matches.size()) - 1;
                m_wantOlder = false;
                m_fetching = false;
            }
        }
        if ((record & 63) == 0 && clock.elapsed() >= durations::ms(durations::findSlice))
            break;
    }
    if (m_scanNext >= 0)
        m_slice.start();
    else
        passEnded();
    if (changed || m_scanNext < 0)
        emit resultChanged();
    if (currentMoved)
        emit moved();
}

void RoomFind::passEnded()
{
    if (!m_wantOlder)
        return;
    if (!m_room || m_room->noMore()) {
        endStep(false);
        return;
    }
    if (m_pagesLeft <= 0) {
        endStep(true);
        return;
    }
    requestPage();
}

void RoomFind::older()
{
    if (m_needle.isEmpty() || !m_room)
        return;
    if (m_current + 1 < m_matches.size()) {
        ++m_current;
        m_offerMore = false;
        emit resultChanged();
        emit moved();
        return;
    }
    if (m_fetching)
        return;
    m_wantOlder = true;
    m_offerMore = false;
    m_pagesLeft = kPagesPerStep;
    if (m_scanNext < 0)
        passEnded();
    emit resultChanged();
}

void RoomFind::newer()
{
    if (m_current <= 0)
        return;
    --m_current;
    m_wantOlder = false;
    m_offerMore = false;
    emit resultChanged();
    emit moved();
}

void RoomFind::requestPage()
{
    m_fetching = true;
    m_pageArrived = false;
    --m_pagesLeft;
    // A fetch the user's scrolling started is waited for rather than doubled.
    if (m_room->loadingMore())
        return;
    m_room->loadMore();
    if (!m_room->loadingMore())
        endStep(!m_room->noMore());
}

void RoomFind::onLoadingMoreChanged()
{
    if (!m_fetching || !m_room || m_room->loadingMore())
        return;
    if (m_pageArrived)
        return; // the new records are being searched; the end of that pass decides
    if (m_room->noMore()) {
        endStep(false);
        return;
    }
    // The fetch failed: the user may try again.
    endStep(true);
}

void RoomFind::endStep(bool offerMore)
{
    m_fetching = false;
    m_wantOlder = false;
    m_offerMore = offerMore;
    emit resultChanged();
}

void RoomFind::onRowsInserted(int first, int last)
{
    if (m_needle.isEmpty())
        return;
    const int n = last - first + 1;
    const int firstRecord = first - 1;
    const int count = model()->count();
    if (firstRecord <= 0) {
        // Older records in front: every index moves along, and the new ones are searched next.
        for (int &r : m_matches)
            r += n;
        m_scanNext = (m_scanNext >= 0 ? m_scanNext + n : n - 1);
        m_pageArrived = m_fetching;
        m_slice.start();
        emit resultChanged();
    } else if (last - 1 == count - 1) {
        // Newer records at the end: looked at at once (they come one by one), and the current match
        // stays the same one.
        int added = 0;
        for (int record = last - 1; record >= firstRecord; --record) {
            if (matches(record)) {
                m_matches.insert(added, record);
                ++added;
            }
        }
        if (added > 0) {
            if (m_current >= 0)
                m_current += added;
            emit resultChanged();
        }
    } else {
        restart();
    }
}

void RoomFind::onRowsRemoved(int first, int last)
{
    if (m_needle.isEmpty())
        return;
    const int firstRecord = first - 1;
    const int lastRecord = last - 1;
    const int n = last - first + 1;
    const int currentRecord = m_current >= 0 ? m_matches.at(m_current) : -1;
    QList<int> kept;
    for (const int r : std::as_const(m_matches)) {
        if (r < firstRecord)
            kept.append(r);
        else if (r > lastRecord)
            kept.append(r - n);
    }
    m_matches = kept;
    if (m_scanNext >= firstRecord)
        m_scanNext = m_scanNext > lastRecord ? m_scanNext - n : firstRecord - 1;
    if (currentRecord >= 0) {
        const int moved = currentRecord > lastRecord ? currentRecord - n
            : currentRecord < firstRecord            ? currentRecord
                                                     : -1;
        const int at = moved >= 0 ? int(m_matches.indexOf(moved)) : -1;
        // A removed current match hands over to the next older one still there.
        m_current = at >= 0 ? at : std::min(m_current, int(m_matches.size()) - 1);
    }
    emit resultChanged();
}

QVariantList RoomFind::rangesIn(int row) const
{
    QVariantList out;
    const MessageModel *m = model();
    if (!m || m_needle.isEmpty() || row < 1 || row >= m->rowCount())
        return out;
    const QString text = m->data(m->index(row), MessageModel::ContentRole).toString();
    for (const auto &[start, end] : find::occurrences(text, m_needle))
        out.append(QVariantMap { { u"start"_s, int(start) }, { u"end"_s, int(end) } });
    return out;
}

QString RoomFind::markedText(int row, const QColor &highlight, const QColor &text) const
{
    const MessageModel *m = model();
    if (!m || m_needle.isEmpty() || row < 1 || row >= m->rowCount())
        return {};
    const QString content = m->data(m->index(row), MessageModel::ContentRole).toString();
    // Escaped as the message body is, so that the marked line reads as the text it stands for.
    const QString open
        = u"<span style=\"background-color:%1;color:%2\">"_s.arg(highlight.name(), text.name());
    return links::marked(content, find::occurrences(content, m_needle), open, u"</span>"_s);
}

} // namespace zav
