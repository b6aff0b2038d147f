#include "api.h"
#include "awaitsync.h"
#include "drafts.h"
#include "qmlhost.h"
#include "readpositions.h"
#include "records.h"
#include "roomsearch.h"
#include "sessionfixture.h"

#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using zav::test::findVisual;

namespace {
constexpr qint64 kUser = 5; // the signed-in user of the session fixture
} // namespace
using zav::test::Reply;

// The whole window: reaching rooms from the keyboard, and drafts leaving with the session.
class AppFeaturesTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<zav::test::QmlHost> host;
    QQuickWindow *window = nullptr;

    void start()
    {
        host = std::make_unique<zav::test::QmlHost>();
        window = host->showWindow(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s));
        QVERIFY(window->isActive());
    }

    // Rooms in the sidebar's order; each has a short history and takes live connections.
    void serveRooms()
    {
        svc->on("GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[
                    {"slug":"lock","name_ro":"Închisă","locked":true},
                    {"slug":"meme","name_ro":"Meme și poze"},
                    {"slug":"b","name_ro":"Bârfe"},
                    {"slug":"c","name_ro":"CAMERA Țării"}]})"));
        for (const auto *slug : { "meme", "b", "c" }) {
            const QString s = QString::fromLatin1(slug);
            svc->on("GET", u"/group/"_s + s + u"/history"_s,
                Reply::json(200, QJsonObject { { u"messages"_s, QJsonArray {} } }));
            svc->on("POST", u"/group/"_s + s + u"/pings/seen"_s, Reply::json(200, "{}"));
        }
        svc->acceptSockets();
    }

    QQuickItem *item(const QString &name) const { return findVisual(window->contentItem(), name); }
    // The switcher lives in the window's overlay, which is under the window's root item as well.
    QQuickItem *overlayItem(const QString &name) const { return item(name); }
    QString openRoom() const
    {
        QQuickItem *room = item(u"room"_s);
        return room ? room->property("slug").toString() : QString();
    }
    QObject *switcher() const { return window->findChild<QObject *>(u"switcher"_s); }
    bool switcherOpen() const { return switcher() && switcher()->property("opened").toBool(); }
    int switcherCount() const { return overlayItem(u"switcherList"_s)->property("count").toInt(); }

    void focusComposer()
    {
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(u"field"_s)));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
    }

    void openSwitcher()
    {
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(switcherOpen());
        QTRY_VERIFY(overlayItem(u"switcherSearch"_s)->hasActiveFocus());
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        startSession({ .signedIn = true });
        Drafts::instance().forgetAll();
    }

    void cleanup()
    {
        host.reset();
        endSession();
        Drafts::instance().forgetAll();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("slugs");
        QTest::newRow("everything") << u""_s << QStringList { u"lock"_s, u"meme"_s, u"b"_s, u"c"_s };
        QTest::newRow("diacritics left out") << u"meme si poze"_s << QStringList { u"meme"_s };
        QTest::newRow("diacritics typed") << u"MEME ȘI"_s << QStringList { u"meme"_s };
        QTest::newRow("cedilla form") << u"meme şi"_s << QStringList { u"meme"_s };
        QTest::newRow("case") << u"camera tarii"_s << QStringList { u"c"_s };
        QTest::newRow("a breve and a circumflex") << u"barfe"_s << QStringList { u"b"_s };
        QTest::newRow("locked rooms are listed") << u"inchisa"_s << QStringList { u"lock"_s };
        QTest::newRow("substring, spaces around") << u"  e  "_s << QStringList { u"meme"_s, u"b"_s, u"c"_s };
        QTest::newRow("nothing") << u"xyz"_s << QStringList {};
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, slugs);
        RoomListModel rooms;
        rooms.setRooms(records::roomList(QJsonDocument::fromJson(R"({"rooms":[
            {"slug":"lock","name_ro":"Închisă","locked":true},
            {"slug":"meme","name_ro":"Meme și poze"},
            {"slug":"b","name_ro":"Bârfe"},
            {"slug":"c","name_ro":"CAMERA Țării"},
            {"name_ro":"fără slug"}]})")
                                             .object())
                           .rooms);
        QStringList found;
        for (const auto &v : RoomSearch::filter(&rooms, query))
            found << v.toMap().value(u"slug"_s).toString();
        QCOMPARE(found, slugs);
    }

    // Ctrl+K from the composer, typing, Up / Down, Enter and Esc; Alt+Up / Alt+Down between rooms.
    void switcherAndRoomKeys()
    {
        serveRooms();
        start();
        QTRY_COMPARE(openRoom(), u"meme"_s);
        focusComposer();

        openSwitcher();
        QCOMPARE(switcherCount(), 4);
        zav::test::typeText(window, u"camera tarii"_s);
        QTRY_COMPARE(switcherCount(), 1);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(openRoom(), u"c"_s);
        QTRY_VERIFY(!switcherOpen());

        // Down twice from the top, then Enter: the third room of the list.
        focusComposer();
        openSwitcher();
        QCOMPARE(overlayItem(u"switcherSearch"_s)->property("text").toString(), QString());
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(openRoom(), u"b"_s);
        QTRY_VERIFY(!switcherOpen());

        // A locked room is listed with its lock and answers with its notice; the open room stays.
        focusComposer();
        openSwitcher();
        zav::test::typeText(window, u"inchisa"_s);
        QTRY_COMPARE(switcherCount(), 1);
        QQuickItem *lock = overlayItem(u"switcherLock"_s);
        QVERIFY(lock && lock->isVisible());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(item(u"noticeText"_s)->property("text").toString(),
            u"Camera e blocată. Află de ce din aplicația de telefon."_s);
        QCOMPARE(openRoom(), u"b"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!switcherOpen());

        // Alt+Down / Alt+Up: the next and previous unlocked rooms; nothing above the first one.
        focusComposer();
        QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
        QTRY_COMPARE(openRoom(), u"c"_s);
        focusComposer();
        QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
        QTest::qWait(50);
        QCOMPARE(openRoom(), u"c"_s);
        QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(openRoom(), u"b"_s);
        focusComposer();
        QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(openRoom(), u"meme"_s);
        focusComposer();
        QTest::keyClick(window, Qt::Key_Up, Qt::AltModifier);
        QTest::qWait(50);
        QCOMPARE(openRoom(), u"meme"_s);
    }

    // The application font, the Theme's family, is set once at start and every text takes it: the screens'
    // texts, the controls, and the switcher's popup in the window's overlay.
    void everyTextTakesTheApplicationFont()
    {
        serveRooms();
        start();
        QTRY_COMPARE(openRoom(), u"meme"_s);
        focusComposer();
        openSwitcher();
        QTRY_VERIFY(item(u"switcherLock"_s));
        int texts = 0;
        QStringList others;
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            const QVariant font = at->property("font");
            if (font.isValid() && zav::test::shown(at)) {
                ++texts;
                if (font.value<QFont>().family() != u"Segoe UI"_s)
                    others << QString::fromLatin1(at->metaObject()->className()) + u" "_s + at->objectName();
            }
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(window->contentItem());
        QVERIFY2(texts >= 10, qPrintable(QString::number(texts)));
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u", "_s)));
    }

    // Signing out and an expired session delete every draft, held and written.
    void draftsLeaveWithTheSession_data()
    {
        QTest::addColumn<bool>("expire");
        QTest::newRow("sign-out") << false;
        QTest::newRow("expired session") << true;
    }
    void draftsLeaveWithTheSession()
    {
        QFETCH(bool, expire);
        serveRooms();
        start();
        QTRY_COMPARE(openRoom(), u"meme"_s);
        focusComposer();
        zav::test::typeText(window, u"ciorna"_s);
        QTRY_VERIFY(QFile::exists(Drafts::fileOf(kUser)));
        QCOMPARE(Drafts::instance().draft(u"meme"_s).text, u"ciorna"_s);
        // Where the user left off goes the same way.
        ReadPositions::instance().keep(u"meme"_s, 42);
        ReadPositions::instance().flush();
        QVERIFY(QFile::exists(ReadPositions::fileOf(kUser)));

        if (expire) {
            svc->on("GET", u"/group/rooms"_s, Reply::json(401, "{}"));
            QMetaObject::invokeMethod(
                findVisual(window->contentItem(), u"rooms0"_s)->property("screenState").value<QObject *>(),
                "reloadQuietly");
        } else {
            zav::test::click(item(u"signOutButton"_s));
        }
        QTRY_VERIFY(item(u"codeField"_s));
        QVERIFY(!QFile::exists(Drafts::fileOf(kUser)));
        QVERIFY(!QFile::exists(ReadPositions::fileOf(kUser)));
        // Signed in again as the same user: nothing held either.
        Api::setSession(u"tok"_s, kUser, u"ana"_s);
        QCOMPARE(Drafts::instance().draft(u"meme"_s).text, QString());
        QCOMPARE(ReadPositions::instance().position(u"meme"_s), std::nullopt);
    }

    // A keyring that is locked or does not answer starts the program signed out, with the session kept
    // for the next start: what was typed in that session is kept too.
    void draftsOutliveALockedKeyringStart()
    {
        Drafts::instance().keep(u"meme"_s, u"ciorna"_s, std::nullopt);
        Drafts::instance().flush();
        QVERIFY(QFile::exists(Drafts::fileOf(kUser)));
        Drafts::instance().dropHeld();
        ReadPositions::instance().keep(u"meme"_s, 42);
        ReadPositions::instance().dropHeld();
        QVERIFY(QFile::exists(ReadPositions::fileOf(kUser)));

        creds->values.insert(u"token"_s, u"tok"_s);
        creds->failReads = true;
        zav::test::awaitSync(Api::load());
        QVERIFY(!Api::token);
        start();
        QTRY_VERIFY(item(u"codeField"_s));
        QVERIFY(QFile::exists(Drafts::fileOf(kUser)));
        QVERIFY(QFile::exists(ReadPositions::fileOf(kUser)));

        // The next start, with the keyring answering, finds the draft where it was.
        host.reset();
        Api::setSession(u"tok"_s, kUser, u"ana"_s);
        QCOMPARE(Drafts::instance().draft(u"meme"_s).text, u"ciorna"_s);
        QCOMPARE(ReadPositions::instance().position(u"meme"_s), 42);
    }
};

QTEST_MAIN(AppFeaturesTest)
#include "tst_app_features.moc"
