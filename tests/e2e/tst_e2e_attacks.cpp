// The development service under slow and hostile clients: each one ends in a closed connection
// within its (scaled) deadline, a normal client is served meanwhile, and memory stays bounded.
#include "devserviceprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// The service runs with its deadlines at this fraction: 10 s become 2 s, still more than a TLS
// handshake needs under the sanitizers on a busy machine.
constexpr double TimeScale = 0.2;
constexpr int ScaledDeadlineMs = 2000;
// In kB, the unit rssKb() returns: 65536 kB is 64 MiB. It bounds the growth over rssBefore rather
// than the total, and lies well below the 200 MiB that one of the attacks announces.
constexpr qint64 RssBoundKb = 64 * 1024;

enum class Attack
{
    NoClientHello,
    UnfinishedHead,
    StalledBody,
    TricklingBody,
    NonReaderInBusyRoom,
    PingFlood,
    UnfinishedHugeMessage,
    UnmaskedFrame,
    UpgradeWithBody,
};

// Resident memory of a process in kB, from the VmRSS line of its /proc status: "VmRSS:   51200 kB"
// loses its first six characters, is trimmed and gives 51200. -1 means that the process is gone or
// the line is missing, so callers need a live pid.
qint64 rssKb(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A client frame; header-only when declaredLength is larger than the payload given.
QByteArray frame(int opcode, const QByteArray &payload, bool masked = true, quint64 declaredLength = 0)
{
    // The length field announces the larger of the two sizes while only the payload is written.
    // With 60000 bytes and a declared 209715200 the header takes the 64-bit form and ends its
    // length in 0C 80 00 00, and the peer is left waiting for the rest.
    const quint64 length = qMax<quint64>(declaredLength, quint64(payload.size()));
    QByteArray out;
    out += char(0x80 | opcode);
    const char maskBit = masked ? char(0x80) : char(0);
    // Lengths up to 125 fit in the second byte; 126 announces two more length bytes and 127 eight
    // more, high byte first. "salut" unmasked gives 81 05 and then the text.
    if (length < 126) {
        out += char(maskBit | char(length));
    } else if (length < 65536) {
        out += char(maskBit | 126);
        out += char(length >> 8);
        out += char(length & 0xFF);
    } else {
        out += char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += char((length >> shift) & 0xFF);
    }
    const QByteArray key("\x12\x34\x56\x78", 4);
    if (masked)
        out += key;
    for (qsizetype i = 0; i < payload.size(); ++i)
        out += masked ? char(payload[i] ^ key[i % 4]) : payload[i];
    return out;
}

// extra holds whole header lines, each with its own CRLF, because the CRLF after it is the empty
// line that ends the head. Anything appended to the result is therefore body or frames.
QByteArray upgradeRequest(const QByteArray &path, const QByteArray &token, const QByteArray &extra = {})
{
    return "GET " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
          "Authorization: Bearer "
        + token + "\r\n" + extra + "\r\n";
}

// The close code in the first server close frame of a stream, or 0.
int closeCodeIn(const QByteArray &stream)
{
    // Looks for 88 02: a final close frame, unmasked, whose payload is the two code bytes with no
    // reason text. 88 02 03 F1 gives 3 * 256 + 241 = 1009. A frame cut off before both code bytes
    // counts as none.
    const qsizetype at = stream.indexOf(QByteArray("\x88\x02", 2));
    if (at < 0 || at + 4 > stream.size())
        return 0;
    return (quint8(stream[at + 2]) << 8) | quint8(stream[at + 3]);
}

// A client on a thread of its own that runs no event loop once upgraded, so nothing reads what the
// service sends: the kernel buffers fill and the backlog stays on the service's side. With flood set
// it keeps writing pings meanwhile (flush() writes without reading).
class StubbornClient
{
public:
    StubbornClient(quint16 port, const QList<QSslCertificate> &cas, const QByteArray &upgrade, bool flood)
    {
        m_thread.reset(QThread::create([=, this] {
            QSslSocket socket;
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setCaCertificates(cas);
            socket.setSslConfiguration(ssl);
            socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            socket.connectToHostEncrypted(u"127.0.0.1"_s, port);
            QByteArray head;
            if (socket.waitForEncrypted(10000)) {
                socket.write(upgrade);
                while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
                    head += socket.readAll();
            }
            // Both results are stored before the semaphore is released, so the constructor's
            // acquire() guarantees that upgraded() and closed() see them. A failed connection also
            // gets here, with an empty head and m_upgraded false.
            m_upgraded = head.startsWith("HTTP/1.1 101");
            m_fd = socket.socketDescriptor();
            m_ready.release();
            // 125 bytes is the largest payload a control frame may carry. One frame is 2 + 4 + 125
            // = 131 bytes, so a batch of 256 is 33536 bytes.
            const QByteArray pings = frame(0x9, QByteArray(125, 'p')).repeated(256);
            while (!m_stop) {
                if (flood) {
                    // flush() can hand over only what the kernel takes. Once the service stops
                    // reading, this limit of 1 MiB keeps the backlog from growing in the test
                    // process.
                    if (socket.bytesToWrite() < 1024 * 1024)
                        socket.write(pings);
                    socket.flush();
                }
                QThread::msleep(1);
            }
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~StubbornClient()
    {
        m_stop = true;
        m_thread->wait();
    }
    bool upgraded() const { return m_upgraded; }
    // The service closed or reset the connection, as the kernel sees it without reading.
    bool closed() const
    {
        // A FIN from the service moves the socket to CLOSE_WAIT and a reset to CLOSE, both
        // different from ESTABLISHED. A failing call counts as closed too, as it would with m_fd
        // still -1, so upgraded() has to be checked first.
        tcp_info info {};
        socklen_t size = sizeof info;
        if (::getsockopt(int(m_fd), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return true;
        return info.tcpi_state != TCP_ESTABLISHED;
    }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_upgraded { false };
    std::atomic<qintptr> m_fd { -1 };
};

} // namespace

class DevServiceAttacks : public QObject
{
    Q_OBJECT

    DevServiceProcess service;
    QByteArray token;
    QNetworkAccessManager network;
    qint64 rssBefore = 0;

    // Aimed at the shared service, with its own CA as the only trusted one. The token is read at
    // the time of the call, so before initTestCase() has claimed one the header carries none.
    QNetworkRequest request(const QString &path)
    {
        QNetworkRequest r(QUrl(service.origin() + path));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(service.caCertificates());
        r.setSslConfiguration(ssl);
        r.setRawHeader("Authorization", "Bearer " + token);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return r;
    }

    // One request of a well-behaved client; true when it was answered with 200.
    bool served(const QString &path = u"/group/rooms"_s, const QByteArray &post = {})
    {
        std::unique_ptr<QNetworkReply> reply(
            post.isEmpty() ? network.get(request(path)) : network.post(request(path), post));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        return finished.wait(10000)
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    std::unique_ptr<QSslSocket> connectTo(bool encrypted) { return connectTo(service, encrypted); }
    std::unique_ptr<QSslSocket> connectTo(DevServiceProcess &on, bool encrypted)
    {
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(on.caCertificates());
        socket->setSslConfiguration(ssl);
        // Without encryption only the TCP connection is made and the socket then stays silent, so
        // the service never sees a TLS handshake begin. A null result means that the connection
        // was not ready within 10 s.
        if (encrypted) {
            QSignalSpy ready(socket.get(), &QSslSocket::encrypted);
            socket->connectToHostEncrypted(u"127.0.0.1"_s, on.port());
            if (!ready.wait(10000))
                return nullptr;
        } else {
            QSignalSpy ready(socket.get(), &QSslSocket::connected);
            socket->connectToHost(u"127.0.0.1"_s, on.port());
            if (!ready.wait(10000))
                return nullptr;
        }
        return socket;
    }

    // Reads until the upgrade's answer head has arrived; returns it.
    static QByteArray readHead(QSslSocket *socket, QByteArray *rest)
    {
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (!received.contains("\r\n\r\n") && clock.elapsed() < 10000) {
            if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(200))
                continue;
            received += socket->readAll();
        }
        // *rest gets the bytes that came in behind the head, which may already be frames; dropping
        // them would lose a close frame or a pong. Without a complete head, *rest is left as it
        // was and the partial bytes are returned.
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return received;
        *rest = received.mid(end + 4);
        return received.first(end + 4);
    }

    QByteArray claimToken(DevServiceProcess &on, const QString &user)
    {
        // request() fills in the shared service's address and CA, so both are replaced with those
        // of `on`. The pairing code comes from a command run on that service's data directory. An
        // empty result means a timeout or an answer without a token.
        QNetworkRequest r = request(u"/auth/device/claim"_s);
        r.setUrl(QUrl(on.origin() + u"/auth/device/claim"_s));
        QSslConfiguration ssl = r.sslConfiguration();
        ssl.setCaCertificates(on.caCertificates());
        r.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply(
            network.post(r, QByteArray("{\"code\":\"") + on.code(user).toLatin1() + "\"}"));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(10000))
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object().value("token").toString().toLatin1();
    }

private slots:
    void initTestCase()
    {
        // ASan's quarantine would hide whether freed memory is given back.
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=4");
        QVERIFY2(
            service.start(0, { u"--time-scale"_s, QString::number(TimeScale) }), qPrintable(service.why()));
        token = claimToken(service, u"demo"_s);
        QVERIFY(!token.isEmpty());
        // Warms the service up, so memory it takes for its first requests is part of the baseline
        // and is not counted as growth.
        for (int i = 0; i < 20; ++i)
            QVERIFY(served());
        rssBefore = rssKb(service.pid());
        QVERIFY(rssBefore > 0);
    }

    void cleanupTestCase()
    {
        qInfo("service RSS: %lld kB before the attacks, %lld kB after", rssBefore, rssKb(service.pid()));
        QVERIFY(service.stop());
    }

    void hostileClientIsClosedWhileOthersAreServed_data()
    {
        QTest::addColumn<Attack>("attack");
        QTest::addColumn<int>("expectedCloseCode"); // in the service's close frame; 0: none checked
        QTest::addColumn<QByteArray>("expectedAnswer"); // start of an HTTP answer; empty: none checked
        QTest::newRow("no ClientHello") << Attack::NoClientHello << 0 << QByteArray();
        QTest::newRow("unfinished head") << Attack::UnfinishedHead << 0 << QByteArray();
        QTest::newRow("body that stops") << Attack::StalledBody << 0 << QByteArray();
        QTest::newRow("body that trickles") << Attack::TricklingBody << 0 << QByteArray();
        QTest::newRow("non-reader in a busy room") << Attack::NonReaderInBusyRoom << 0 << QByteArray();
        QTest::newRow("ping flood, pongs unread") << Attack::PingFlood << 0 << QByteArray();
        QTest::newRow("unfinished 200 MB message") << Attack::UnfinishedHugeMessage << 1009 << QByteArray();
        QTest::newRow("unmasked frame") << Attack::UnmaskedFrame << 1002 << QByteArray();
        QTest::newRow("upgrade with a body")
            << Attack::UpgradeWithBody << 0 << QByteArray("HTTP/1.1 400 Bad Request");
    }

    void hostileClientIsClosedWhileOthersAreServed()
    {
        QFETCH(Attack, attack);
        QFETCH(int, expectedCloseCode);
        QFETCH(QByteArray, expectedAnswer);

        QElapsedTimer clock;
        qint64 closedAfter = -1;
        QByteArray received;
        std::unique_ptr<QSslSocket> socket;
        std::unique_ptr<StubbornClient> stubborn;
        if (attack == Attack::NonReaderInBusyRoom || attack == Attack::PingFlood) {
            stubborn = std::make_unique<StubbornClient>(service.port(), service.caCertificates(),
                upgradeRequest("/group/ws/meme", token), attack == Attack::PingFlood);
            QVERIFY(stubborn->upgraded());
            clock.start();
        } else {
            socket = connectTo(attack != Attack::NoClientHello);
            QVERIFY(socket);
            if (attack == Attack::UnfinishedHugeMessage || attack == Attack::UnmaskedFrame) {
                socket->write(upgradeRequest("/group/ws/meme", token));
                QVERIFY(readHead(socket.get(), &received).startsWith("HTTP/1.1 101"));
            }
            clock.start();
            connect(socket.get(), &QSslSocket::disconnected, this, [&] { closedAfter = clock.elapsed(); });
        }
        QTimer watch;
        QTimer trickle;
        if (stubborn) {
            connect(&watch, &QTimer::timeout, this, [&] {
                if (closedAfter < 0 && stubborn->closed())
                    closedAfter = clock.elapsed();
            });
            watch.start(5);
        }

        switch (attack) {
        case Attack::NoClientHello:
        case Attack::NonReaderInBusyRoom:
        case Attack::PingFlood:
            break;
        case Attack::UnfinishedHead:
            socket->write("GET /group/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ");
            break;
        case Attack::StalledBody:
            socket->write(
                "POST /group/meme/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"con");
            break;
        case Attack::TricklingBody:
            // A byte well within each pause the service allows, never the whole body.
            socket->write(
                "POST /group/meme/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n{");
            connect(&trickle, &QTimer::timeout, socket.get(), [s = socket.get()] { s->write(" "); });
            trickle.start(ScaledDeadlineMs / 4);
            break;
        case Attack::UnfinishedHugeMessage:
            socket->write(frame(0x1, QByteArray(60000, 'x'), true, 200ull * 1024 * 1024));
            break;
        case Attack::UnmaskedFrame:
            socket->write(frame(0x1, "salut", false));
            break;
        case Attack::UpgradeWithBody:
            socket->write(upgradeRequest("/group/ws/meme", token, "Content-Length: 5\r\n") + "hello");
            break;
        }

        int servedMeanwhile = 0;
        int postsMeanwhile = 0;
        // JSON escapes each of these to six bytes, so every post costs the room a lot to send.
        const QByteArray longPost
            = QJsonDocument(QJsonObject { { "content", u"a"_s + QString(1900, QChar(1)) + u"b"_s } })
                  .toJson(QJsonDocument::Compact);
        while (closedAfter < 0 && clock.elapsed() < 30000) {
            if (attack == Attack::NonReaderInBusyRoom) {
                // Others keep the room busy: what the non-reader misses piles up on the service's side.
                QVERIFY(served(u"/group/meme/post"_s, longPost));
                ++postsMeanwhile;
            } else {
                QVERIFY(served());
                ++servedMeanwhile;
            }
        }
        QVERIFY2(closedAfter >= 0, "the service kept the connection");
        if (socket)
            received += socket->readAll();
        if (expectedCloseCode != 0)
            QCOMPARE(closeCodeIn(received), expectedCloseCode);
        if (!expectedAnswer.isEmpty())
            QVERIFY2(received.startsWith(expectedAnswer), received.constData());
        QVERIFY(served());
        const qint64 rss = rssKb(service.pid());
        qInfo("held %lld ms (scaled deadline %d ms); normal requests served meanwhile: %d, room posts: %d; "
              "RSS %lld kB -> %lld kB",
            closedAfter, ScaledDeadlineMs, servedMeanwhile, postsMeanwhile, rssBefore, rss);
        QVERIFY2(rss - rssBefore < RssBoundKb, qPrintable(u"RSS grew by %1 kB"_s.arg(rss - rssBefore)));
    }

    void framesGluedToTheHandshakeAreAnsweredAtOnce()
    {
        std::unique_ptr<QSslSocket> socket = connectTo(true);
        QVERIFY(socket);
        // One write carries both, so the ping can reach the service before it has answered the
        // upgrade. A service that dropped the bytes read past the head would never send the pong.
        socket->write(upgradeRequest("/group/ws/meme", token) + frame(0x9, "glued"));
        QByteArray rest;
        QVERIFY(readHead(socket.get(), &rest).startsWith("HTTP/1.1 101"));
        QTRY_VERIFY_WITH_TIMEOUT((rest += socket->readAll()).contains("glued"), 5000);
        // 0x80 for a final frame plus opcode 0xA; as the first byte after the head, it shows that
        // no other frame was sent ahead of it.
        QCOMPARE(quint8(rest[0]), quint8(0x8A)); // the pong
    }

    void badUpgradesAreAnsweredWithAReason_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("detail");
        // Ends without the empty line, so each row can add its own headers. No row carries a
        // claimed token, yet 400 is expected and not 401: the form of the upgrade decides first.
        const QByteArray head = "GET /group/ws/meme HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\n";
        QTest::newRow("no key") << head + "Sec-WebSocket-Version: 13\r\n\r\n" << QByteArray("BAD_UPGRADE");
        QTest::newRow("old version") << head
                + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 8\r\n\r\n"
                                     << QByteArray("BAD_UPGRADE");
        QTest::newRow("chunked body")
            << upgradeRequest("/group/ws/meme", "x", "Transfer-Encoding: chunked\r\n")
            << QByteArray("UPGRADE_WITH_BODY");
    }

    void badUpgradesAreAnsweredWithAReason()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, detail);
        std::unique_ptr<QSslSocket> socket = connectTo(true);
        QVERIFY(socket);
        socket->write(request);
        QSignalSpy closed(socket.get(), &QSslSocket::disconnected);
        QVERIFY(closed.wait(5000));
        const QByteArray answer = socket->readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        QVERIFY2(answer.contains(detail), answer.constData());
    }

    // A process without a token that holds as many slow request bodies as the service takes connections
    // does not keep a user out: only connections that authenticated count against that cap.
    void slowBodiesLeaveRoomForUsers()
    {
        // The service's real deadlines, and a descriptor limit that makes its cap 16 connections (it is
        // two sevenths of what is left after 64).
        constexpr int Cap = 16;
        rlimit before {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &before) == 0);
        rlimit low = before;
        low.rlim_cur = 64 + Cap * 7 / 2;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        DevServiceProcess capped;
        const bool started = capped.start();
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &before) == 0);
        QVERIFY2(started, qPrintable(capped.why()));
        const QByteArray user = claimToken(capped, u"ana"_s);
        QVERIFY(!user.isEmpty());

        std::vector<std::unique_ptr<QSslSocket>> slow;
        for (int i = 0; i < Cap; ++i) {
            std::unique_ptr<QSslSocket> socket = connectTo(capped, true);
            QVERIFY(socket);
            socket->write(
                "POST /group/meme/post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Content-Length: 60000\r\n\r\n{");
            QVERIFY(socket->waitForBytesWritten(5000));
            slow.push_back(std::move(socket));
        }
        // Each sends a byte a second: well within the pause a body may take.
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (const auto &socket : slow) {
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(" ");
            }
        });
        trickle.start(1000);

        // A user with a token, from another address, is served at once.
        QElapsedTimer clock;
        clock.start();
        QByteArray answer;
        while (!answer.startsWith("HTTP/1.1 200") && clock.elapsed() < 12000) {
            QSslSocket client;
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setCaCertificates(capped.caCertificates());
            client.setSslConfiguration(ssl);
            QVERIFY(client.bind(QHostAddress(u"127.0.0.2"_s)));
            QSignalSpy encrypted(&client, &QSslSocket::encrypted);
            client.connectToHostEncrypted(u"127.0.0.1"_s, capped.port());
            if (!encrypted.wait(5000))
                continue;
            client.write(
                "GET /group/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + user + "\r\n\r\n");
            QByteArray got;
            connect(&client, &QSslSocket::readyRead, this, [&] { got += client.readAll(); });
            QSignalSpy closed(&client, &QSslSocket::disconnected);
            closed.wait(5000);
            answer = got + client.readAll();
        }
        qInfo("a user got \"%s\" after %lld ms", answer.left(15).constData(), clock.elapsed());
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
        // The bodies were being read, not refused: none was answered (those the pool made room with were
        // dropped without one).
        for (const auto &socket : slow)
            QCOMPARE(socket->bytesAvailable(), 0);
    }

    // Closing a socket removes it from the table being walked; every one must still be reached.
    void revokeClosesEverySocketOfTheUser()
    {
        constexpr int SocketsPerUser = 128; // the service's cap, well past one bucket run of its table
        // A service with its real deadlines: 128 handshakes in a row are slow under the sanitizers.
        DevServiceProcess unscaled;
        QVERIFY2(unscaled.start(), qPrintable(unscaled.why()));
        const QByteArray many = claimToken(unscaled, u"many"_s);
        QVERIFY(!many.isEmpty());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(unscaled.caCertificates());
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        int opened = 0;
        int closed = 0;
        int laterMessages = 0;
        bool revoked = false;
        // At most four handshakes are under way at a time: after starting number i the loop waits
        // for opened > i - 4. With i = 10, eleven are started and at least seven must be open.
        for (int i = 0; i < SocketsPerUser; ++i) {
            auto socket = std::make_unique<QWebSocket>();
            socket->setSslConfiguration(ssl);
            connect(socket.get(), &QWebSocket::connected, this, [&] { ++opened; });
            connect(socket.get(), &QWebSocket::disconnected, this, [&] { ++closed; });
            connect(socket.get(), &QWebSocket::textMessageReceived, this, [&] {
                if (revoked)
                    ++laterMessages;
            });
            QNetworkRequest r(QUrl(u"wss://127.0.0.1:%1/group/ws/general"_s.arg(unscaled.port())));
            r.setRawHeader("Authorization", "Bearer " + many);
            socket->open(r);
            sockets.push_back(std::move(socket));
            // A few handshakes at a time: the service's scaled deadlines leave no time for a queue.
            QTRY_VERIFY_WITH_TIMEOUT(opened > i - 4, 30000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(opened, SocketsPerUser, 60000);

        // One more is refused with a reason.
        std::unique_ptr<QSslSocket> extra = connectTo(unscaled, true);
        QVERIFY(extra);
        extra->write(upgradeRequest("/group/ws/general", many));
        QByteArray rest;
        const QByteArray refusal = readHead(extra.get(), &rest);
        QVERIFY2(refusal.startsWith("HTTP/1.1 429"), refusal.constData());
        QTRY_VERIFY_WITH_TIMEOUT((rest += extra->readAll()).contains("TOO_MANY_SOCKETS"), 5000);

        // command() blocks without running the event loop, so no handler runs between the
        // revocation and the next line, and laterMessages counts what is delivered from then on.
        QCOMPARE(unscaled.command({ u"revoke"_s, u"many"_s }), 0);
        revoked = true;
        QTRY_COMPARE_WITH_TIMEOUT(closed, SocketsPerUser, 30000);
        for (const auto &socket : sockets)
            QCOMPARE(socket->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

        // A later message reaches a watcher but none of the revoked sockets.
        QWebSocket watcher;
        watcher.setSslConfiguration(ssl);
        QSignalSpy watched(&watcher, &QWebSocket::textMessageReceived);
        QNetworkRequest r(QUrl(u"wss://127.0.0.1:%1/group/ws/general"_s.arg(unscaled.port())));
        r.setRawHeader("Authorization", "Bearer " + claimToken(unscaled, u"watcher"_s));
        QSignalSpy connected(&watcher, &QWebSocket::connected);
        watcher.open(r);
        QVERIFY(connected.wait(10000));
        QCOMPARE(unscaled.command({ u"say"_s, u"general"_s, u"după revocare"_s }), 0);
        // Waiting for the watcher gives the message time to go out. Without it a count of zero
        // would also pass if nothing had been sent yet.
        QTRY_VERIFY_WITH_TIMEOUT(!watched.isEmpty(), 10000);
        QCOMPARE(laterMessages, 0);
    }
};

// Gives the tests a QCoreApplication, whose event loop the network classes need, without requiring
// a display.
QTEST_GUILESS_MAIN(DevServiceAttacks)
#include "tst_e2e_attacks.moc"
