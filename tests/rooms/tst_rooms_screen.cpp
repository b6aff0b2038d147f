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

    // The press and hover wave is made for the entry under the pointer only, and goes with it: a long
    // list does not hold one for every entry.
    void waveOnlyUnderThePointer()
    {
        svc->on("GET", u"/group/rooms"_s,
            Reply::json(
                200, R"({"rooms":[{"slug":"a","name_ro":"A"},{"slug":"b","name_ro":"B"},{"slug":"c"}]})"));
        host = std::make_unique<QmlHost>();
        QQuickItem *screen = host->show(QUrl(u"qrc:/Zav/Rooms/RoomsScreen.qml"_s));
        QTRY_COMPARE(host->items(u"entry:c"_s).size(), 1);
        QQuickItem *list = host->items(u"roomList"_s).value(0);
        QVERIFY(list);
        // Shown items under `under`, in the item tree (a list's rows have no QObject parent).
        const std::function<int(QQuickItem *)> waves = [&](QQuickItem *under) {
            int n = under->isVisible() && QByteArray(under->metaObject()->className()).contains("Ripple");
            for (QQuickItem *child : under->childItems())
                n += waves(child);
            return n;
        };
        QTest::mouseMove(host->window(), QPoint(0, 0));
        QTRY_COMPARE(waves(list), 0);

        QQuickItem *b = host->items(u"entry:b"_s).value(0);
        // As on a desktop: the offscreen platform turns hover effects off.
        b->setProperty("hoverEnabled", true);
        QTest::mouseMove(host->window(), b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QTRY_COMPARE(waves(b), 1);
        QCOMPARE(waves(list), 1);
        QTest::mousePress(host->window(), Qt::LeftButton, {},
            b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QTRY_VERIFY(b->property("pressed").toBool());
        QCOMPARE(waves(b), 1);
        QTest::mouseRelease(host->window(), Qt::LeftButton, {},
            b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());

        QTest::mouseMove(host->window(), QPoint(screen->width() - 2, screen->height() - 2));
        QTRY_COMPARE(waves(list), 0);
    }
};

QTEST_MAIN(RoomsScreenTest)
#include "tst_rooms_screen.moc"
