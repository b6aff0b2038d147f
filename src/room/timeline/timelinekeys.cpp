#include "timelinekeys.h"

#include "keymap.h"
#include "links.h"
#include "messageline.h"
#include "messagemodel.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace zav {

using namespace Qt::StringLiterals;

TimelineKeys::TimelineKeys(QObject *parent)
    : QObject(parent)
{
}

TimelineKeys::~TimelineKeys()
{
    if (m_list)
        m_list->removeEventFilter(this);
}

void TimelineKeys::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    if (m_list)
        m_list->removeEventFilter(this);
    disconnect(m_focusConnection);
    m_list = list;
    if (m_list) {
        m_list->installEventFilter(this);
        m_focusConnection = connect(m_list, &QQuickItem::activeFocusChanged, this, &TimelineKeys::focusCame);
    }
    emit listChanged();
}

void TimelineKeys::setRoom(RoomScreenState *room)
{
    if (m_room == room)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_room = room;
    if (m_room) {
        QAbstractItemModel *m = model();
        m_connections << connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); })
                      << connect(m, &QAbstractItemModel::rowsRemoved, this,
                             [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); })
                      << connect(m, &QAbstractItemModel::modelReset, this,
                             [this] {
                                 // A fresh timeline: the old rows are gone, and with them the place.
                                 setCurrent(-1);
                                 updateReplyRow();
                             })
                      << connect(m_room->composer(), &ComposerState::replyChanged, this,
                             &TimelineKeys::updateReplyRow);
    }
    updateReplyRow();
    emit roomChanged();
}

QAbstractItemModel *TimelineKeys::model() const
{
    return m_room ? m_room->model() : nullptr;
}

int TimelineKeys::lastRow() const
{
    const QAbstractItemModel *m = model();
    return m ? m->rowCount() - 1 : 0;
}

int TimelineKeys::kindAt(int row) const
{
    const QAbstractItemModel *m = model();
    return m ? m->data(m->index(row, 0), MessageModel::KindRole).toInt() : int(line::Kind::Top);
}

bool TimelineKeys::repliable(int row) const
{
    const int kind = kindAt(row);
    return kind != int(line::Kind::Top) && kind != int(line::Kind::System);
}

void TimelineKeys::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged();
}

void TimelineKeys::moveTo(int row)
{
    const int last = lastRow();
    if (last < 1)
        return;
    setCurrent(std::clamp(row, 1, last));
    if (TimelineScroll *scroll = m_room->scroll())
        scroll->revealRow(m_current);
}

void TimelineKeys::focusCame(bool active)
{
    if (!active) {
        // The list is a focus scope: it would give the focus back to the row's button or text that had it
        // last, and Tab would then land there rather than on the list and go on from that row.
        QQuickItem *inside = m_list ? m_list->scopedFocusItem() : nullptr;
        if (inside && inside != m_list->property("currentItem").value<QQuickItem *>())
            inside->setFocus(false);
        return;
    }
    // Tab or a click: the ring starts on the newest message in view, and the view stays where it is.
    const int last = lastRow();
    if (!m_room || last < 1 || (m_current >= 1 && m_current <= last))
        return;
    const int inView = m_room->scroll() ? m_room->scroll()->lastRowInView() : last;
    setCurrent(std::clamp(inView, 1, last));
}

void TimelineKeys::enter()
{
    if (!m_room || lastRow() < 1)
        return;
    setCurrent(lastRow());
    if (TimelineScroll *scroll = m_room->scroll())
        scroll->toEnd();
}

void TimelineKeys::stepReply(int step)
{
    if (!m_room || lastRow() < 1 || step == 0)
        return;
    const int from = m_replyRow > 0 ? m_replyRow : lastRow() + 1;
    int row = from + (step < 0 ? -1 : 1);
    while (row >= 1 && row <= lastRow() && !repliable(row))
        row += step < 0 ? -1 : 1;
    if (row > lastRow()) {
        clearReply();
        return;
    }
    if (row < 1) {
        // Past the oldest loaded: the target stays, and older history is asked for.
        m_room->loadMore();
        return;
    }
    m_room->chooseReply(row);
    if (TimelineScroll *scroll = m_room->scroll())
        scroll->revealRow(row);
}

std::optional<qint64> TimelineKeys::replyTargetId() const
{
    if (!m_room || !m_room->composer()->replyTo())
        return std::nullopt;
    return m_room->composer()->replyTo()->id();
}

void TimelineKeys::clearReply()
{
    m_room->composer()->clearReply();
}

void TimelineKeys::updateReplyRow()
{
    int row = -1;
    if (const auto id = replyTargetId()) {
        const MessageModel *m = m_room->model();
        // The newest first: a target is almost always among the last messages.
        for (int i = m->count() - 1; i >= 0; --i) {
            if (m->id(i) == id) {
                row = i + 1;
                break;
            }
        }
    }
    if (row == m_replyRow)
        return;
    m_replyRow = row;
    emit replyRowChanged();
}

void TimelineKeys::onRowsInserted(int first, int last)
{
    if (m_current >= first)
        setCurrent(m_current + last - first + 1);
    updateReplyRow();
}

void TimelineKeys::onRowsRemoved(int first, int last)
{
    if (m_current > last)
        setCurrent(m_current - (last - first + 1));
    else if (m_current >= first)
        // The focused message went: the one that took its place, or the newest when it was the last.
        setCurrent(std::min(first, lastRow()) >= 1 ? std::min(first, lastRow()) : -1);
    updateReplyRow();
}

bool TimelineKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list || !m_room || event->type() != QEvent::KeyPress)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    // The list hands its focus on to its current item, which takes no keys of its own.
    QQuickItem *focused = m_list->window() ? m_list->window()->activeFocusItem() : nullptr;
    if (focused && (focused == m_list || focused == m_list->property("currentItem").value<QQuickItem *>()))
        return handleKey(key);
    // A key that a row's text or button did not take comes here on its way up: only Home and End move
    // the view then, as they do from anywhere in the timeline; the message commands are the list's own.
    if (!m_room->scroll())
        return false;
    if (KeyMap::matches(u"timeline.start"_s, key))
        m_room->scroll()->toStart();
    else if (KeyMap::matches(u"timeline.end"_s, key))
        m_room->scroll()->toEnd();
    else
        return false;
    return true;
}

bool TimelineKeys::handleKey(const QKeyEvent &key)
{
    const int last = lastRow();
    if (last < 1)
        return false;
    const int at = std::clamp(m_current, 1, last);
    const QAbstractItemModel *m = model();
    const QModelIndex index = m->index(at, 0);
    if (KeyMap::matches(u"timeline.previous"_s, key)) {
        moveTo(at - 1);
        if (m_current == 1)
            m_room->loadMore();
    } else if (KeyMap::matches(u"timeline.next"_s, key)) {
        moveTo(at + 1);
    } else if (KeyMap::matches(u"timeline.start"_s, key)) {
        setCurrent(1);
        if (m_room->scroll())
            m_room->scroll()->toStart();
    } else if (KeyMap::matches(u"timeline.end"_s, key)) {
        setCurrent(last);
        if (m_room->scroll())
            m_room->scroll()->toEnd();
    } else if (KeyMap::matches(u"timeline.back"_s, key)) {
        emit m_room->focusField();
    } else if (KeyMap::matches(u"timeline.reply"_s, key)) {
        setCurrent(at);
        if (repliable(at)) {
            m_room->chooseReply(at);
            emit m_room->focusField();
        }
    } else if (KeyMap::matches(u"timeline.copy"_s, key)) {
        setCurrent(at);
        if (kindAt(at) == int(line::Kind::Text) || kindAt(at) == int(line::Kind::System))
            Links::copy(m->data(index, MessageModel::ContentRole).toString());
    } else if (KeyMap::matches(u"timeline.openPhoto"_s, key)) {
        setCurrent(at);
        if (kindAt(at) == int(line::Kind::Photo))
            emit photoRequested(m->data(index, MessageModel::ImageUrlRole).toUrl());
    } else if (KeyMap::matches(u"timeline.react"_s, key)) {
        setCurrent(at);
        // The digit is the emoji's place in the palette, from 1.
        const int place = key.key() - Qt::Key_1;
        if (repliable(at) && place >= 0 && place < m_room->palette().size())
            m_room->react(at, m_room->palette().at(place));
    } else {
        return false;
    }
    return true;
}

} // namespace zav
