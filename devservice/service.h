#pragma once

#include "images.h"
#include "store.h"

#include <httpserver.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWebSocket;

namespace zav::dev {

// What an operation answers: a status and a JSON body ({"detail": code} for failures).
struct Outcome
{
    int status = 200;
    QJsonValue body;

    static Outcome ok(const QJsonValue &body = QJsonObject { { "ok", true } }) { return { 200, body }; }
    static Outcome fail(int status, const QString &detail)
    {
        return { status, QJsonObject { { "detail", detail } } };
    }
    bool failed() const { return status >= 300; }
};

// Where a service keeps its files.
struct DataDir
{
    QString path;
    QString database() const { return path + QStringLiteral("/zav.sqlite"); }
    QString certificates() const { return path + QStringLiteral("/certs"); }
    QString caFile() const;
    QString adminSecret() const { return path + QStringLiteral("/admin-secret"); }
    // Written while the service runs, so that commands can find its port.
    QString runFile() const { return path + QStringLiteral("/service.json"); }
    // Creates the directory, the database with its seed, the certificates and the admin secret as needed.
    bool prepare(Store &store, QString *error) const;
};

QStringList reactionPalette();

// A user name as pairing codes and moderators' messages accept it: 1 to 32 characters, trimmed.
bool isValidUserName(const QString &name);

// A fresh one-time pairing code for the user, who is created when new.
Outcome createCode(Store &store, const QString &userName);

// The running service: the client's endpoints, the room sockets and the moderators' commands.
class Service : public QObject
{
    Q_OBJECT
public:
    Service(const DataDir &dir, Store &store, QObject *parent = nullptr);

    // Below 1 shortens every deadline of the connection layer, so that tests of them run fast.
    void setTimeScale(double scale);
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.port(); }

    // Operations shared by the endpoints, the commands and the simulated members.
    Outcome newCode(const QString &userName) { return createCode(m_store, userName); }
    Outcome publish(const Room &room, const User &author, const QString &content,
        std::optional<qint64> replyTo, const QString &sticker = {}, const QString &imagePath = {});
    Outcome react(const User &user, qint64 messageId, const QString &emoji);
    Outcome remove(const QString &slug, qint64 messageId);
    Outcome notice(const QString &slug, const QString &text);
    Outcome ban(const QString &userName);
    Outcome revoke(const QString &userName);

    Store &store() { return m_store; }
    int online(const QString &slug) const;
    bool isLooking(qint64 userId, const QString &slug) const;

private:
    struct Viewer
    {
        qint64 userId = 0;
        QString slug;
    };

    // routes.cpp
    void handle(const server::HttpRequest &request, server::Responder responder);
    Outcome route(const server::HttpRequest &request, server::HttpResponse *raw);
    Outcome claim(const server::HttpRequest &request);
    Outcome roomList(const User &user);
    Outcome history(const User &user, const QString &slug, const QString &query);
    Outcome post(const User &user, const QString &slug, const server::HttpRequest &request);
    Outcome reactRoute(const User &user, const server::HttpRequest &request);
    Outcome seen(const User &user, const QString &slug);
    server::UpgradeDecision upgrade(const server::HttpRequest &request);
    void adopt(QWebSocket *socket, const server::HttpRequest &handshake);
    std::optional<User> authenticate(const server::HttpRequest &request);

    // admin.cpp
    Outcome admin(const server::HttpRequest &request, const QString &command);

    QList<QPointer<QWebSocket>> socketsWhere(const std::function<bool(const Viewer &)> &wanted) const;
    QList<QPointer<QWebSocket>> socketsOf(qint64 userId) const;
    void sendTo(const QList<QPointer<QWebSocket>> &sockets, const QJsonObject &frame);
    void broadcast(const QString &slug, const QJsonObject &frame);
    void sendToUser(qint64 userId, const QJsonObject &frame);
    void raiseMentions(const QJsonObject &message, const QString &slug, qint64 authorId);

    DataDir m_dir;
    Store &m_store;
    Images m_images;
    // Declared before the server, so that it outlives the sockets the server deletes on destruction
    // (their disconnected handlers remove them from here).
    QHash<QWebSocket *, Viewer> m_viewers;
    server::HttpServer m_server;
    QByteArray m_adminSecret;
    QList<qint64> m_wrongCodes; // times of recent wrong claims, for the global ceiling
    // Times of wrong claims per code prefix since its codes last died. A claim older than a code's lifetime
    // was made before any live code existed and no longer counts against them.
    QHash<QString, QList<qint64>> m_wrongByPrefix;
    qint64 m_wrongPrefixWindowMs = 0;
};

} // namespace zav::dev
