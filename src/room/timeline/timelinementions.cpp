/*
 * Keeps the ids of unseen messages meant for the user in one set, whose size is the count QML
 * reads. Ids enter through consider(), either from rows appended after the first load or from the
 * rows below the divider when it is first placed. They leave through prune(), run on model
 * changes, view moves and window frames, or through showOldest(). Rows start at 1 for messages, so
 * row r is record r - 1 in the model.
 */
#include "timelinementions.h"

#include "api.h"
#include "messagemodel.h"

#include <QQuickWindow>

namespace zav {

TimelineMentions::TimelineMentions(QObject *parent)
    : QObject(parent)
{
}

TimelineMentions::~TimelineMentions()
{
    disconnect(m_frames);
    disconnect(m_windowFrames);
}

void TimelineMentions::setRoom(RoomScreenState *room)
{
    if (m_room == room)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    disconnect(m_frames);
    disconnect(m_windowFrames);
    m_room = room;
    m_pending.clear();
    m_loaded = false;
    m_dividerSeen = false;
    if (m_room) {
        const MessageModel *m = m_room->model();
        m_connections << connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); })
                      << connect(m, &QAbstractItemModel::rowsRemoved, this, &TimelineMentions::prune)
                      << connect(m, &QAbstractItemModel::modelReset, this,
                             [this] {
                                 // A reset to an empty model leaves the flag as it was, so the
                                 // first batch inserted afterwards still counts as history.
                                 m_loaded = m_loaded || !m_room->model()->isEmpty();
                                 prune();
                             })
                      << connect(m_room, &RoomScreenState::dividerRowChanged, this,
                             &TimelineMentions::onDividerPlaced)
                      << connect(
                             m_room, &RoomScreenState::scrollChanged, this, &TimelineMentions::watchWindow);
        watchWindow();
    }
    emit roomChanged();
    emit countChanged();
}

void TimelineMentions::watchWindow()
{
    disconnect(m_frames);
    disconnect(m_windowFrames);
    TimelineScroll *scroll = m_room ? m_room->scroll() : nullptr;
    if (!scroll)
        return;
    // Moves of the view, and the frames after a message came in: a row the view follows to is placed
    // there in the frame's layout, without a move of the view when everything fits.
    m_frames = connect(scroll, &TimelineScroll::scrolled, this, [this] {
        prune();
        // The window is hooked at the first scroll signal and only once, since prune() would
        // otherwise run several times a frame.
        if (QQuickWindow *window = m_room->scroll()->window(); window && !m_windowFrames)
            m_windowFrames = connect(window, &QQuickWindow::afterAnimating, this, &TimelineMentions::prune);
    });
}

bool TimelineMentions::forMe(int row)
{
    const MessageModel *m = m_room->model();
    if (row < 1 || row > m->count())
        return false;
    // The user name can differ from the one the rule was built with, and only then is the
    // expression rebuilt.
    if (m_mention.username() != Api::username)
        m_mention = line::MentionRule(Api::username);
    const auto authorOf = [m](qint64 id) -> std::optional<qint64> {
        const Message *target = m->recordById(id);
        return target ? target->userId() : std::nullopt;
    };
    return line::forMe(m->record(row - 1), m_mention, authorOf, Api::userId);
}

void TimelineMentions::consider(int firstRow, int lastRow)
{
    const int before = count();
    for (int row = firstRow; row <= lastRow; ++row) {
        if (forMe(row)) {
            if (const auto id = m_room->model()->id(row - 1))
                m_pending.insert(*id);
        }
    }
    if (count() != before)
        emit countChanged();
    prune();
}

void TimelineMentions::onRowsInserted(int first, int last)
{
    // Older pages put in front are history the user had; what comes in at the end is new.
    const bool atEnd = last == m_room->model()->count();
    // With 50 messages loaded, a new one comes as row 51 of 51 and is considered; an older page at
    // rows 1 to 30 ends short of 80 and is not. A batch filling an empty timeline also reaches the
    // end, so first > 1 rules it out.
    if (m_loaded && atEnd && first > 1)
        consider(first, last);
    else
        prune();
    m_loaded = true;
}

void TimelineMentions::onDividerPlaced()
{
    // The room opened where the user left off: what lies below the divider is new to them.
    const int row = m_room->dividerRow();
    // The row is tested first, so a divider not yet placed does not use up the one time this may
    // run for a room.
    if (row < 1 || std::exchange(m_dividerSeen, true))
        return;
    consider(row, m_room->model()->count());
}

void TimelineMentions::prune()
{
    // This can run on each frame, so the walk over the loaded messages is skipped while nothing is
    // pending.
    if (m_pending.isEmpty() || !m_room)
        return;
    const MessageModel *m = m_room->model();
    const TimelineScroll *scroll = m_room->scroll();
    const bool shown = scroll && scroll->shown();
    const int first = shown ? scroll->firstRowInView() : -1;
    const int last = shown ? scroll->lastRowInView() : -1;
    QSet<qint64> present;
    for (int row = 1; row <= m->count(); ++row) {
        const auto id = m->id(row - 1);
        if (!id || !m_pending.contains(*id))
            continue;
        // With rows 40 to 52 in view, a pending row 45 is dropped and row 60 stays. A hidden list
        // gives -1, so nothing counts as seen.
        if (first >= 1 && row >= first && row <= last)
            continue;
        present.insert(*id);
    }
    // What was kept is a subset of the pending ids, so equal sizes mean equal sets.
    if (present.size() == m_pending.size())
        return;
    m_pending = std::move(present);
    emit countChanged();
}

void TimelineMentions::showOldest()
{
    if (m_pending.isEmpty() || !m_room)
        return;
    const MessageModel *m = m_room->model();
    for (int row = 1; row <= m->count(); ++row) {
        const auto id = m->id(row - 1);
        if (!id || !m_pending.contains(*id))
            continue;
        // Removed before the view moves, because scrolling can call prune(), which replaces the
        // set.
        m_pending.remove(*id);
        emit countChanged();
        if (TimelineScroll *scroll = m_room->scroll())
            scroll->showRow(row);
        return;
    }
}

} // namespace zav
