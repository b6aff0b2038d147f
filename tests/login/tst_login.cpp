#include "api.h"
#include "quickhelpers.h"
#include "testservice.h"

#include <QClipboard>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using zav::test::click;
using zav::test::findItem;
using zav::test::Reply;
using zav::test::TestService;

Q_DECLARE_METATYPE(zav::test::Reply)

namespace {
const QString kClaim = QStringLiteral("/auth/device/claim");
}

// The pairing screen as the user meets it: the real QML, typed into and clicked, against the loopback
// service.
class LoginTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestService> svc;
    std::shared_ptr<MemoryCredentials> creds;
    std::unique_ptr<QQuickView> view;
    QQuickItem *field = nullptr;
    QQuickItem *button = nullptr;
    QQuickItem *errorLine = nullptr;
    QQuickItem *spinner = nullptr;

    QString fieldText() const { return field->property("text").toString(); }
    QString errorText() const { return errorLine->property("text").toString(); }
    bool busy() const
    {
        return view->rootObject()->property("screenState").value<QObject *>()->property("busy").toBool();
    }

    void type(const QString &text) { zav::test::typeText(view.get(), text); }
    void paste(const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(view.get(), QKeySequence::Paste);
    }
    void enter() { QTest::keyClick(view.get(), Qt::Key_Return); }

private slots:
    void initTestCase() { Api::trustCertificates(TestService::caCertificates()); }

    void init()
    {
        svc = std::make_unique<TestService>();
        Api::base = svc->origin();
        creds = std::make_shared<MemoryCredentials>();
        Api::setStores(std::make_shared<MemoryPreferences>(), creds);
        Api::setSession(std::nullopt, std::nullopt, std::nullopt);

        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 700);
        view->setSource(QUrl(QStringLiteral("qrc:/Zav/Login/LoginScreen.qml")));
        QCOMPARE(view->status(), QQuickView::Ready);
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        field = findItem(view->rootObject(), QStringLiteral("codeField"));
        button = findItem(view->rootObject(), QStringLiteral("connectButton"));
        errorLine = findItem(view->rootObject(), QStringLiteral("errorLine"));
        spinner = findItem(view->rootObject(), QStringLiteral("connectSpinner"));
        QVERIFY(field && button && errorLine && spinner);
    }

    void cleanup()
    {
        view.reset();
        svc.reset();
    }

    void fieldHasFocusWhenOpened() { QTRY_VERIFY(field->hasActiveFocus()); }

    void codeFilters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters, spaces and signs") << "ab -+.,"
                                                   << ""
                                                   << "";
        QTest::newRow("digits among letters") << "1a2 3-"
                                              << ""
                                              << "123";
        QTest::newRow("seventh digit refused") << "1234567"
                                               << ""
                                               << "123456";
        QTest::newRow("paste of spaced digits") << ""
                                                << "1 2 3 4 5 6"
                                                << "123456";
        QTest::newRow("paste of eight digits") << ""
                                               << "12345678"
                                               << "123456";
        QTest::newRow("paste after typing") << "9"
                                            << "8x7 6"
                                            << "9876";
        QTest::newRow("paste beyond six") << "1234"
                                          << "5678"
                                          << "123456";
        QTest::newRow("other scripts' digits") << "" << QStringLiteral("١٢٣") << "";
    }

    void codeFilters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QTRY_VERIFY(field->hasActiveFocus());
        type(typed);
        if (!pasted.isEmpty())
            paste(pasted);
        QTEST(fieldText(), "kept");
    }

    void wrongLengthAsksNothingAndKeepsTheLayout()
    {
        svc->on("POST", kClaim, Reply::json(400, R"({"detail":"INVALID_CODE"})"));
        QTRY_VERIFY(field->hasActiveFocus());
        const qreal buttonY = button->mapToScene(QPointF()).y();
        type(QStringLiteral("12345"));
        click(button);
        QCOMPARE(errorText(), QStringLiteral("Codul are 6 cifre."));
        QCOMPARE(button->mapToScene(QPointF()).y(), buttonY);
        QVERIFY(!busy());

        // Still shown while the sixth digit is typed; gone once the claim starts.
        field->forceActiveFocus();
        type(QStringLiteral("6"));
        QCOMPARE(errorText(), QStringLiteral("Codul are 6 cifre."));
        enter();
        QVERIFY(busy());
        QCOMPARE(errorText(), QString());
        QTRY_COMPARE(errorText(), QStringLiteral("Cod greșit sau expirat."));
        QCOMPARE(svc->requests(kClaim).size(), 1);
        QCOMPARE(svc->requests(kClaim).first().body, QByteArray(R"({"code":"123456"})"));
    }

    void doubleEnterClaimsOnce()
    {
        Reply slow = Reply::json(400, R"({"detail":"INVALID_CODE"})");
        slow.delayMs = 300;
        svc->on("POST", kClaim, slow);
        QTRY_VERIFY(field->hasActiveFocus());
        type(QStringLiteral("123456"));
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
        dropped.reset = true;
        QTest::newRow("rejected code")
            << Reply::json(400, R"({"detail":"INVALID_CODE"})") << "Cod greșit sau expirat.";
        QTest::newRow("too many attempts") << Reply::json(429, R"({"detail":"RATE_LIMITED"})")
                                           << "Prea multe încercări. Mai așteaptă puțin.";
        QTest::newRow("unknown detail shown as sent")
            << Reply::json(400, R"({"detail":"<b>NOPE</b>"})") << "<b>NOPE</b>";
        QTest::newRow("status without detail") << Reply::json(503, "{}") << "Ceva n-a mers (503).";
        QTest::newRow("no connection") << dropped << "Fără conexiune la internet.";
        QTest::newRow("answer without a token") << Reply::json(200, R"({"user_id":3})") << "Ceva n-a mers.";
    }

    void failuresShowTheirText()
    {
        QFETCH(Reply, reply);
        svc->on("POST", kClaim, reply);
        QSignalSpy session(view->rootObject(), SIGNAL(sessionChanged(QString)));
        QTRY_VERIFY(field->hasActiveFocus());
        type(QStringLiteral("654321"));
        enter();
        QTRY_VERIFY(!busy());
        QTEST(errorText(), "shown");
        QCOMPARE(errorLine->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(fieldText(), QStringLiteral("654321"));
        QVERIFY(field->isEnabled());
        QVERIFY(button->isEnabled());
        QVERIFY(!spinner->isVisible());
        QCOMPARE(session.size(), 0);
        QVERIFY(!Api::token);
    }

    void successKeepsTheSpinner_data()
    {
        QTest::addColumn<bool>("keyringFails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("stored") << false << QString();
        QTest::newRow("keyring refuses")
            << true << QStringLiteral("Sesiunea nu va fi ținută minte după ce închizi programul.");
    }

    void successKeepsTheSpinner()
    {
        QFETCH(bool, keyringFails);
        creds->failWrites = keyringFails;
        svc->on("POST", kClaim, Reply::json(200, R"({"token":"new","user_id":7,"username":"ana"})"));
        QSignalSpy session(view->rootObject(), SIGNAL(sessionChanged(QString)));
        QTRY_VERIFY(field->hasActiveFocus());
        type(QStringLiteral("111222"));
        click(button);
        QTRY_COMPARE(session.size(), 1);
        QTEST(session.first().first().toString(), "notice");
        QCOMPARE(Api::token, std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(creds->values.contains(QStringLiteral("token")), !keyringFails);
        QVERIFY(busy());
        QVERIFY(spinner->isVisible());
        // Drawn at the size asked, in white: the turning arc (a quarter open) spans most of the 18 x 18 box.
        QCOMPARE(QSizeF(spinner->width(), spinner->height()), QSizeF(18, 18));
        QCOMPARE(spinner->property("stroke").toReal(), 2.0);
        QCOMPARE(spinner->property("color").value<QColor>(), QColor(Qt::white));
        const QRectF box = spinner->mapRectToScene(QRectF(0, 0, 18, 18)).adjusted(-4, -4, 4, 4);
        const QImage shot = view->grabWindow();
        QRect white;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                if (qGray(shot.pixel(x, y)) > 200)
                    white |= QRect(x, y, 1, 1);
        QVERIFY2(white.width() >= 14 && white.width() <= 19 && white.height() >= 14 && white.height() <= 19,
            qPrintable(QStringLiteral("%1 x %2").arg(white.width()).arg(white.height())));
        QVERIFY(!button->isEnabled());
        QVERIFY(!field->isEnabled());
    }
};

QTEST_MAIN(LoginTest)
#include "tst_login.moc"
