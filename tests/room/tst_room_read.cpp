#include "readpositions.h"
#include "roomfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

class RoomReadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RoomFixture> fx;

private slots:
    void init()
    {
        fx = std::make_unique<RoomFixture>(0.05);
        ReadPositions::instance().forgetAll();
    }
    void cleanup()
    {
        ReadPositions::instance().forgetAll();
        fx.reset();
    }

    // Per user and room, only forward, written for the owner's eyes and read back after a restart;
    // nothing kept while nobody is signed in; all of it gone when forgotten.
    void positionsAreKeptLikeDrafts()
    {
        ReadPositions &read = ReadPositions::instance();
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.keep(u"r"_s, 120);
        read.keep(u"r"_s, 90); // scrolled back up to read older messages
        read.keep(u"q"_s, 7);
        QCOMPARE(read.position(u"r"_s), 120);
        const QString file = ReadPositions::fileOf(5);
        QTRY_VERIFY(QFile::exists(file));
        QCOMPARE(int(QFile::permissions(file) & 0x7777), 0x6000 | 0x0600);
        QCOMPARE(int(QFileInfo(ReadPositions::directory()).permissions() & 0x7777), 0x7000 | 0x0700);

        read.dropHeld();
        QCOMPARE(read.position(u"r"_s), 120);
        QCOMPARE(read.position(u"q"_s), 7);

        Api::setSession(u"tok2"_s, 6, u"ion"_s);
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.keep(u"r"_s, 3);
        read.flush();
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        QCOMPARE(read.position(u"r"_s), 120);

        // A damaged file costs only the positions.
        read.dropHeld();
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"r\": \"x\", \"q\": 1.5, \"s\": 44");
        damaged.close();
        QCOMPARE(read.position(u"r"_s), std::nullopt);
        read.dropHeld();
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"r\": \"x\", \"q\": 1.5, \"s\": 44}");
        damaged.close();
        QCOMPARE(read.position(u"q"_s), std::nullopt);
        QCOMPARE(read.position(u"s"_s), 44);

        Api::setSession(std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(read.position(u"s"_s), std::nullopt);
        read.keep(u"s"_s, 100);
        Api::setSession(u"tok"_s, 5, u"ana"_s);
        QCOMPARE(read.position(u"s"_s), 44);

        read.forgetAll();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(ReadPositions::fileOf(6)));
        QCOMPARE(read.position(u"s"_s), std::nullopt);
    }
};

QTEST_MAIN(RoomReadTest)
#include "tst_room_read.moc"
