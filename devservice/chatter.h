#pragma once

#include <QObject>
#include <QTimer>

namespace zav::dev {

class Service;

// Simulated members, so that the live parts of the client have something to show: every few seconds
// one of them posts, replies, reacts or mentions the demo user.
class Chatter : public QObject
{
    Q_OBJECT
public:
    explicit Chatter(Service &service, QObject *parent = nullptr);

private:
    void act();

    Service &m_service;
    QTimer m_timer;
    int m_turn = 0;
};

} // namespace zav::dev
