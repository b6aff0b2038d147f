// History and paging of the open room.
#include "roomscreenstate.h"

#include "api.h"
#include "apierror.h"

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// The service's page size: a shorter page is the oldest one.
constexpr int kPageSize = 60;
// Within this distance of the top an older page is asked for.
constexpr double kNearTop = 120;

} // namespace

QCoro::Task<> RoomScreenState::_load()
{
    QPointer<RoomScreenState> self = this;
    try {
        const HistoryPage page = co_await Api::history(m_slug);
        if (!self)
            co_return;
        m_settling = true;
        m_pagedTo = page.oldestServed;
        // The first load decides where the room opens (at its end, then at the divider). A later full
        // reload of the open room (the two first loads overlap, a reconnect that does not join on) keeps the
        // user's place: the message at the top of the view stays there, or the end when following.
        const bool reload = m_dividerDecided;
        if (reload && attached())
            m_scroll->replaceKeepingView([&](int anchor) { return resetKeeping(page, anchor); });
        else
            _messages.reset(page);
        setLoading(false);
        setError(std::nullopt);
        // The service's own count decides: records skipped for their shape never end the paging early.
        setNoMore(page.served < kPageSize);
        if (!reload || !attached())
            _toBottom();
        m_settling = false;
        if (!reload)
            _openAtDivider();
    } catch (const ApiError &e) {
        if (!self)
            co_return;
        if (e.sessionExpired) {
            emit sessionChanged();
            co_return;
        }
        setLoading(false);
        setError(e.message);
    } catch (...) {
        if (!self)
            co_return;
        setLoading(false);
        setError(u"Ceva n-a mers."_s);
    }
}

int RoomScreenState::resetKeeping(const QList<Message> &records, int row)
{
    const auto id = row >= 1 && row <= _messages.count() ? _messages.id(row - 1) : std::nullopt;
    _messages.reset(records);
    if (!id)
        return -1;
    for (int i = 0; i < _messages.count(); ++i) {
        if (_messages.id(i) == id)
            return i + 1;
    }
    return -1;
}

void RoomScreenState::loadMore()
{
    _loadMore();
}

void RoomScreenState::scrolled()
{
    noteRead();
    if (!m_settling && attached() && offset() <= kNearTop)
        _loadMore();
}

QCoro::Task<> RoomScreenState::_loadMore()
{
    if (_loadingMore || _noMore || (_messages.isEmpty() && !m_pagedTo))
        co_return;
    setLoadingMore(true);
    QPointer<RoomScreenState> self = this;
    try {
        auto before = _messages.oldestId();
        if (m_pagedTo && (!before || *m_pagedTo < *before))
            before = m_pagedTo;
        if (!before)
            throw ShapeError("first message has no integer id");
        const HistoryPage page = co_await Api::history(m_slug, *before);
        if (!self)
            co_return;
        if (page.oldestServed && *page.oldestServed < *before)
            m_pagedTo = page.oldestServed;
        if (page.served == 0) {
            setNoMore(true);
        } else {
            // Before the insert: the top row shrinks with it, and the view is measured after that.
            if (page.served < kPageSize)
                setNoMore(true);
            if (!page.isEmpty())
                prependKeepingView(page);
        }
    } catch (...) {
        // Older history is best effort: the next scroll near the top tries again.
    }
    if (self)
        setLoadingMore(false);
}

void RoomScreenState::prependKeepingView(const QList<Message> &records)
{
    if (!attached()) {
        _messages.prepend(records);
        return;
    }
    m_scroll->insertAboveKeepingView(int(records.size()), [&] { _messages.prepend(records); });
}

void RoomScreenState::_toBottom()
{
    // The scroll owner goes there now and keeps the end through the layout of the coming frames, so the
    // rows' real heights are met there; with no list shown yet it follows once one is.
    if (m_scroll)
        m_scroll->toEnd();
}

} // namespace zav
