#pragma once

#include "recordtypes.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace zav {

// What the composer of an open room holds: the text being written, the message it answers, and the post
// in flight. Owned by the room's state, which starts it with the room's slug; the draft of that room is
// put back then and kept on every change after.
class ComposerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the room's state owns its composer")

    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool hasReplyTo READ hasReplyTo NOTIFY replyChanged)
    Q_PROPERTY(QString replyLabel READ replyLabel NOTIFY replyChanged)

public:
    explicit ComposerState(QObject *parent = nullptr);

    // Takes the room's draft and keeps it from now on; once.
    void start(const QString &slug);

    QString input() const { return _input; }
    void setInput(const QString &text);
    bool sending() const { return _sending; }
    bool hasReplyTo() const { return _replyTo.has_value(); }
    const std::optional<Message> &replyTo() const { return _replyTo; }
    // "răspunzi lui " and the target's author as its line names it.
    QString replyLabel() const;

    void chooseReply(const Message &target);
    Q_INVOKABLE void clearReply();
    Q_INVOKABLE void send();
    QCoro::Task<> _send();

signals:
    void inputChanged();
    void sendingChanged();
    void replyChanged();
    void sessionChanged();
    void notice(const QString &text);
    void focusField();

private:
    void setSending(bool sending);
    void setReplyTo(std::optional<Message> target);
    void keepDraft();

    QString m_slug;
    bool m_started = false;
    QString _input;
    bool _sending = false;
    std::optional<Message> _replyTo;
    // Bumped whenever the reply target is chosen or cleared, so a finished post can tell whether the
    // target it sent is still the current one.
    quint64 m_replyGeneration = 0;
};

} // namespace zav
