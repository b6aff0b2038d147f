#include "api.h"
#include "drafts.h"
#include "qmlhost.h"
#include "readpositions.h"
#include "sessionfixture.h"
#include "testimages.h"
#include "zoom.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomsPlugin)
Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using zav::test::findVisual;
using zav::test::Reply;

namespace {

constexpr qreal kSlack = 1; // rounding of a laid-out box

bool isText(const QQuickItem *item)
{
    const QByteArray type = item->metaObject()->className();
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput")
        || item->inherits("QQuickTextEdit") || type.startsWith("QQuickText");
}

bool shownOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0)
            return false;
    }
    return true;
}

// The item that holds `text`: the nearest ancestor with a size of its own (layouts' helpers and
// positioners that only place their children have none), unless it is the content of something that
// scrolls, which grows with what it holds.
const QQuickItem *holderOf(const QQuickItem *text)
{
    for (const QQuickItem *at = text->parentItem(); at; at = at->parentItem()) {
        if (at->width() > 0 && at->height() > 0)
            return at;
    }
    return nullptr;
}

} // namespace

// Every screen at the sizes a user may pick (200 % in an 800×600 window, 80 %) and, run again by the
// build under a forced font resolution of 120 dpi, at 100 %: no shown text is wider or taller than its own
// box or the item that holds it, and nothing shown lies outside the window.
class ZoomLayoutTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    QTemporaryDir state;
    std::unique_ptr<zav::test::QmlHost> host;
    QQuickWindow *window = nullptr;

    Zoom *zoom() const
    {
        return host->engine()->singletonInstance<Zoom *>(qmlTypeId("Zav.Ui", 1, 0, "Zoom"));
    }
    QQuickItem *item(const QString &name) const { return findVisual(window->contentItem(), name); }

    void start(int percent)
    {
        host = std::make_unique<zav::test::QmlHost>();
        window = host->showWindow(QUrl(u"qrc:/Zav/App/ZavDesktopApp.qml"_s));
        window->resize(800, 600);
        QVERIFY(window->isActive());
        zoom()->restore(percent);
        QCOMPARE(zoom()->percent(), percent);
    }

    // Every overflow on the window now, one line each.
    QStringList overflows(int *checked) const
    {
        QStringList found;
        const QRectF windowRect(0, 0, window->width(), window->height());
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *at) {
            if (!at->isVisible())
                return;
            if (isText(at) && !at->property("text").toString().isEmpty() && shownOnScreen(at)) {
                ++*checked;
                const QString text = at->property("text").toString().left(40);
                const qreal cw = at->property("contentWidth").toReal();
                const qreal ch = at->property("contentHeight").toReal();
                const bool elides = at->property("elide").toInt() != 0;
                const bool clips = at->clip();
                if (!elides && !clips && cw > at->width() + kSlack)
                    found << u"\"%1\" is %2 wide in a box of %3"_s.arg(text).arg(cw).arg(at->width());
                if (!clips && ch > at->height() + kSlack)
                    found << u"\"%1\" is %2 tall in a box of %3"_s.arg(text).arg(ch).arg(at->height());
                if (const QQuickItem *holder = holderOf(at)) {
                    const QRectF own = at->mapRectToItem(holder, QRectF(0, 0, at->width(), at->height()));
                    const QRectF room(
                        -kSlack, -kSlack, holder->width() + 2 * kSlack, holder->height() + 2 * kSlack);
                    if (!holder->clip() && !room.contains(own))
                        found << u"\"%1\" (%2) sticks out of its %3 (%4)"_s.arg(text)
                                     .arg(QDebug::toString(own))
                                     .arg(QString::fromLatin1(holder->metaObject()->className()))
                                     .arg(QDebug::toString(QSizeF(holder->width(), holder->height())));
                }
                const QRectF onWindow = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
                if (!onWindow.intersected(windowRect).isEmpty()
                    && !windowRect.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(onWindow)
                    && !inScrollingContent(at))
                    found << u"\"%1\" (%2) is partly outside the window"_s.arg(text).arg(
                        QDebug::toString(onWindow));
            }
            for (QQuickItem *child : at->childItems())
                visit(child);
        };
        visit(window->contentItem());
        return found;
    }

    static bool inScrollingContent(const QQuickItem *item)
    {
        for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable"))
                return true;
        }
        return false;
    }

    void verifyFits(const char *screen)
    {
        // Laid out for the size: the next frame has polished every layout.
        QTest::qWait(50);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int checked = 0;
        const QStringList found = overflows(&checked);
        // A screen that shows nothing would pass: each has a good few texts.
        QVERIFY2(checked >= 5, qPrintable(u"%1: %2 texts"_s.arg(QString::fromLatin1(screen)).arg(checked)));
        QVERIFY2(
            found.isEmpty(), qPrintable(u"%1: %2"_s.arg(QString::fromLatin1(screen), found.join(u"\n  "_s))));
    }

    void serveRooms()
    {
        svc->on("GET", u"/group/rooms"_s, Reply::json(200, R"({"rooms":[
                    {"slug":"g","name_ro":"General cu un nume destul de lung","online":12,"pings":3},
                    {"slug":"lock","name_ro":"Închisă","locked":true},
                    {"slug":"meme","name_ro":"Meme și poze","online":1}]})"));
        QJsonArray page;
        page.append(QJsonObject {
            { u"id"_s, 1 }, { u"is_system"_s, true }, { u"content"_s, u"Camera s-a deschis"_s } });
        for (int id = 2; id <= 30; ++id) {
            QJsonObject m { { u"id"_s, id }, { u"user_id"_s, 7 + id % 3 },
                { u"author"_s, u"Membru%1"_s.arg(id % 3) },
                { u"content"_s, u"mesajul %1 cu ceva text "_s.arg(id).repeated(1 + id % 5) } };
            if (id % 4 == 0) {
                m.insert(u"reply_author"_s, u"Ana"_s);
                m.insert(u"reply_preview"_s, u"o întrebare mai veche, destul de lungă cât să fie tăiată"_s);
            }
            if (id % 5 == 0)
                m.insert(u"reactions"_s, QJsonObject { { u"🔥"_s, 12 }, { u"😂"_s, 3 } });
            if (id % 3 == 0)
                m.insert(u"is_mod"_s, true);
            if (id == 29)
                m.insert(u"image_path"_s, u"/p.png"_s);
            page.append(m);
        }
        for (const auto *slug : { "g", "meme" }) {
            const QString s = QString::fromLatin1(slug);
            svc->on("GET", u"/group/"_s + s + u"/history"_s,
                Reply::json(200, QJsonObject { { u"messages"_s, page } }));
            svc->on("POST", u"/group/"_s + s + u"/pings/seen"_s, Reply::json(200, "{}"));
        }
        svc->on("GET", u"/group/photo/p.png"_s, zav::test::image(zav::test::png(400, 300)));
        svc->acceptSockets();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        qInfo("font resolution: %.0f dpi", QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    }

    void cleanup()
    {
        host.reset();
        endSession();
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
    }

    void screens_data()
    {
        QTest::addColumn<int>("percent");
        // Under a forced font resolution only the desktop's own size is asked for.
        const bool forcedDpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY() != 96;
        for (const int p : forcedDpi ? QList<int> { 100 } : QList<int> { 200, 80 })
            QTest::addRow("%d %%", p) << p;
    }

    void screens()
    {
        QFETCH(int, percent);
        startSession({ .signedIn = false });
        start(percent);
        QTRY_VERIFY(item(u"codeField"_s));
        verifyFits("pairing");
        if (QTest::currentTestFailed())
            return;
        // Text in points grows with the font resolution and the zoom; the box in pixels around it grows with
        // them: the code field keeps its height in code-text heights (72 px for 34 px at 100 %, 96 dpi).
        QQuickItem *code = item(u"codeField"_s);
        const qreal codePixels = code->property("font").value<QFont>().pointSizeF()
            * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72;
        QVERIFY2(qAbs(code->height() / codePixels - 72.0 / 34) < 0.05,
            qPrintable(u"a %1 px field for %2 px text"_s.arg(code->height()).arg(codePixels)));
        host.reset();
        endSession();

        startSession({ .signedIn = true });
        serveRooms();
        // Read up to the middle: the room opens at its "Mesaje noi" line.
        ReadPositions::instance().keep(u"g"_s, 20);
        start(percent);
        QTRY_VERIFY(item(u"timeline"_s) && item(u"field"_s));
        QTRY_VERIFY(item(u"newMessages"_s));
        verifyFits("room at its new messages");
        if (QTest::currentTestFailed())
            return;
        QMetaObject::invokeMethod(item(u"timeline"_s), "positionViewAtEnd");
        QTRY_VERIFY(item(u"timeline"_s)->property("atYEnd").toBool());
        verifyFits("room");
        if (QTest::currentTestFailed())
            return;

        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(item(u"findField"_s) && item(u"findField"_s)->hasActiveFocus());
        zav::test::typeText(window, u"mesajul"_s);
        verifyFits("room, find bar");
        if (QTest::currentTestFailed())
            return;
        // What is typed sits in the middle of its field, in the find field as in the composer.
        for (const auto *name : { "findField", "field" }) {
            QQuickItem *field = item(QString::fromLatin1(name));
            const QRectF caret = field->property("cursorRectangle").toRectF();
            QVERIFY2(qAbs(caret.center().y() - field->height() / 2) <= 1.5,
                qPrintable(u"%1: text centred at %2 in a field %3 tall"_s.arg(QString::fromLatin1(name))
                               .arg(caret.center().y())
                               .arg(field->height())));
        }
        QTest::keyClick(window, Qt::Key_Escape);

        item(u"field"_s)->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
        QTRY_VERIFY(item(u"emojiSearch"_s) && item(u"emojiSearch"_s)->hasActiveFocus());
        verifyFits("emoji picker");
        if (QTest::currentTestFailed())
            return;
        // Every cell of the picker lies in the window.
        QQuickItem *grid = item(u"emojiGrid"_s);
        const QRectF gridOnWindow = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(gridOnWindow),
            qPrintable(QDebug::toString(gridOnWindow)));
        QTest::keyClick(window, Qt::Key_Escape);

        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(window->findChild<QObject *>(u"switcher"_s)
            && window->findChild<QObject *>(u"switcher"_s)->property("opened").toBool());
        verifyFits("room switcher");
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window, Qt::Key_Escape);
    }
};

QTEST_MAIN(ZoomLayoutTest)
#include "tst_zoom_layout.moc"
