#include "timelinescroll.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QQuickWindow>
#include <QScopedValueRollback>

#include <cmath>

namespace zav {

namespace {

// ListView's PositionMode.
constexpr int kBeginning = 1;

// The method with one of `signatures` and the return type asked, or an invalid one.
QMetaMethod method(const QMetaObject *mo, std::initializer_list<const char *> signatures, QMetaType returns)
{
    for (const char *signature : signatures) {
        const int i = mo->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
        if (i >= 0 && mo->method(i).returnMetaType() == returns)
            return mo->method(i);
    }
    return {};
}

QMetaProperty typedProperty(const QMetaObject *mo, const char *name, QMetaType::Type type)
{
    const int i = mo->indexOfProperty(name);
    if (i < 0)
        return {};
    const QMetaProperty p = mo->property(i);
    return p.metaType().id() == type && p.hasNotifySignal() ? p : QMetaProperty();
}

QMetaMethod slotOf(const char *signature)
{
    const QMetaObject &mo = TimelineScroll::staticMetaObject;
    return mo.method(mo.indexOfSlot(signature));
}

} // namespace

// An invisible child of the list that is polished in the same pass as the list: the end is kept there, after
// the layouts above have given the list its size and before the frame is synchronised.
class TimelineScroll::Hook : public QQuickItem
{
public:
    Hook(TimelineScroll *owner, QQuickItem *list)
        : QQuickItem(list)
        , m_owner(owner)
    {
    }

protected:
    void updatePolish() override
    {
        if (m_owner)
            m_owner->correct();
    }

private:
    QPointer<TimelineScroll> m_owner;
};

TimelineScroll::TimelineScroll(QObject *parent)
    : QObject(parent)
{
}

TimelineScroll::~TimelineScroll()
{
    delete m_hook;
}

void TimelineScroll::setList(QQuickItem *list)
{
    if (list == m_list)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    delete m_hook;
    if (m_list)
        m_list->removeEventFilter(this);
    m_list = nullptr;
    if (list) {
        const QMetaObject *mo = list->metaObject();
        m_contentY = typedProperty(mo, "contentY", QMetaType::Double);
        m_originY = typedProperty(mo, "originY", QMetaType::Double);
        m_contentHeight = typedProperty(mo, "contentHeight", QMetaType::Double);
        m_moving = typedProperty(mo, "moving", QMetaType::Bool);
        // qreal is double here, but the signature may be recorded under either name.
        m_indexAt
            = method(mo, { "indexAt(qreal,qreal)", "indexAt(double,double)" }, QMetaType::fromType<int>());
        m_itemAtIndex = method(mo, { "itemAtIndex(int)" }, QMetaType::fromType<QQuickItem *>());
        m_positionViewAtIndex = method(mo, { "positionViewAtIndex(int,int)" }, QMetaType::fromType<void>());
        m_positionViewAtEnd = method(mo, { "positionViewAtEnd()" }, QMetaType::fromType<void>());
        m_positionViewAtBeginning = method(mo, { "positionViewAtBeginning()" }, QMetaType::fromType<void>());
        m_forceLayout = method(mo, { "forceLayout()" }, QMetaType::fromType<void>());
        const int model = mo->indexOfProperty("model");
        const bool complete = m_contentY.isValid() && m_originY.isValid() && m_contentHeight.isValid()
            && m_moving.isValid() && m_indexAt.isValid() && m_itemAtIndex.isValid()
            && m_positionViewAtIndex.isValid() && m_positionViewAtEnd.isValid()
            && m_positionViewAtBeginning.isValid() && m_forceLayout.isValid() && model >= 0
            && mo->property(model).hasNotifySignal();
        if (complete) {
            m_list = list;
            m_hook = new Hook(this, list);
            list->installEventFilter(this);
            const QMetaMethod shape = slotOf("onShapeChanged()");
            m_connections = { connect(list, m_contentY.notifySignal(), this, slotOf("onContentYChanged()")),
                connect(list, m_originY.notifySignal(), this, shape),
                connect(list, m_contentHeight.notifySignal(), this, shape),
                connect(list, m_moving.notifySignal(), this, slotOf("onMovingChanged()")),
                connect(list, &QQuickItem::heightChanged, this, &TimelineScroll::onShapeChanged),
                connect(list, &QQuickItem::widthChanged, this, &TimelineScroll::onShapeChanged),
                connect(list, &QQuickItem::visibleChanged, this, &TimelineScroll::onShapeChanged),
                connect(list, mo->property(model).notifySignal(), this, slotOf("bindModel()")) };
            m_modelProperty = mo->property(model);
            bindModel();
        } else {
            qWarning("TimelineScroll: %s is not a ListView; the timeline will not scroll", mo->className());
        }
    }
    emit listChanged();
}

void TimelineScroll::bindModel()
{
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = m_list ? qobject_cast<QAbstractItemModel *>(m_modelProperty.read(m_list).value<QObject *>())
                     : nullptr;
    setUnseen(0);
    if (!m_model)
        return;
    m_modelConnections
        = { connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); }),
              connect(m_model, &QAbstractItemModel::modelReset, this, [this] { setUnseen(0); }) };
}

void TimelineScroll::setScrollBar(QQuickItem *bar)
{
    if (bar == m_scrollBar)
        return;
    disconnect(m_barConnection);
    m_scrollBar = nullptr;
    m_pressed = {};
    if (bar) {
        m_pressed = typedProperty(bar->metaObject(), "pressed", QMetaType::Bool);
        if (m_pressed.isValid()) {
            m_scrollBar = bar;
            m_barConnection
                = connect(bar, m_pressed.notifySignal(), this, slotOf("onScrollBarPressedChanged()"));
        } else {
            qWarning("TimelineScroll: %s is not a scroll bar", bar->metaObject()->className());
        }
    }
    emit scrollBarChanged();
}

bool TimelineScroll::shown() const
{
    return m_list && m_list->isVisible();
}

QQuickWindow *TimelineScroll::window() const
{
    return m_list ? m_list->window() : nullptr;
}

double TimelineScroll::contentY() const
{
    return m_contentY.read(m_list).toDouble();
}

void TimelineScroll::setContentY(double y)
{
    m_contentY.write(m_list, y);
}

double TimelineScroll::offset() const
{
    if (!shown())
        return 0;
    return contentY() - m_originY.read(m_list).toDouble();
}

double TimelineScroll::maxOffset() const
{
    if (!shown())
        return 0;
    return std::max(0.0, m_contentHeight.read(m_list).toDouble() - m_list->height());
}

double TimelineScroll::distance() const
{
    return shown() ? std::max(0.0, maxOffset() - offset()) : 0;
}

bool TimelineScroll::nearEnd() const
{
    if (!shown() || m_following)
        return true;
    return !userMoving() && distance() <= kNearEnd;
}

bool TimelineScroll::userMoving() const
{
    return m_list
        && (m_inWheel || m_moving.read(m_list).toBool()
            || (m_scrollBar && m_pressed.read(m_scrollBar).toBool()));
}

bool TimelineScroll::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel with pixel steps (a touchpad) moves the list while the event is handled, without marking it as
    // moving: the event is handed on from here, so the move is known as the user's.
    if (watched != m_list || event->type() != QEvent::Wheel || m_inWheel)
        return false;
    {
        const QScopedValueRollback in(m_inWheel, true);
        QCoreApplication::sendEvent(m_list, event);
    }
    if (m_list && !m_moving.read(m_list).toBool())
        userMoved();
    return true;
}

int TimelineScroll::rowAt(double y) const
{
    int row = -1;
    m_indexAt.invoke(m_list, Qt::DirectConnection, Q_RETURN_ARG(int, row), Q_ARG(qreal, m_list->width() / 2),
        Q_ARG(qreal, y));
    return row;
}

QQuickItem *TimelineScroll::itemAt(int row) const
{
    QQuickItem *item = nullptr;
    m_itemAtIndex.invoke(m_list, Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

void TimelineScroll::layout()
{
    m_forceLayout.invoke(m_list, Qt::DirectConnection);
}

void TimelineScroll::showRowAtTop(int row)
{
    m_positionViewAtIndex.invoke(m_list, Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, kBeginning));
}

void TimelineScroll::showEnd()
{
    // Rows first built by a move may settle at another height than the list guessed: a few rounds make it
    // exact, usually one.
    const QScopedValueRollback self(m_selfMoving, true);
    for (int i = 0; i < 3; ++i) {
        layout();
        if (i > 0 && distance() < 0.5)
            break;
        m_positionViewAtEnd.invoke(m_list, Qt::DirectConnection);
    }
}

void TimelineScroll::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    emit followingChanged();
}

void TimelineScroll::setUnseen(int unseen)
{
    if (unseen == m_unseen)
        return;
    m_unseen = unseen;
    emit unseenChanged();
}

void TimelineScroll::updateState()
{
    const double d = distance();
    const bool far = shown() && d > m_list->height();
    if (far != m_far) {
        m_far = far;
        emit farChanged();
    }
    if (shown() && d < kAtEnd)
        setUnseen(0);
}

void TimelineScroll::userMoved()
{
    setFollowing(distance() < kAtEnd);
    updateState();
}

void TimelineScroll::requestCorrection()
{
    if (m_following && m_hook && m_hook->window())
        m_hook->polish();
}

void TimelineScroll::correct()
{
    if (m_following && shown() && !userMoving() && distance() >= 0.5)
        showEnd();
    updateState();
}

void TimelineScroll::onContentYChanged()
{
    if (!m_selfMoving) {
        if (userMoving())
            userMoved();
        else
            // The list moved itself (a bounds fix-up after its content shrank): a followed view goes back.
            requestCorrection();
    }
    updateState();
    emit scrolled();
}

void TimelineScroll::onShapeChanged()
{
    if (!m_selfMoving)
        requestCorrection();
    updateState();
    emit scrolled();
}

void TimelineScroll::onMovingChanged()
{
    // The end of a drag, a flick or a wheel turn decides; its start alone decides nothing.
    if (!m_moving.read(m_list).toBool()) {
        userMoved();
        requestCorrection();
    }
}

void TimelineScroll::onScrollBarPressedChanged()
{
    if (!m_pressed.read(m_scrollBar).toBool()) {
        userMoved();
        requestCorrection();
    }
}

void TimelineScroll::onRowsInserted(int first, int last)
{
    // Rows added at the end while the view does not follow are messages the user has not seen; older pages
    // go in at the top (row 1) and are not counted.
    if (!m_following && first > 1 && m_model && last == m_model->rowCount() - 1)
        setUnseen(m_unseen + last - first + 1);
}

void TimelineScroll::toEnd()
{
    setFollowing(true);
    setUnseen(0);
    if (!shown())
        return;
    showEnd();
    // Rows that come into view with it may grow in the next layout: kept there too.
    requestCorrection();
    updateState();
}

void TimelineScroll::toStart()
{
    if (!shown())
        return;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        m_positionViewAtBeginning.invoke(m_list, Qt::DirectConnection);
    }
    userMoved();
    emit scrolled();
}

int TimelineScroll::positionMode(const char *name) const
{
    const QMetaObject *mo = m_list->metaObject();
    const int e = mo->indexOfEnumerator("PositionMode");
    return e >= 0 ? mo->enumerator(e).keyToValue(name) : 0;
}

void TimelineScroll::showRow(int row)
{
    if (!shown())
        return;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        layout();
        m_positionViewAtIndex.invoke(
            m_list, Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, positionMode("Center")));
    }
    userMoved();
    emit scrolled();
}

void TimelineScroll::revealRow(int row)
{
    if (!shown())
        return;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        // Twice: a row the move builds may settle at another height than the list guessed for it.
        for (int i = 0; i < 2; ++i) {
            layout();
            m_positionViewAtIndex.invoke(
                m_list, Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, positionMode("Contain")));
        }
    }
    userMoved();
    emit scrolled();
}

void TimelineScroll::showNearTop(int row)
{
    if (!shown())
        return;
    bool fits = false;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        layout();
        m_positionViewAtIndex.invoke(
            m_list, Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, positionMode("Beginning")));
        layout();
        // The list stops at its end: everything from the row on fits in the view.
        fits = distance() < kAtEnd;
        if (!fits)
            setContentY(std::max(m_originY.read(m_list).toDouble(), contentY() - kAboveNearTop));
    }
    if (fits) {
        toEnd();
        return;
    }
    setFollowing(false);
    if (m_model)
        setUnseen(std::max(0, m_model->rowCount() - 1 - lastRowInView()));
    updateState();
    emit scrolled();
}

int TimelineScroll::firstRowInView() const
{
    if (!shown())
        return -1;
    return rowAt(contentY());
}

int TimelineScroll::lastRowInView() const
{
    if (!shown())
        return -1;
    return rowAt(contentY() + m_list->height() - 1);
}

void TimelineScroll::page(int direction)
{
    if (!shown())
        return;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        double target = contentY() + direction * m_list->height();
        // Rows the list has not built (those a move left behind are dropped, and those of the margin are
        // built a little per frame) stand at a guess of their height, so the ends the list reports are
        // guesses until the rows at the new place are laid out: a page stopped short by a guessed end goes on
        // once the layout has moved it. The layout may shift the list's coordinates, the target with them.
        for (int i = 0; i < 4; ++i) {
            const double top = m_originY.read(m_list).toDouble();
            const double reachable = std::clamp(target, top, top + maxOffset());
            if (i > 0 && std::abs(reachable - contentY()) < 0.5)
                break;
            setContentY(reachable);
            const double placed = contentY();
            layout();
            target += contentY() - placed;
        }
        // A page that reaches the end as laid out goes to the end itself and follows it, rather than
        // stopping a few pixels short of a guess.
        if (direction > 0 && target >= m_originY.read(m_list).toDouble() + maxOffset() - kAtEnd)
            showEnd();
    }
    userMoved();
    emit scrolled();
}

void TimelineScroll::insertAboveKeepingView(int count, const std::function<void()> &insert)
{
    if (!shown()) {
        insert();
        return;
    }
    const QScopedValueRollback self(m_selfMoving, true);
    // The anchor is the first message row on screen (row 0 is the top indicator): it is put back where it
    // was once the rows are in. ListView keeps the rows it has built when the insertion lies above the
    // first row in view; otherwise it lays out a screenful of new rows at the top, to be thrown away by
    // the restore. The rows go in at row 1, so the view is first moved down until row 2 is the first in
    // view (no frame is drawn in between): then only the few rows that come into view at the restore are
    // built.
    const double top = contentY();
    const int anchor = std::max(rowAt(top + 1), 1);
    QQuickItem *item = itemAt(anchor);
    const double delta = item ? item->y() - top : 0;
    QQuickItem *second = itemAt(2);
    if (item && second && second->y() > top)
        setContentY(second->y());

    insert();
    layout();
    if (!item)
        return;
    QQuickItem *moved = itemAt(anchor + count);
    if (!moved) {
        showRowAtTop(anchor + count);
        moved = itemAt(anchor + count);
    }
    if (moved)
        setContentY(moved->y() - delta);
}

void TimelineScroll::replaceKeepingView(const std::function<int(int anchor)> &replace)
{
    if (!shown() || m_following) {
        replace(-1);
        toEnd();
        return;
    }
    int moved = -1;
    double delta = 0;
    {
        const QScopedValueRollback self(m_selfMoving, true);
        const double top = contentY();
        const int anchor = std::max(rowAt(top + 1), 1);
        if (QQuickItem *item = itemAt(anchor))
            delta = item->y() - top;
        moved = replace(anchor);
        layout();
        if (moved >= 1) {
            showRowAtTop(moved);
            layout();
            if (QQuickItem *item = itemAt(moved))
                setContentY(item->y() - delta);
        }
    }
    if (moved < 1)
        toEnd();
    else
        updateState();
}

} // namespace zav
