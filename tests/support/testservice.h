#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

#include "httpserver.h"

class QWebSocket;

namespace zav::test {

struct Recorded
{
    QByteArray method;
    QString path;
    QString query;
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;
    QByteArray rawPath; // as sent, still percent-encoded
};

struct Reply
{
    int status = 200;
    QByteArray body; // raw bytes: may be invalid UTF-8, HTML or empty
    // Extra headers; Content-Type: application/json is added when the body starts like JSON
    // ('{' or '[') unless a Content-Type is given here.
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0; // answer (or reset) after this delay
    bool never = false; // keep the connection open and never answer
    bool reset = false; // drop the connection with a TCP reset instead of answering

    static Reply json(int status, const QJsonValue &value);
    static Reply json(int status, const char *jsonText); // sent verbatim, so it may be malformed
};

// An HTTPS + WSS service on 127.0.0.1 scripted by the test. Everything runs on the calling
// thread's event loop; the wait functions spin it.
class TestService : public QObject
{
    Q_OBJECT
public:
    enum class Cert
    {
        Trusted,
        Untrusted
    };

    // Listens on 127.0.0.1 with a free port; aborts the test program if it cannot.
    explicit TestService(Cert cert = Cert::Trusted, QObject *parent = nullptr);
    ~TestService() override;

    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:<port>"
    // The CA that signs the trusted certificate; clients under test should trust only this.
    static QList<QSslCertificate> caCertificates();

    // Routes match the exact decoded path, ignoring the query; a later route replaces an earlier one.
    void on(const QByteArray &method, const QString &path, const Reply &reply);
    void on(const QByteArray &method, const QString &path, std::function<Reply(const Recorded &)> handler);
    // Answered in order; the last reply repeats.
    void onQueue(const QByteArray &method, const QString &path, QList<Reply> replies);
    // Unmatched requests get 404 {"detail":"NOT_FOUND"}.

    QList<Recorded> requests() const;
    QList<Recorded> requests(const QString &path) const;
    void clearRequests();
    bool waitForRequests(int count, int timeoutMs = 5000); // until requests().size() >= count

    // Upgrades on any path are accepted unless refused or held.
    void acceptSockets();
    void refuseSockets(int status = 401);
    void holdSockets(bool hold); // while true, upgrade requests get no answer at all
    QList<Recorded> handshakes() const; // every upgrade attempt, accepted or not
    int openSocketCount() const;
    bool waitForSockets(int count, int timeoutMs = 5000); // until openSocketCount() >= count
    void pushText(const QString &text); // to every open socket
    void pushBinary(const QByteArray &data);
    void closeSockets(); // close handshake, then TCP close
    void abortSockets(); // TCP reset without a close frame
    QStringList receivedTexts() const; // text messages from clients, in arrival order
    int pingCount() const; // pings received from clients
    void setAnswerPings(bool answer); // false: pings get no pong, like a stalled server

signals:
    void requestReceived(const zav::test::Recorded &r);
    void socketOpened();
    void socketClosed();

private:
    using Route = std::function<Reply(const Recorded &)>;
    enum class SocketMode
    {
        Accept,
        Refuse
    };

    void handle(const zav::server::HttpRequest &request, const zav::server::Responder &responder);
    void adopt(QWebSocket *socket);

    zav::server::HttpServer *m_server = nullptr;
    QMap<QPair<QByteArray, QString>, Route> m_routes;
    QList<Recorded> m_requests;
    QList<Recorded> m_handshakes;
    QList<QWebSocket *> m_sockets;
    QStringList m_texts;
    SocketMode m_socketMode = SocketMode::Accept;
    int m_refuseStatus = 401;
    bool m_holdSockets = false;
    bool m_answerPings = true;
    int m_pings = 0;
};

} // namespace zav::test
