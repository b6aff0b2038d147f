#pragma once

#include "roomscreenstate.h"

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zav {

// The keyboard in the timeline: one message at a time is the focused one while the list holds the focus
// (Up/Down, Home/End move it and the view follows it through the scroll owner; R answers it, 1-9 react
// with the palette's emoji at that place, C copies its text, Enter opens its photo, Esc goes back to the
// composer), and Ctrl+Up/Down from the composer walk the reply target through the messages. Keys are taken
// only while the list itself is the focus item, so nothing is taken from the composer, find or a row's
// own buttons. Rows are followed through inserts and removals, so paging and live messages keep the place.
class TimelineKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(zav::RoomScreenState *room READ room WRITE setRoom NOTIFY roomChanged)
    // The focused message's row; -1 until the keyboard chooses one.
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    // The row of the composer's reply target while it is loaded; -1 otherwise.
    Q_PROPERTY(int replyRow READ replyRow NOTIFY replyRowChanged)

public:
    explicit TimelineKeys(QObject *parent = nullptr);
    ~TimelineKeys() override;

    QQuickItem *list() const { return m_list; }
    void setList(QQuickItem *list);
    RoomScreenState *room() const { return m_room; }
    void setRoom(RoomScreenState *room);
    int current() const { return m_current; }
    int replyRow() const { return m_replyRow; }

    // The focus comes into the timeline at the newest message (Shift+Tab from the composer).
    Q_INVOKABLE void enter();
    // The reply target one message older (-1) or newer (1), notices skipped; with no target, -1 takes the
    // newest. Newer than the newest drops the target.
    Q_INVOKABLE void stepReply(int step);

signals:
    void listChanged();
    void roomChanged();
    void currentChanged();
    void replyRowChanged();
    // Enter on a photo.
    void photoRequested(const QUrl &source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemModel *model() const;
    int lastRow() const;
    int kindAt(int row) const;
    bool repliable(int row) const;
    void focusCame(bool active);
    void setCurrent(int row);
    void moveTo(int row);
    bool handleKey(const QKeyEvent &key);
    std::optional<qint64> replyTargetId() const;
    void clearReply();
    void updateReplyRow();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);

    QPointer<QQuickItem> m_list;
    QPointer<RoomScreenState> m_room;
    QList<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_focusConnection;
    int m_current = -1;
    int m_replyRow = -1;
};

} // namespace zav
