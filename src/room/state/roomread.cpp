// Where the user left off in the open room: the "Mesaje noi" divider and the read position.
#include "roomscreenstate.h"

#include "readpositions.h"

#include <QQuickWindow>

#include <QCoro/QCoroSignal>

namespace zav {

namespace {

// Older pages fetched to reach where the user left off, as the older paging fetches them.
constexpr int kDividerPages = 20;

} // namespace

void RoomScreenState::findDivider()
{
    int row = -1;
    if (m_dividerId) {
        for (int i = 0; i < _messages.count(); ++i) {
            if (_messages.id(i) == m_dividerId) {
                row = i + 1;
                break;
            }
        }
    }
    if (std::exchange(m_dividerRow, row) != row)
        emit dividerRowChanged();
}

QCoro::Task<> RoomScreenState::_openAtDivider()
{
    if (std::exchange(m_dividerDecided, true))
        co_return;
    QPointer<RoomScreenState> self = this;
    // A room never opened before opens at its end, as does one with nothing new.
    int firstNew = -1;
    for (int pages = 0; m_readAt; ++pages) {
        firstNew = -1;
        for (int i = _messages.count() - 1; i >= 0; --i) {
            const auto id = _messages.id(i);
            if (!id)
                continue;
            if (*id <= *m_readAt)
                break;
            firstNew = i;
        }
        // Settled once a message already read lies above the first new one, or nothing older is left.
        if (firstNew != 0 || _noMore || pages == kDividerPages)
            break;
        if (_loadingMore)
            co_await qCoro(this, &RoomScreenState::loadingMoreChanged);
        else
            co_await _loadMore();
        if (!self)
            co_return;
    }
    if (firstNew >= 0) {
        m_dividerId = _messages.id(firstNew);
        // Its row moves as older pages come in front and old rows go; the message stays the same.
        for (const auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
            connect(&_messages, signal, this, &RoomScreenState::findDivider);
        connect(&_messages, &QAbstractItemModel::modelReset, this, &RoomScreenState::findDivider);
        findDivider();
        if (attached())
            m_scroll->showNearTop(firstNew + 1);
    }
    m_readReady = true;
    noteRead();
}

void RoomScreenState::noteRead()
{
    if (!m_readReady || !attached())
        return;
    // Only what the user can see: the window in front, the room on screen.
    QQuickWindow *window = m_scroll->window();
    if (!window || !window->isActive())
        return;
    const int row = m_scroll->lastRowInView();
    for (int i = row - 1; i >= 0 && i < _messages.count(); --i) {
        if (const auto id = _messages.id(i)) {
            ReadPositions::instance().keep(m_slug, *id);
            return;
        }
    }
}

} // namespace zav
