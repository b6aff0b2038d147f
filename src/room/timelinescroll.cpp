#include "timelinescroll.h"

#include <QQuickWindow>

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

QMetaProperty realProperty(const QMetaObject *mo, const char *name)
{
    const int i = mo->indexOfProperty(name);
    if (i < 0)
        return {};
    const QMetaProperty p = mo->property(i);
    return p.metaType().id() == QMetaType::Double && p.hasNotifySignal() ? p : QMetaProperty();
}

} // namespace

TimelineScroll::TimelineScroll(QObject *parent)
    : QObject(parent)
{
}

void TimelineScroll::setList(QQuickItem *list)
{
    if (list == m_list)
        return;
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_list = nullptr;
    if (list) {
        const QMetaObject *mo = list->metaObject();
        m_contentY = realProperty(mo, "contentY");
        m_originY = realProperty(mo, "originY");
        m_contentHeight = realProperty(mo, "contentHeight");
        // qreal is double here, but the signature may be recorded under either name.
        m_indexAt
            = method(mo, { "indexAt(qreal,qreal)", "indexAt(double,double)" }, QMetaType::fromType<int>());
        m_itemAtIndex = method(mo, { "itemAtIndex(int)" }, QMetaType::fromType<QQuickItem *>());
        m_positionViewAtIndex = method(mo, { "positionViewAtIndex(int,int)" }, QMetaType::fromType<void>());
        m_positionViewAtEnd = method(mo, { "positionViewAtEnd()" }, QMetaType::fromType<void>());
        m_forceLayout = method(mo, { "forceLayout()" }, QMetaType::fromType<void>());
        const bool complete = m_contentY.isValid() && m_originY.isValid() && m_contentHeight.isValid()
            && m_indexAt.isValid() && m_itemAtIndex.isValid() && m_positionViewAtIndex.isValid()
            && m_positionViewAtEnd.isValid() && m_forceLayout.isValid();
        if (complete) {
            m_list = list;
            const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("onScrolled()"));
            m_connections = { connect(list, m_contentY.notifySignal(), this, slot),
                connect(list, &QQuickItem::heightChanged, this, &TimelineScroll::onScrolled),
                connect(list, &QQuickItem::visibleChanged, this, &TimelineScroll::onScrolled) };
        } else {
            qWarning("TimelineScroll: %s is not a ListView; the timeline will not scroll", mo->className());
        }
    }
    emit listChanged();
}

void TimelineScroll::onScrolled()
{
    emit scrolled();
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

void TimelineScroll::toEnd()
{
    if (!shown())
        return;
    layout();
    m_positionViewAtEnd.invoke(m_list, Qt::DirectConnection);
}

void TimelineScroll::insertAboveKeepingView(int count, const std::function<void()> &insert)
{
    if (!shown()) {
        insert();
        return;
    }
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

} // namespace zav
