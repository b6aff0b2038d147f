#include "qmlhost.h"
#include "sessionfixture.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(zav::test::Reply)

// The rooms screen's own QML against the loopback service: what it shows for each outcome of the
// first load.
class RoomsScreenTest : public QObject, SessionFixture
{
    Q_OBJECT

    std::unique_ptr<QmlHost> host;

    bool shownNamed(const QString &name) const { return !host->items(name).isEmpty(); }

private slots:
    void init() { startSession({ .signedIn = true }); }
    void cleanup()
    {
        host.reset();
        endSession();
    }

    void firstLoad_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("error with text")
            << Reply::json(403, R"({"detail":"BANNED"})") << true << u"Nu poți scrie în camere."_s;
        // The service's detail may be empty: the view still shows, with its retry button.
        QTest::newRow("error with empty text") << Reply::json(500, R"({"detail":""})") << true << QString();
        QTest::newRow("no rooms, no error") << Reply::json(200, R"({"rooms":[]})") << false << QString();
    }

    void firstLoad()
    {
        QFETCH(Reply, answer);
        QFETCH(bool, errorShown);
        svc->on("GET", u"/group/rooms"_s, answer);
        host = std::make_unique<QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_VERIFY(!shownNamed(u"roomsSpinner"_s));

        QCOMPARE(shownNamed(u"roomsError"_s), errorShown);
        QCOMPARE(shownNamed(u"retryButton"_s), errorShown);
        QCOMPARE(shownNamed(u"roomsList"_s), !errorShown);
        if (errorShown)
            QTEST(host->items(u"roomsErrorText"_s).value(0)->property("text").toString(), "errorText");
    }

    void retryAfterAnEmptyError()
    {
        svc->on("GET", u"/group/rooms"_s, Reply::json(500, R"({"detail":""})"));
        host = std::make_unique<QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_VERIFY(shownNamed(u"retryButton"_s));

        svc->on("GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[]})"));
        click(host->items(u"retryButton"_s).value(0));
        QTRY_VERIFY(shownNamed(u"roomsList"_s));
        QVERIFY(!shownNamed(u"roomsError"_s));
        QCOMPARE(svc->requests(u"/group/rooms"_s).size(), 2);
    }
};

QTEST_MAIN(RoomsScreenTest)
#include "tst_rooms_screen.moc"
