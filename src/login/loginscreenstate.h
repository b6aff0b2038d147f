#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace zav {

// The pairing screen's state: one claim at a time, and the text of the last failure.
class LoginScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit LoginScreenState(QObject *parent = nullptr);

    bool busy() const { return _busy; }
    QString error() const { return _error; }

    // What the code field keeps of an edit: the decimal digits, then at most six of them.
    Q_INVOKABLE static QString filterCode(const QString &text);

    // Claims the code typed in the field; never throws.
    Q_INVOKABLE void submit(const QString &text);

    static QString wrongLength();
    static QString fallback();
    static QString notRemembered();

signals:
    void busyChanged();
    void errorChanged();
    // The session was replaced; the notice, when not empty, is for the screen that comes next.
    void sessionChanged(const QString &notice);

private:
    QCoro::Task<> claim(QString code);
    void setBusy(bool busy);
    void setError(const QString &error);

    bool _busy = false;
    QString _error;
};

} // namespace zav
