// History and paging of the open room.
#include "roomscreenstate.h"

#include "api.h"
#include "apierror.h"
#include "messageline.h"
#include "records.h"

#include <QQuickWindow>
#include <QTimer>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// The service's page size: a shorter page is the oldest one.
constexpr int kPageSize = 60;
// Within this distance of the top an older page is asked for.
constexpr double kNearTop = 120;

} // namespace

QList<QJsonObject> RoomScreenState::readPage(const QJsonArray &page)
{
    QList<QJsonObject> records;
    records.reserve(page.size());
    for (const auto &v : page) {
        if (!v.isObject() || !line::wellFormed(v.toObject()))
            throw ShapeError("history page: malformed message");
        // QJsonObject is implicitly shared: this is the shallow copy, detached on the first write.
        records.append(v.toObject());
    }
    return records;
}

QCoro::Task<> RoomScreenState::_load()
{
    QPointer<RoomScreenState> self = this;
    try {
        const QJsonArray page = co_await Api::history(m_slug);
        if (!self)
            co_return;
        auto records = readPage(page);
        m_settling = true;
        _messages.reset(std::move(records));
        _loading = false;
        setError(std::nullopt);
        _noMore = page.size() < kPageSize;
        emit changed();
        _toBottom();
        m_settling = false;
    } catch (const ApiError &e) {
        if (!self)
            co_return;
        if (e.sessionExpired) {
            emit sessionChanged();
            co_return;
        }
        _loading = false;
        setError(e.message);
        emit changed();
    } catch (...) {
        if (!self)
            co_return;
        _loading = false;
        setError(u"Ceva n-a mers."_s);
        emit changed();
    }
}

void RoomScreenState::loadMore()
{
    _loadMore();
}

void RoomScreenState::scrolled()
{
    if (!m_settling && attached() && offset() <= kNearTop)
        _loadMore();
}

QCoro::Task<> RoomScreenState::_loadMore()
{
    if (_loadingMore || _noMore || _messages.isEmpty())
        co_return;
    _loadingMore = true;
    QPointer<RoomScreenState> self = this;
    try {
        const auto before = records::integer(_messages.messages().first(), "id"_L1);
        if (!before)
            throw ShapeError("first message has no integer id");
        const QJsonArray page = co_await Api::history(m_slug, *before);
        if (!self)
            co_return;
        if (page.isEmpty()) {
            _noMore = true;
            emit changed();
        } else {
            auto records = readPage(page);
            if (records.size() < kPageSize)
                _noMore = true;
            prependKeepingView(std::move(records));
            emit changed();
        }
    } catch (...) {
        // Older history is best effort: the next scroll near the top tries again.
    }
    if (self)
        _loadingMore = false;
}

namespace {

QQuickItem *itemAt(QQuickItem *view, int row)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

} // namespace

void RoomScreenState::prependKeepingView(QList<QJsonObject> records)
{
    if (!attached()) {
        _messages.prepend(std::move(records));
        return;
    }
    // The anchor is the first message row on screen (row 0 is the top indicator): it is put back where it
    // was once the page is in. ListView keeps the rows it has built when the insertion lies above the first
    // row in view; otherwise it lays out a screenful of new rows at the top, to be thrown away by the
    // restore. The page goes in at row 1, so the view is first moved down until row 2 is the first in view
    // (no frame is drawn in between): then only the few rows that come into view at the restore are built.
    QQuickItem *view = m_view;
    const double contentY = view->property("contentY").toDouble();
    const int n = int(records.size());
    int anchor = -1;
    QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, anchor), Q_ARG(qreal, view->width() / 2),
        Q_ARG(qreal, contentY + 1));
    anchor = std::max(anchor, 1);
    QQuickItem *item = itemAt(view, anchor);
    const double delta = item ? item->y() - contentY : 0;
    QQuickItem *second = itemAt(view, 2);
    if (item && second && second->y() > contentY)
        view->setProperty("contentY", second->y());

    _messages.prepend(std::move(records));
    QMetaObject::invokeMethod(view, "forceLayout");
    if (!item)
        return;
    QQuickItem *moved = itemAt(view, anchor + n);
    if (!moved) {
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, anchor + n), Q_ARG(int, 1));
        moved = itemAt(view, anchor + n);
    }
    if (moved)
        view->setProperty("contentY", moved->y() - delta);
}

void RoomScreenState::_toBottom()
{
    const auto jump = [self = QPointer<RoomScreenState>(this)] {
        if (!self)
            return;
        self->m_bottomPending = false;
        if (!self->attached())
            return;
        QMetaObject::invokeMethod(self->m_view, "forceLayout");
        QMetaObject::invokeMethod(self->m_view, "positionViewAtEnd");
    };
    // A fresh timeline goes to its end at once, so no scroll event sees its top; the jump is repeated once
    // the frame has laid out the rows' real heights. A burst of live messages shares that one jump.
    if (m_settling)
        jump();
    if (m_bottomPending)
        return;
    m_bottomPending = true;
    QQuickWindow *window = m_view ? m_view->window() : nullptr;
    if (window) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(window, &QQuickWindow::afterAnimating, this, [jump, once] {
            disconnect(*once);
            jump();
        });
        window->update();
    } else {
        QTimer::singleShot(0, this, jump);
    }
}

} // namespace zav
