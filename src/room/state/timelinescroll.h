#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>

class QAbstractItemModel;
class QQuickWindow;

namespace zav {

// The one owner of the timeline's position: it decides whether the view follows the newest line and makes
// every move of the list. Following changes only by the user's own moves (a drag, flick or wheel turn, the
// scroll bar, the keys and the jump button) and by an explicit jump to the end; a change the view makes by
// itself (its size, its rows' heights, rows coming in) never changes it, and while it holds such a change is
// corrected in the same polish pass that lays the list out, so no frame shows the end out of view.
//
// The Timeline makes one and binds it to its ListView; the list's members are looked up once, by signature,
// when it is bound, and a list that lacks one is refused with a warning rather than called by a name nothing
// checks.
class TimelineScroll : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)
    // Its pressed state marks the user's drags of it.
    Q_PROPERTY(QQuickItem *scrollBar READ scrollBar WRITE setScrollBar NOTIFY scrollBarChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    // More than a view's height from the end: the way back is offered.
    Q_PROPERTY(bool far READ far NOTIFY farChanged)
    // Messages added at the end since the view stopped following, until it is back at the end.
    Q_PROPERTY(int unseen READ unseen NOTIFY unseenChanged)

public:
    // Within this of the end the view is at the end.
    static constexpr double kAtEnd = 2;
    // A new message takes the view to the end when it was this close to it.
    static constexpr double kNearEnd = 80;
    // Opened near a row, this much of the view lies above it.
    static constexpr double kAboveNearTop = 40;

    explicit TimelineScroll(QObject *parent = nullptr);
    ~TimelineScroll() override;

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    QQuickItem *scrollBar() const { return m_scrollBar; }
    void setScrollBar(QQuickItem *bar);
    bool following() const { return m_following; }
    bool far() const { return m_far; }
    int unseen() const { return m_unseen; }

    // Bound to a list that is shown.
    bool shown() const;
    QQuickWindow *window() const;
    // How far below its top the view is, and how far it can go.
    double offset() const;
    double maxOffset() const;
    // How far the view's bottom edge is above the end of the content.
    double distance() const;
    // A message arriving now takes the view to the end: it follows, or it is within kNearEnd of the end
    // (and the user is not moving it).
    bool nearEnd() const;

    // Puts rows in above the view, at row 1, with `insert`, and puts the first line in view back where
    // it was on screen.
    void insertAboveKeepingView(int count, const std::function<void()> &insert);

    // Replaces every row with `replace`, given the first message row in view, which answers that message's
    // row afterwards (below 1: it is gone); the message is then put back where it was on screen. Following,
    // or with the message gone, the view goes to the end.
    void replaceKeepingView(const std::function<int(int anchor)> &replace);
    // To the newest line, following it from now on: the jump button, End, a fresh timeline, a live message
    // near the end.
    Q_INVOKABLE void toEnd();
    // To the oldest line loaded (Home).
    Q_INVOKABLE void toStart();
    // Brings `row` to the middle of the view (a match of find); the view follows only if that leaves it at
    // the end.
    Q_INVOKABLE void showRow(int row);
    // Brings `row` wholly into view with the least move, none when it is already there (a message chosen
    // by the keyboard); the view follows only if that leaves it at the end.
    Q_INVOKABLE void revealRow(int row);
    // Opens the view with `row` near its top (the first new message), a little of what was read above it
    // still in view; when everything from `row` on fits in the view it goes to the end and follows instead.
    // Not following, the messages below the view are counted as unseen.
    void showNearTop(int row);
    // The first and the last row drawn in the view, or -1.
    int firstRowInView() const;
    int lastRowInView() const;
    // One view's height up (-1) or down (1), as far as the content goes (Page Up / Down).
    Q_INVOKABLE void page(int direction);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void listChanged();
    void scrollBarChanged();
    void followingChanged();
    void farChanged();
    void unseenChanged();
    // The view moved or changed its height.
    void scrolled();

private slots:
    void onContentYChanged();
    void onShapeChanged();
    void onMovingChanged();
    void onScrollBarPressedChanged();
    void bindModel();

private:
    class Hook;

    double contentY() const;
    void setContentY(double y);
    int rowAt(double y) const;
    QQuickItem *itemAt(int row) const;
    void layout();
    void showRowAtTop(int row);
    // ListView's value of one of its PositionMode names.
    int positionMode(const char *name) const;
    void showEnd();
    // The user is moving the view now: dragging, flicking, turning the wheel or holding the scroll bar.
    bool userMoving() const;
    // After a move of the user's: it follows when it was left at the end.
    void userMoved();
    void setFollowing(bool following);
    void setUnseen(int unseen);
    void updateState();
    // Asks for the end to be kept in the coming polish pass; `correct` keeps it.
    void requestCorrection();
    void correct();
    void onRowsInserted(int first, int last);

    QPointer<QQuickItem> m_list;
    QPointer<QQuickItem> m_scrollBar;
    QPointer<QAbstractItemModel> m_model;
    QPointer<QQuickItem> m_hook;
    QMetaProperty m_contentY;
    QMetaProperty m_originY;
    QMetaProperty m_contentHeight;
    QMetaProperty m_moving;
    QMetaProperty m_pressed;
    QMetaProperty m_modelProperty;
    QMetaMethod m_indexAt;
    QMetaMethod m_itemAtIndex;
    QMetaMethod m_positionViewAtIndex;
    QMetaMethod m_positionViewAtEnd;
    QMetaMethod m_positionViewAtBeginning;
    QMetaMethod m_forceLayout;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_modelConnections;
    QMetaObject::Connection m_barConnection;
    bool m_following = true;
    bool m_far = false;
    int m_unseen = 0;
    // The owner is moving the list: what the list reports meanwhile is no move of the user's.
    bool m_selfMoving = false;
    // A wheel event is being handled by the list.
    bool m_inWheel = false;
};

} // namespace zav
