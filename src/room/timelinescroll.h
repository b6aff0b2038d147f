#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>

class QQuickWindow;

namespace zav {

// The timeline's list as the room state moves it: its scroll position, the row at a point, the rows'
// items, and the moves. The Timeline makes one and binds it to its ListView; the list's members are
// looked up once, by signature, when it is bound, and a list that lacks one is refused with a warning
// rather than called by a name nothing checks.
class TimelineScroll : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)

public:
    explicit TimelineScroll(QObject *parent = nullptr);

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);

    // Bound to a list that is shown.
    bool shown() const;
    QQuickWindow *window() const;
    // How far below its top the view is, and how far it can go.
    double offset() const;
    double maxOffset() const;

    // Puts rows in above the view, at row 1, with `insert`, and puts the first line in view back where
    // it was on screen.
    void insertAboveKeepingView(int count, const std::function<void()> &insert);
    // Lays the rows out now and shows the last one.
    void toEnd();

signals:
    void listChanged();
    // The view moved or changed its height.
    void scrolled();

private slots:
    void onScrolled();

private:
    double contentY() const;
    void setContentY(double y);
    int rowAt(double y) const;
    QQuickItem *itemAt(int row) const;
    void layout();
    void showRowAtTop(int row);

    QPointer<QQuickItem> m_list;
    QMetaProperty m_contentY;
    QMetaProperty m_originY;
    QMetaProperty m_contentHeight;
    QMetaMethod m_indexAt;
    QMetaMethod m_itemAtIndex;
    QMetaMethod m_positionViewAtIndex;
    QMetaMethod m_positionViewAtEnd;
    QMetaMethod m_forceLayout;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace zav
