// The HTTP side of a connection: reading and parsing one request, answering it, and handing
// upgrades to the relay.
#include "connection.h"

#include "requestparser.h"

#include <QJsonObject>

#include <sys/socket.h>

namespace zav::server::detail {

namespace {

// After an error answer the client may still be sending a body. Closing with unread input would
// turn into a reset that can destroy the answer before the client reads it, so we keep reading
// until the client pauses (or the cap passes) and only then close.
constexpr int LingerIdleMs = 150;
constexpr int LingerMaxMs = 2000;

// Codes outside the list fall to the default, so a handler's 418 goes out as "HTTP/1.1 418
// Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray withoutLineBreaks(QByteArray value)
{
    // A CR or LF in a handler's header value would let it forge further headers.
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value;
}

// Compares whole comma-separated items, trimmed and without regard to case: "keep-alive, Upgrade"
// holds "upgrade", while "upgrade-later" does not.
bool hasToken(const QByteArray &list, QByteArrayView token)
{
    for (const QByteArray &item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Builds the complete answer. The handler's own framing headers are skipped because the real ones
// are written below, and two differing lengths would leave the client unsure where the body ends.
// A header whose name is not a valid token is dropped as well.
QByteArray serialize(const HttpResponse &response, bool headRequest)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding"
            || !isToken(name))
            continue;
        out += name + ": " + withoutLineBreaks(value) + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // An answer to HEAD still states the size of the body it leaves out, as HTTP allows.
    if (!headRequest)
        out += response.body;
    return out;
}

// SO_LINGER with a zero timeout makes close() send RST instead of FIN, which is what a client
// sees when a server process dies or a middlebox drops the connection.
void resetSocket(QAbstractSocket *socket)
{
    // The option must be on the descriptor before abort() closes it. Without a descriptor there is
    // nothing to set, and abort() only tidies up the socket object.
    const qintptr fd = socket->socketDescriptor();
    if (fd != -1) {
        const linger hard { 1, 0 };
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    socket->abort();
}

// Enters the connection in the server's set and, as its newest member, at the back of the head
// pool; the destructor takes both entries out again. The peer address is copied now because the
// socket no longer reports it after a disconnect, when outcomes are still logged.
Connection::Connection(HttpServer *server, QSslSocket *socket)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_peerKey(socket->peerAddress().toString())
{
    m_socket->setParent(this);
    m_clock.start();
    m_server->m_connections.insert(this);
    m_server->m_heads.append(this);
    m_deadline.setSingleShot(true);
    // One timer serves successive phases. The reason is read when it fires, so it is that of the
    // latest phase and not the one set here.
    connect(&m_deadline, &QTimer::timeout, this, [this] { drop(m_deadlineWhy); });
    armDeadline(m_server->m_limits.headMs, QStringLiteral("no request in time"));
    connect(m_socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, &Connection::onDisconnected);
    // Errors that leave the socket connected are ignored here. If disconnected is emitted too, the
    // second call outside a relay finds the state Done, logs nothing and repeats a harmless
    // deleteLater().
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connect(m_socket, &QSslSocket::bytesWritten, this, &Connection::onOuterWritten);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &Connection::onOuterWritten);
}

Connection::~Connection()
{
    m_server->m_connections.remove(this);
    leaveHeadPool();
    // Gives back a place in the total only if this connection took one; otherwise the count would
    // drift below the real number.
    if (m_counted)
        --m_server->m_counted;
}

void Connection::leaveHeadPool()
{
    m_server->m_heads.removeOne(this);
}

// Acts only while a request awaits its answer. answer() leaves Waiting, so a second call does
// nothing, and neither does one after the client has gone.
void Connection::send(const HttpResponse &response)
{
    if (m_state != State::Waiting || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    answer(response, false);
}

void Connection::reset()
{
    if (m_state != State::Waiting || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    logOutcome(QStringLiteral("reset"));
    // Must come before the abort, which emits disconnected at once: onDisconnected() would still
    // see Waiting and log a second outcome, "client left unanswered".
    m_state = State::Done;
    resetSocket(m_socket);
}

bool Connection::isWaiting() const
{
    return m_state == State::Waiting && m_socket->state() == QAbstractSocket::ConnectedState;
}

void Connection::onReadyRead()
{
    switch (m_state) {
    case State::Head:
        m_buffer += m_socket->readAll();
        parseHead();
        break;
    case State::Body:
        m_buffer += m_socket->readAll();
        // Arriving body bytes renew the deadline before the check for completeness, which stops it
        // once the whole body is there.
        armBodyDeadline();
        maybeDispatch();
        break;
    case State::Relay:
        pump();
        break;
    case State::Lingering:
        m_socket->readAll();
        // Past the cap, input no longer restarts the timer. Bytes at 1900 ms put the close at 2050
        // ms; bytes at 2100 ms leave the running timer alone, so it ends within its 150 ms.
        if (m_lingerClock.elapsed() < LingerMaxMs)
            m_lingerTimer.start();
        break;
    default:
        // Pipelined or leftover bytes: one request per connection, the rest is ignored.
        m_socket->readAll();
        break;
    }
}

void Connection::onDisconnected()
{
    m_deadline.stop();
    // A relay has two sockets to wind down, so the inner one is told to close and finishIfClosed()
    // takes over from the direct deletion below.
    if (m_state == State::Relay) {
        if (m_inner && m_inner->state() != QAbstractSocket::UnconnectedState)
            m_inner->disconnectFromHost();
        finishIfClosed();
        return;
    }
    if (m_state == State::Waiting)
        logOutcome(QStringLiteral("client left unanswered"));
    else if (m_state == State::Held)
        logOutcome(QStringLiteral("client left during held upgrade"));
    m_state = State::Done;
    // Deferred because this runs inside a signal of the socket, which is a child of this object
    // and would be destroyed while still emitting.
    deleteLater();
}

// Refuses a request with a JSON detail. It lingers because the refusal can come before the rest of
// the request has been read.
void Connection::fail(int status, const char *detail)
{
    answer(HttpResponse::json(status, QJsonObject { { "detail", QString::fromLatin1(detail) } }), true);
}

void Connection::answer(const HttpResponse &response, bool linger)
{
    m_socket->write(serialize(response, m_request.method == "HEAD"));
    logOutcome(QString::number(response.status));
    if (linger) {
        m_state = State::Lingering;
        // The deadline ends in drop(), a reset, which is what lingering exists to avoid. The
        // linger timer and its cap bound the wait instead.
        m_deadline.stop();
        m_lingerClock.start();
        m_lingerTimer.setSingleShot(true);
        m_lingerTimer.setInterval(LingerIdleMs);
        connect(&m_lingerTimer, &QTimer::timeout, this, &Connection::closeGracefully);
        m_lingerTimer.start();
    } else {
        m_state = State::Done;
        closeGracefully();
    }
}

void Connection::logOutcome(const QString &outcome)
{
    const QString target
        = m_request.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_request.rawPath);
    // The multi-argument arg() fills the places in one pass. Chained calls would take the "%2" of
    // a path such as /a%2Fb for a placeholder. The time counts from the creation of the
    // connection, not from the end of the head.
    m_server->log(
        QStringLiteral("%1 %2 %3 -> %4 (%5 ms)")
            .arg(m_peerKey,
                m_request.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_request.method),
                target, outcome, QString::number(m_clock.elapsed())));
}

// Runs again over the whole buffer whenever bytes arrive until the head is complete. Admission
// follows, since it needs the parsed headers, and then the request goes either to the relay or to
// body reading.
void Connection::parseHead()
{
    const HeadParse parsed = parseRequestHead(m_buffer, m_server->m_maxHeader, &m_request);
    if (parsed.status == HeadParse::Status::NeedMore)
        return;
    switch (parsed.status) {
    case HeadParse::Status::NeedMore:
        return;
    case HeadParse::Status::Malformed:
        return fail(400, "BAD_REQUEST");
    case HeadParse::Status::TooLarge:
        return fail(431, "HEADERS_TOO_LARGE");
    case HeadParse::Status::Complete:
        break;
    }
    m_request.peer = m_socket->peerAddress();
    if (!admitPastHead())
        return fail(503, "TOO_MANY_CONNECTIONS");

    if (m_request.header("upgrade").toLower().contains("websocket"))
        return upgrade(parsed.bodyStart);

    // The end of a body is found by Content-Length alone, so a request with a transfer encoding is
    // turned away.
    if (!m_request.header("transfer-encoding").isEmpty())
        return fail(411, "LENGTH_REQUIRED");
    qint64 length = 0;
    if (!contentLength(m_request.headers, &length))
        return fail(400, "BAD_REQUEST");
    // Checked on the announced length, before waiting for the body. With the default limit 1048576
    // bytes pass and 1048577 are refused.
    if (length > m_server->m_maxBody)
        return fail(413, "TOO_LARGE");
    m_bodyLength = length;
    // Takes the head off so that the buffer size can be compared directly with the body length.
    m_buffer.remove(0, parsed.bodyStart);
    m_state = State::Body;
    m_bodyClock.start();
    armBodyDeadline();
    // The body may be empty or have arrived together with the head, in which case no further
    // readyRead would come to start the handler.
    maybeDispatch();
}

void Connection::maybeDispatch()
{
    if (m_buffer.size() < m_bodyLength)
        return;
    // Takes exactly the announced bytes: with a length of 10 and 12 bytes buffered, the last 2 are
    // discarded.
    m_request.body = m_buffer.first(m_bodyLength);
    m_buffer.clear();
    // Set before the handler runs, because send() ignores calls in other states and a handler may
    // answer before it returns.
    m_state = State::Waiting;
    // The handler decides when to answer; holding an answer is its right (the tests do it).
    m_deadline.stop();
    if (!m_server->m_handler)
        return send(HttpResponse::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
    m_server->m_handler(m_request, Responder(this));
}

void Connection::upgrade(qsizetype bodyStart)
{
    if (m_request.method != "GET")
        return fail(400, "BAD_REQUEST");
    // Whatever follows the head of an upgrade is read as frames, so a body would be smuggled in.
    qint64 length = 0;
    if (!m_request.header("transfer-encoding").isEmpty() || !contentLength(m_request.headers, &length)
        || length != 0)
        return fail(400, "UPGRADE_WITH_BODY");
    // The inner server drops handshakes it dislikes without a word; refuse those here with a reason.
    if (m_request.header("sec-websocket-version").trimmed() != "13"
        || m_request.header("sec-websocket-key").trimmed().isEmpty()
        || !hasToken(m_request.header("connection"), "upgrade"))
        return fail(400, "BAD_UPGRADE");
    const UpgradeDecision decision = m_server->m_upgradeHandler
        ? m_server->m_upgradeHandler(m_request)
        : UpgradeDecision::refuse(HttpResponse::json(404, QJsonObject { { "detail", "NOT_FOUND" } }));
    switch (decision.action) {
    case UpgradeDecision::Action::Refuse:
        m_state = State::Waiting;
        answer(decision.refusal, false);
        return;
    case UpgradeDecision::Action::Hold:
        m_state = State::Held;
        // With the deadline stopped, the wait lasts until the client leaves; what it sends
        // meanwhile is read and discarded.
        m_deadline.stop();
        return;
    case UpgradeDecision::Action::Accept:
        break;
    }
    // The buffer still begins with the request head here, unlike on the body path, so the relay is
    // told where the client's first frame bytes start.
    startRelay(bodyStart);
}

} // namespace zav::server::detail
