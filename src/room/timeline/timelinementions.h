#pragma once

#include "messageline.h"
#include "roomscreenstate.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace zav {

// The messages meant for the user (a mention or an answer to one of theirs, by the rule notifications
// follow) that are new to them and out of view: those below where the room opened and those that came in
// since. One counts as seen once any of it has been in view, or once the "@" button took the view to it.
class TimelineMentions : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(zav::RoomScreenState *room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit TimelineMentions(QObject *parent = nullptr);
    ~TimelineMentions() override;

    RoomScreenState *room() const { return m_room; }
    void setRoom(RoomScreenState *room);
    int count() const { return int(m_pending.size()); }

    // Brings the oldest of them into view, and it counts as seen.
    Q_INVOKABLE void showOldest();

signals:
    void roomChanged();
    void countChanged();

private:
    bool forMe(int row);
    void consider(int firstRow, int lastRow);
    void onRowsInserted(int first, int last);
    void onDividerPlaced();
    // Drops what is in view now, and what is no longer in the timeline.
    void prune();
    void watchWindow();

    QPointer<RoomScreenState> m_room;
    QList<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_frames;
    QMetaObject::Connection m_windowFrames;
    line::MentionRule m_mention;
    // By id: rows move as older pages come in front.
    QSet<qint64> m_pending;
    bool m_loaded = false;
    bool m_dividerSeen = false;
};

} // namespace zav
