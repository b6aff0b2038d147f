/*
 * Drives the login screen with synthetic keys and clicks, then checks what the field, button,
 * error line and spinner show and which claim requests reached the scripted service. A fresh
 * session and window are made before every test function and data row, and torn down after it. A
 * test that needs an answer scripts the claim path first, then types a code and submits it. Since
 * the claim runs asynchronously, its results are awaited with the QTRY macros, while plain checks
 * cover what must hold at once.
 */
#include "api.h"
#include "qmlhost.h"
#include "sessionfixture.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML modules are static plugins. Importing them here links them in and registers their types,
// without which the screen could not be loaded.
Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using zav::test::click;
using zav::test::findItem;
using zav::test::Reply;

// Lets a scripted reply be a test data column, as failuresShowTheirText_data uses it. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(zav::test::Reply)

namespace {
const QString kClaim = u"/auth/device/claim"_s;
}

// The pairing screen as the user meets it: the real QML, typed into and clicked, against the loopback
// service.
class LoginTest : public QObject, zav::test::SessionFixture
{
    Q_OBJECT

    std::unique_ptr<zav::test::QmlHost> host;
    // This and the item pointers below are borrowed from the host: init() sets them, and they are
    // valid until cleanup() resets it.
    QQuickView *view = nullptr;
    QQuickItem *field = nullptr;
    QQuickItem *button = nullptr;
    QQuickItem *errorLine = nullptr;
    QQuickItem *spinner = nullptr;

    QString fieldText() const { return field->property("text").toString(); }
    QString errorText() const { return errorLine->property("text").toString(); }
    // Read from the screen's state object and not from the spinner, so the tests can check the
    // state and its display separately.
    bool busy() const
    {
        return view->rootObject()->property("screenState").value<QObject *>()->property("busy").toBool();
    }

    void type(const QString &text) { zav::test::typeText(view, text); }
    void paste(const QString &text)
    {
        // Goes through the real clipboard and the platform's paste shortcut, so the field's own
        // paste handling is what gets tested. The previous clipboard content is replaced.
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(view, QKeySequence::Paste);
    }
    void enter() { QTest::keyClick(view, Qt::Key_Return); }

private slots:
    void init()
    {
        // The session is set up before the screen is created, so the screen finds the test service
        // and credentials in place.
        startSession();
        host = std::make_unique<zav::test::QmlHost>();
        host->show(QUrl(u"qrc:/Zav/Login/LoginScreen.qml"_s));
        view = &host->view;
        field = findItem(view->rootObject(), u"codeField"_s);
        button = findItem(view->rootObject(), u"connectButton"_s);
        errorLine = findItem(view->rootObject(), u"errorLine"_s);
        spinner = findItem(view->rootObject(), u"connectSpinner"_s);
        // Stops here if an item was renamed in the QML. When init() fails, Qt Test skips the test
        // function, so no test uses a null pointer.
        QVERIFY(field && button && errorLine && spinner);
    }

    void cleanup()
    {
        // The window goes before the session it works with.
        host.reset();
        endSession();
    }

    // Focus arrives only once the window is active, which happens asynchronously, hence the retry.
    // Tests that type wait for the same condition first.
    void fieldHasFocusWhenOpened() { QTRY_VERIFY(field->hasActiveFocus()); }

    void codeFilters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters, spaces and signs") << "ab -+.,"
                                                   << ""
                                                   << "";
        // The digits 1, 2 and 3 are kept and everything between them is dropped.
        QTest::newRow("digits among letters") << "1a2 3-"
                                              << ""
                                              << "123";
        QTest::newRow("seventh digit refused") << "1234567"
                                               << ""
                                               << "123456";
        // Eleven characters holding six digits: filtering has to come before the length limit,
        // since cutting to six characters first would leave only 123.
        QTest::newRow("paste of spaced digits") << ""
                                                << "1 2 3 4 5 6"
                                                << "123456";
        QTest::newRow("paste of eight digits") << ""
                                               << "12345678"
                                               << "123456";
        // The paste adds to what is there: 9 followed by the filtered 876 gives 9876.
        QTest::newRow("paste after typing") << "9"
                                            << "8x7 6"
                                            << "9876";
        // 1234 and 5678 join to eight digits, of which the first six stay.
        QTest::newRow("paste beyond six") << "1234"
                                          << "5678"
                                          << "123456";
        // These are digits in Unicode too, but only 0 to 9 are accepted, so nothing is kept.
        QTest::newRow("other scripts' digits") << "" << u"١٢٣"_s << "";
    }

    void codeFilters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QTRY_VERIFY(field->hasActiveFocus());
        type(typed);
        // Rows without a paste leave the clipboard alone.
        if (!pasted.isEmpty())
            paste(pasted);
        QTEST(fieldText(), "kept");
    }

    // A full field takes no typed digit wherever the cursor stands; a selection is still typed over,
    // and a paste keeps the first six digits of what it makes.
    void fullField_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("selected"); // characters selected to the right of the cursor
        QTest::addColumn<bool>("pasteIt");
        QTest::addColumn<QString>("kept");
        QTest::newRow("typed at the start") << 0 << 0 << false << "123456";
        QTest::newRow("typed in the middle") << 3 << 0 << false << "123456";
        QTest::newRow("typed at the end") << 6 << 0 << false << "123456";
        // The cursor stands after 12 and the selected 3 is replaced, so the length stays at six
        // and the digit is accepted.
        QTest::newRow("typed over a selection") << 2 << 1 << false << "129456";
        QTest::newRow("typed over everything") << 0 << 6 << false << "9";
        // Inserting 9 after 12 makes 1293456; cut to six digits this is 129345, so a paste pushes
        // out the last digit where typing would be refused.
        QTest::newRow("pasted in the middle") << 2 << 0 << true << "129345";
    }

    void fullField()
    {
        QFETCH(int, cursor);
        QFETCH(int, selected);
        QFETCH(bool, pasteIt);
        QTRY_VERIFY(field->hasActiveFocus());
        type(u"123456"_s);
        QCOMPARE(fieldText(), u"123456"_s);
        field->setProperty("cursorPosition", cursor);
        // Selects by keyboard from the cursor to the right, one character for each press.
        for (int i = 0; i < selected; ++i)
            QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        if (pasteIt)
            paste(u"9"_s);
        else
            type(u"9"_s);
        QTEST(fieldText(), "kept");
    }

    // The right button opens Cut / Copy / Paste / Select All, each doing what it says on the field.
    void editMenu()
    {
        QTRY_VERIFY(field->hasActiveFocus());
        type(u"123456"_s);
        // Looks the item up anew on every call, because menu items come and go with the menu. The
        // result is null while the menu is closed, which the waits below use to detect opening and
        // closing.
        const auto menuItem = [this](const QString &name) { return host->items(name).value(0); };

        click(field, Qt::RightButton);
        QTRY_VERIFY(menuItem(u"selectAllItem"_s));
        QVERIFY(menuItem(u"cutItem"_s) && menuItem(u"copyItem"_s) && menuItem(u"pasteItem"_s));
        QVERIFY(!menuItem(u"copyItem"_s)->isEnabled()); // nothing selected yet
        click(menuItem(u"selectAllItem"_s));
        // Waits until the menu is gone, so that the next right click is meant for the field.
        QTRY_VERIFY(!menuItem(u"selectAllItem"_s));
        QCOMPARE(field->property("selectedText").toString(), u"123456"_s);

        // Emptied first, so the text found afterwards can only come from the Copy item.
        QGuiApplication::clipboard()->clear();
        click(field, Qt::RightButton);
        // Copy is enabled now, which shows that the selection outlived the right click.
        QTRY_VERIFY(menuItem(u"copyItem"_s) && menuItem(u"copyItem"_s)->isEnabled());
        click(menuItem(u"copyItem"_s));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"123456"_s);
        QCOMPARE(fieldText(), u"123456"_s);

        QTRY_VERIFY(!menuItem(u"copyItem"_s));
        click(field, Qt::RightButton);
        QTRY_VERIFY(menuItem(u"cutItem"_s) && menuItem(u"cutItem"_s)->isEnabled());
        click(menuItem(u"cutItem"_s));
        QTRY_COMPARE(fieldText(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"123456"_s);

        // Pasted through the menu, the text is filtered like any other edit.
        QGuiApplication::clipboard()->setText(u"9 8-7"_s);
        QTRY_VERIFY(!menuItem(u"cutItem"_s));
        click(field, Qt::RightButton);
        QTRY_VERIFY(menuItem(u"pasteItem"_s) && menuItem(u"pasteItem"_s)->isEnabled());
        click(menuItem(u"pasteItem"_s));
        QTRY_COMPARE(fieldText(), u"987"_s);
    }

    void wrongLengthAsksNothingAndKeepsTheLayout()
    {
        svc->on("POST", kClaim, Reply::json(400, R"({"detail":"INVALID_CODE"})"));
        QTRY_VERIFY(field->hasActiveFocus());
        // Measured before an error is shown and compared afterwards: the message must not push the
        // button down.
        const qreal buttonY = button->mapToScene(QPointF()).y();
        type(u"12345"_s);
        click(button);
        // Checked without waiting, since the length is tested locally and no answer is needed.
        QCOMPARE(errorText(), u"Codul are 6 cifre."_s);
        QCOMPARE(button->mapToScene(QPointF()).y(), buttonY);
        QVERIFY(!busy());

        // Still shown while the sixth digit is typed; gone once the claim starts.
        field->forceActiveFocus();
        type(u"6"_s);
        QCOMPARE(errorText(), u"Codul are 6 cifre."_s);
        enter();
        // Busy has to be set within the key press itself, not when the request gets under way.
        QVERIFY(busy());
        QCOMPARE(errorText(), QString());
        QTRY_COMPARE(errorText(), u"Cod greșit sau expirat."_s);
        // One request in total, so the click with five digits sent none.
        QCOMPARE(svc->requests(kClaim).size(), 1);
        QCOMPARE(svc->requests(kClaim).first().body, QByteArray(R"({"code":"123456"})"));
    }

    void doubleEnterClaimsOnce()
    {
        Reply slow = Reply::json(400, R"({"detail":"INVALID_CODE"})");
        // The delay keeps the first claim running while the second Enter and the click arrive;
        // those must be ignored and not queued.
        slow.delayMs = 300;
        svc->on("POST", kClaim, slow);
        QTRY_VERIFY(field->hasActiveFocus());
        type(u"123456"_s);
        enter();
        enter();
        click(button);
        QTRY_VERIFY(!busy());
        QCOMPARE(svc->requests(kClaim).size(), 1);
    }

    void failuresShowTheirText_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("shown");
        Reply dropped;
        // The service drops the connection instead of answering, which stands for having no
        // network.
        dropped.reset = true;
        QTest::newRow("rejected code")
            << Reply::json(400, R"({"detail":"INVALID_CODE"})") << "Cod greșit sau expirat.";
        QTest::newRow("too many attempts") << Reply::json(429, R"({"detail":"RATE_LIMITED"})")
                                           << "Prea multe încercări. Mai așteaptă puțin.";
        // Text from the service is shown character for character; the markup would vanish if the
        // error line interpreted it, hence the plain text check in the test.
        QTest::newRow("unknown detail shown as sent")
            << Reply::json(400, R"({"detail":"<b>NOPE</b>"})") << "<b>NOPE</b>";
        QTest::newRow("status without detail") << Reply::json(503, "{}") << "Ceva n-a mers (503).";
        QTest::newRow("no connection") << dropped << "Fără conexiune la internet.";
        // A success status is not enough: without a token the answer counts as a failure.
        QTest::newRow("answer without a token") << Reply::json(200, R"({"user_id":3})") << "Ceva n-a mers.";
    }

    void failuresShowTheirText()
    {
        QFETCH(Reply, reply);
        svc->on("POST", kClaim, reply);
        // The signal is declared in QML and has no C++ member pointer, so the spy needs the string
        // form.
        QSignalSpy session(view->rootObject(), SIGNAL(sessionChanged(QString)));
        QTRY_VERIFY(field->hasActiveFocus());
        type(u"654321"_s);
        enter();
        QTRY_VERIFY(!busy());
        QTEST(errorText(), "shown");
        QCOMPARE(errorLine->property("textFormat").toInt(), int(Qt::PlainText));
        // The code stays in the field and the controls are usable again, so the user can correct
        // it and retry.
        QCOMPARE(fieldText(), u"654321"_s);
        QVERIFY(field->isEnabled());
        QVERIFY(button->isEnabled());
        QVERIFY(!spinner->isVisible());
        // A failed claim must neither announce a session nor leave a token behind.
        QCOMPARE(session.size(), 0);
        QVERIFY(!Api::token);
    }

    void connectButtonStates()
    {
        // A flat filled button: the accent fill with fully rounded ends, a little darker under the pointer
        // and more so while pressed, and a faint grey fill while a claim runs.
        const QPointF local(button->width() * 0.15, button->height() / 2); // fill only, clear of the label
        const QPoint sample = button->mapToScene(local).toPoint();
        const auto colour = [&] { return view->grabWindow().pixelColor(sample); };
        // Allows a difference of 3 per channel for rendering. Against a red value of 192, 189
        // still passes and 188 does not.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3
                && qAbs(a.blue() - b.blue()) <= 3;
        };
        const QColor accent(u"#C084FC"_s);
        QTRY_VERIFY2(near(colour(), accent), qPrintable(colour().name()));
        // The painted background begins at the insets and not at the item's own corner.
        const QPointF topLeft(button->property("leftInset").toReal(), button->property("topInset").toReal());
        const QColor corner
            = view->grabWindow().pixelColor(button->mapToScene(topLeft).toPoint() + QPoint(1, 1));
        // With rounded ends this pixel lies outside the fill; finding the accent colour here would
        // mean a square corner.
        QVERIFY2(!near(corner, accent), qPrintable(corner.name()));

        // Controls follow the platform's hover hint, which desktops give and the offscreen platform does not.
        button->setProperty("hoverEnabled", true);
        QTest::mouseMove(view, sample);
        QTRY_VERIFY2(colour().lightness() < accent.lightness() - 3, qPrintable(colour().name()));
        // The pressed colour is compared with the hovered one, not with the accent, so it has to
        // be a further step darker.
        const int hovered = colour().lightness();
        QTest::mousePress(view, Qt::LeftButton, {}, sample);
        QTRY_VERIFY2(colour().lightness() < hovered - 3, qPrintable(colour().name()));
        // Let go outside: no claim.
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(svc->requests(kClaim).isEmpty());

        // A reply that never comes keeps the claim running for as long as the colour is being
        // sampled.
        Reply never;
        never.never = true;
        svc->on("POST", kClaim, never);
        click(field);
        type(u"123456"_s);
        enter();
        QTRY_VERIFY(busy());
        // 12 % of the text colour over the background.
        QTRY_VERIFY2(near(colour(), QColor(u"#27272f"_s)), qPrintable(colour().name()));
    }

    void successKeepsTheSpinner_data()
    {
        QTest::addColumn<bool>("keyringFails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("stored") << false << QString();
        QTest::newRow("keyring refuses")
            << true << u"Sesiunea nu va fi ținută minte după ce închizi programul."_s;
    }

    void successKeepsTheSpinner()
    {
        QFETCH(bool, keyringFails);
        // A keyring that refuses to store the token must not fail the login; it only changes the
        // notice passed along with the signal.
        creds->failWrites = keyringFails;
        svc->on("POST", kClaim, Reply::json(200, R"({"token":"new","user_id":7,"username":"ana"})"));
        QSignalSpy session(view->rootObject(), SIGNAL(sessionChanged(QString)));
        QTRY_VERIFY(field->hasActiveFocus());
        type(u"111222"_s);
        click(button);
        QTRY_COMPARE(session.size(), 1);
        QTEST(session.first().first().toString(), "notice");
        // The token is in use for the running program in both rows, while the credential store
        // holds it only if the write succeeded.
        QCOMPARE(Api::token, std::optional<QString>(u"new"_s));
        QCOMPARE(creds->values.contains(u"token"_s), !keyringFails);
        // The screen stays busy after success and its controls stay disabled, so no second claim
        // can be started from it.
        QVERIFY(busy());
        QVERIFY(spinner->isVisible());
        // Drawn at the size asked, in white: the turning arc (a quarter open) spans most of the 18 x 18 box.
        QCOMPARE(QSizeF(spinner->width(), spinner->height()), QSizeF(18, 18));
        QCOMPARE(spinner->property("stroke").toReal(), 2.0);
        QCOMPARE(spinner->property("color").value<QColor>(), QColor(Qt::white));
        // Four pixels wider on each side than the spinner, so an arc drawn too large is measured
        // and not cropped.
        const QRectF box = spinner->mapRectToScene(QRectF(0, 0, 18, 18)).adjusted(-4, -4, 4, 4);
        const QImage shot = view->grabWindow();
        // Starts empty and grows by each bright pixel, ending as the bounding box of the white
        // arc.
        QRect white;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                if (qGray(shot.pixel(x, y)) > 200)
                    white |= QRect(x, y, 1, 1);
        // The lower limit leaves room for the open quarter, which can shorten one side depending
        // on the angle; the upper one allows a pixel beyond 18 for smoothed edges.
        QVERIFY2(white.width() >= 14 && white.width() <= 19 && white.height() >= 14 && white.height() <= 19,
            qPrintable(QStringLiteral("%1 x %2").arg(white.width()).arg(white.height())));
        QVERIFY(!button->isEnabled());
        QVERIFY(!field->isEnabled());
    }
};

// The tests need a GUI application for the window, the clipboard and the input events.
QTEST_MAIN(LoginTest)
#include "tst_login.moc"
