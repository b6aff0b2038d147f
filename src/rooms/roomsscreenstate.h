#pragma once

#include "roomlistmodel.h"

#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace zav {

// The rooms screen's state: the room list kept fresh, the open room, the emoji palette.
class RoomsScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(zav::RoomListModel *rooms READ rooms CONSTANT)
    Q_PROPERTY(int roomCount READ roomCount NOTIFY roomCountChanged)
    Q_PROPERTY(QStringList reactions READ reactions NOTIFY reactionsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedChanged)
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)
    // The username is set before this screen exists and a new session builds a new screen.
    Q_PROPERTY(QString handle READ handle CONSTANT)
    Q_PROPERTY(QUrl roomScreenSource READ roomScreenSource CONSTANT)

public:
    explicit RoomsScreenState(QObject *parent = nullptr);
    ~RoomsScreenState() override;

    void classBegin() override { }
    void componentComplete() override;

    RoomListModel *rooms() { return &m_model; }
    int roomCount() const { return int(_rooms.size()); }
    QStringList reactions() const { return _reactions; }
    bool loading() const { return _loading; }
    // An error may have empty text; the error view shows all the same.
    bool hasError() const { return _error.has_value(); }
    QString error() const { return _error.value_or(QString()); }
    bool hasSelection() const { return _selected.has_value(); }
    QString selected() const { return _selected.value_or(QString()); }
    QString selectedName() const { return _selected ? roomName(*_selected) : QString(); }
    // "@" and the username, or empty when no username is held.
    QString handle() const;
    // The open room's screen, loaded by address so that the room module compiles only once a room is
    // chosen (or in the background after the first frame), never before the first frame.
    static QUrl roomScreenSource();

    Q_INVOKABLE QString roomName(const QString &slug) const;

    // Load the room list again; a quiet reload shows none of its failures. Never throw.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void reloadQuietly();
    // The open room saw activity: reload quietly, at most one such load at a time plus one to follow.
    Q_INVOKABLE void noteActivity();
    // A quiet reload started by activity is running, or queued behind one.
    bool activityReloading() const { return m_activityInFlight; }
    // A tap on a sidebar entry: opens an open room, explains a locked one.
    Q_INVOKABLE void tap(const QString &slug);
    Q_INVOKABLE void signOut();
    // Silences a room's notifications for `minutes`, or until turned on again when it is 0.
    Q_INVOKABLE void muteRoom(const QString &slug, int minutes);
    Q_INVOKABLE void unmuteRoom(const QString &slug);

    static QString lockedNotice();
    static QString signOutNotice();

signals:
    void roomCountChanged();
    void reactionsChanged();
    void loadingChanged();
    void errorChanged();
    void selectedChanged();
    void selectedNameChanged();
    void sessionChanged(const QString &notice);
    void notice(const QString &text);
    // A load has ended, whatever its outcome; observers that wait for a quiet failure have nothing else.
    void loadEnded();
    // A room other than the open one has more unread mentions and replies than the previous list said;
    // once per rise, never for the counts the first list brings. The open room tells of its own live.
    void unreadRose(const QString &slug, const QString &name, qint64 unread);

private:
    // What QML binds to, taken before a change so that only the properties that moved are announced.
    struct Shown
    {
        int roomCount;
        QStringList reactions;
        bool loading;
        std::optional<QString> error;
        std::optional<QString> selected;
        QString selectedName;
    };
    Shown shown() const;
    void announce(const Shown &before);

    QCoro::Task<> _load(bool quiet);
    QCoro::Task<> loadOnce(bool quiet);
    QCoro::Task<> activityLoads();
    QCoro::Task<> signOutTask();
    void apply(const RoomList &answer);
    void noteUnread();
    void leave(const QString &notice);

    QList<RoomListModel::Entry> _rooms;
    QStringList _reactions;
    std::optional<QString> _selected;
    std::optional<QString> _error;
    bool _loading = true;
    QTimer *_poll = nullptr;

    RoomListModel m_model;
    // Each room's unread count in the last list applied; empty until the first one.
    std::optional<QHash<QString, qint64>> m_unread;
    bool m_activityInFlight = false;
    bool m_activityAgain = false;
    // The screen is about to be replaced: no further loads and no second report.
    bool m_leaving = false;
    bool m_reported = false;
};

} // namespace zav
