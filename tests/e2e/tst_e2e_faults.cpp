// Fault injection: an open room against the real development service while the service is killed and
// started again, members posting in between. After each restart the room must be live again and its
// timeline must be the service's own history, without duplicates or gaps.
#include "api.h"
#include "awaitsync.h"
#include "devserviceprocess.h"
#include "durations.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"
#include "testhelpers.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace zav;
using zav::test::awaitSync;
using zav::test::idsOf;

class FaultInjection : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    DevServiceProcess service;

    // The admin command is asked again when it fails: under ASan it has been seen to die at exit right
    // after the service was restarted (a double free on Qt's network thread). What is checked here is the
    // room, which compares ids, so a message posted twice changes nothing.
    bool say(const QString &text, const QString &who = QStringLiteral("ioana"))
    {
        for (int tries = 0; tries < 3; ++tries) {
            if (service.command(
                    { QStringLiteral("say"), QStringLiteral("general"), text, QStringLiteral("--as"), who })
                == 0)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.why()));
        startSession({ .scriptedService = false });
        useService(service.origin(), service.caCertificates());
        QVERIFY(awaitSync(Api::claimCode(service.code())));
        // Back-off steps of 0.1 to 1.6 s and a 3-s proof: real behaviour, a tenth of the wait.
        durations::setScaleForTests(0.1);
    }

    void roomSurvivesTenRestartsWithPostsInBetween()
    {
        RoomScreenState room;
        room.setSlug(QStringLiteral("general"));
        room.setRoomName(QStringLiteral("General"));
        room.componentComplete();
        QTRY_VERIFY_WITH_TIMEOUT(room.listening() && !room.loading(), 20000);
        const quint16 port = service.port();
        int posted = 0;
        for (int round = 1; round <= 10; ++round) {
            // Live while the service runs.
            QVERIFY(say(QStringLiteral("înainte %1").arg(round)));
            ++posted;
            QTRY_VERIFY_WITH_TIMEOUT(
                room.model()->messages().last().content == QStringLiteral("înainte %1").arg(round), 10000);

            service.kill();
            QTRY_VERIFY_WITH_TIMEOUT(!room.connected(), 10000);
            QVERIFY2(service.start(port), qPrintable(service.why()));
            // Posted while the room is still waiting out its back-off: only the reload can bring these.
            QVERIFY(say(QStringLiteral("în pauză %1").arg(round), QStringLiteral("maria")));
            QVERIFY(say(QStringLiteral("tot în pauză %1").arg(round), QStringLiteral("demo")));
            posted += 2;

            QTRY_VERIFY_WITH_TIMEOUT(room.listening() && room.connected(), 30000);
            // The check's own request runs under the client's scaled time limit: a slow answer is asked
            // again.
            QList<qint64> served;
            for (int tries = 0; tries < 5 && served.isEmpty(); ++tries) {
                try {
                    for (const auto &m : awaitSync(Api::history(QStringLiteral("general"))))
                        served << m.id().value_or(0);
                } catch (const std::exception &) {
                }
            }
            QVERIFY(!served.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(
                idsOf(*room.model()).mid(idsOf(*room.model()).size() - served.size()) == served, 10000);
            const auto ids = idsOf(*room.model());
            QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
            QVERIFY(std::is_sorted(ids.begin(), ids.end()));
            QVERIFY(!room.hasError());
        }
        QVERIFY(posted == 30);
        // And still live after the last restart.
        QVERIFY(say(QStringLiteral("la final")));
        QTRY_VERIFY_WITH_TIMEOUT(
            room.model()->messages().last().content == QStringLiteral("la final"), 10000);
    }
};

QTEST_MAIN(FaultInjection)
#include "tst_e2e_faults.moc"
