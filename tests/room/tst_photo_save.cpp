#include "api.h"
#include "imageloader.h"
#include "memorystores.h"
#include "photofile.h"
#include "qmlhost.h"
#include "testimages.h"
#include "testservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A file chooser portal on the test's bus, on a connection of its own as another process would be: it
// records each SaveFile request and answers it with `answer` through the request's Response signal.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    struct Request
    {
        QString parentWindow;
        QString title;
        QVariantMap options;
    };

    FakePortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s))
    {
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(u"org.freedesktop.portal.Desktop"_s);
        m_bus.unregisterObject(u"/org/freedesktop/portal/desktop"_s);
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }
    bool registerOnBus()
    {
        return m_bus.registerObject(
                   u"/org/freedesktop/portal/desktop"_s, this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(u"org.freedesktop.portal.Desktop"_s);
    }

    QList<Request> requests;
    // The response code (0 chosen, 1 cancelled) and the chosen file's URI.
    std::pair<uint, QString> answer;

public slots:
    QDBusObjectPath SaveFile(const QString &parentWindow, const QString &title, const QVariantMap &options,
        const QDBusMessage &call)
    {
        requests.append({ parentWindow, title, options });
        QString sender = call.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(
            sender, options.value(u"handle_token"_s).toString());
        // After the call's own reply, as a real portal answers once the user has chosen.
        QTimer::singleShot(50, this, [this, path, answer = answer] {
            auto response
                = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            QVariantMap results;
            if (!answer.second.isEmpty())
                results.insert(u"uris"_s, QStringList { answer.second });
            response << answer.first << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

// Saving a photo: the desktop's file chooser or, without one, the client's own form, starting in the
// Pictures folder with a clean name; an existing file is replaced only when the user says so, and every
// way it can fail says so.
class PhotoSaveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestService> svc;
    std::unique_ptr<QmlHost> host;
    // Both the answer served and what a saved file is compared with byte for byte, so a photo
    // decoded and encoded again on the way could fail.
    QByteArray bytes = png(30, 20);

    // A photo menu over a photo the service serves under `name`, and the notices it asks for.
    QObject *showMenu(const QString &name)
    {
        svc->on("GET", u"/group/photo/"_s + name, image(bytes));
        images::installImageLoader(host->engine());
        QQuickItem *root = host->showInline(R"(
            import QtQuick
            import Zav.Room.Photos
            import Zav.Ui
            Item {
                property alias menu: menu
                property var notices: []
                PhotoMenu { id: menu }
                Connections {
                    target: Notices
                    function onRequested(text) { notices = notices.concat([text]) }
                }
            })");
        QObject *menu = root->property("menu").value<QObject *>();
        menu->setProperty("source", Api::photoUrl(name));
        return menu;
    }
    QQuickItem *field(const QString &name) const { return findItem(host->view.contentItem(), name); }
    static QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList notices() const { return host->view.rootObject()->property("notices").toStringList(); }
    static QObject *part(QObject *menu, const char *name) { return menu->property(name).value<QObject *>(); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Api::trustCertificates(TestService::caCertificates());
        // savingOverAFileAsksFirst() writes straight into this folder, and opening a file does not
        // create the folders above it.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    }
    void init()
    {
        svc = std::make_unique<TestService>();
        Api::base = svc->origin();
        Api::setStores(std::make_shared<MemoryPreferences>(), std::make_shared<MemoryCredentials>());
        Api::setSession(u"t"_s, 1, u"ana"_s);
        host = std::make_unique<QmlHost>();
    }
    void cleanup()
    {
        // The window goes first, while the service its requests point to is still there.
        host.reset();
        svc.reset();
    }

    void cleanName_data()
    {
        QTest::addColumn<QString>("serviceName");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, extension from the bytes")
            << u"vacanta.jpg"_s << QByteArray("png") << u"vacanta.png"_s;
        QTest::newRow("jpeg") << u"x.png"_s << QByteArray("jpeg") << u"x.jpg"_s;
        QTest::newRow("no extension") << u"poza_mea"_s << QByteArray("gif") << u"poza_mea.gif"_s;
        QTest::newRow("leading dot") << u".hidden.png"_s << QByteArray("png") << u"hidden.png"_s;
        QTest::newRow(".bashrc") << u".bashrc"_s << QByteArray("webp") << u"bashrc.webp"_s;
        QTest::newRow("other spaces are plain ones")
            << u"a\u3000b\u00A0c.png"_s << QByteArray("png") << u"a b c.png"_s;
        QTest::newRow("dots and spaces around") << u" .. a .png"_s << QByteArray("png") << u"a.png"_s;
        QTest::newRow("newlines and tabs") << u"a\nb\r\tc.png"_s << QByteArray("png") << u"abc.png"_s;
        QTest::newRow("bidi override spoof")
            << u"poza\u202Egnp.exe"_s << QByteArray("png") << u"pozagnp.png"_s;
        QTest::newRow("isolates and zero width")
            << u"a\u2066b\u2069\u200Bc.png"_s << QByteArray("png") << u"abc.png"_s;
        QTest::newRow("path separators")
            << u"..\\..\\etc/passwd"_s << QByteArray("png") << u"etcpasswd.png"_s;
        QTest::newRow("leading dashes read as options")
            << u"--checkpoint-action=exec=sh x.png"_s << QByteArray("png")
            << u"checkpoint-action=exec=sh x.png"_s;
        QTest::newRow("dash behind dots and spaces") << u" .-. -r.png"_s << QByteArray("png") << u"r.png"_s;
        QTest::newRow("inner dashes kept") << u"a-b--c-.png"_s << QByteArray("png") << u"a-b--c-.png"_s;
        QTest::newRow("fillers drawn as nothing")
            << u"a\u115Fb\u1160c\u3164d\uFFA0e\u2800f.png"_s << QByteArray("png") << u"abcdef.png"_s;
        QTest::newRow("only fillers") << u"\u3164\u2800"_s << QByteArray("png") << u"poza.png"_s;
        QTest::newRow("diacritics kept")
            << u"Țară și mâine.png"_s << QByteArray("png") << u"Țară și mâine.png"_s;
        QTest::newRow("only junk") << u"\u202E\n..."_s << QByteArray("png") << u"poza.png"_s;
        QTest::newRow("nothing at all") << QString() << QByteArray("jpeg") << u"poza.jpg"_s;
        QTest::newRow("very long") << QString(5000, u'a') + u".png"_s << QByteArray("png")
                                   << QString(PhotoFile::kMaxStemBytes, u'a') + u".png"_s;
        // Cut by bytes, never inside a character.
        QTest::newRow("very long, four bytes a character") << QString(u"😀"_s).repeated(
            100) << QByteArray("png") << QString(u"😀"_s).repeated(PhotoFile::kMaxStemBytes / 4) + u".png"_s;
    }
    void cleanName()
    {
        QFETCH(QString, serviceName);
        QFETCH(QByteArray, format);
        QFETCH(QString, expected);
        QCOMPARE(PhotoFile::cleanName(serviceName, format), expected);
    }

    // Without a portal, the client's own form: it starts in Pictures with the name cleaned from the
    // address and the bytes (a PNG served as .jpg); a file of that name is kept until the user confirms,
    // then replaced whole; a free name is written at once.
    void savingOverAFileAsksFirst()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString target = pictures + u"/poza.png"_s;
        const auto content = [&] { return contentOf(target); };
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();

        QObject *menu = showMenu(u".poza.jpg"_s);
        QObject *form = part(menu, "saveForm");
        QObject *ask = part(menu, "replaceDialog");
        QSignalSpy saved(part(menu, "file"), SIGNAL(saved()));
        // The name as suggested, saved with Enter in its field.
        const auto chooseSuggested = [&] {
            QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
            QTRY_VERIFY2(form->property("opened").toBool(), qPrintable(notices().join(u'|')));
            QCOMPARE(field(u"folderField"_s)->property("text").toString(), pictures);
            QCOMPARE(field(u"nameField"_s)->property("text").toString(), u"poza.png"_s);
            QTest::keyClick(host->window(), Qt::Key_Return);
        };

        chooseSuggested();
        QTRY_VERIFY(ask->property("opened").toBool());
        QCOMPARE(ask->property("title").toString(), u"Fișierul există deja. Îl înlocuiești?"_s);
        QCOMPARE(
            findItem(host->view.contentItem(), u"keepButton"_s)->property("text").toString(), u"Renunță"_s);
        QMetaObject::invokeMethod(ask, "reject");
        QTRY_VERIFY(!ask->property("visible").toBool());
        QCOMPARE(content(), QByteArray("old"));
        QCOMPARE(saved.size(), 0);

        chooseSuggested();
        QTRY_VERIFY(ask->property("opened").toBool());
        QCOMPARE(findItem(host->view.contentItem(), u"replaceButton"_s)->property("text").toString(),
            u"Înlocuiește"_s);
        QMetaObject::invokeMethod(ask, "accept");
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(content(), bytes);

        QVERIFY(QFile::remove(target));
        chooseSuggested();
        QTRY_COMPARE(saved.size(), 2);
        QTRY_VERIFY(!ask->property("visible").toBool());
        QCOMPARE(content(), bytes);
        QVERIFY(notices().isEmpty());
        QVERIFY(QFile::remove(target));
    }

    // The form typed into as a user would: typing replaces the selected stem and keeps the extension, the
    // folder can be another, a name that is a path is not taken, and "Renunță" writes nothing.
    void formTypedInto()
    {
        QTemporaryDir elsewhere;
        QObject *menu = showMenu(u"vacanta.png"_s);
        QObject *form = part(menu, "saveForm");
        QSignalSpy saved(part(menu, "file"), SIGNAL(saved()));
        QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
        QTRY_VERIFY(form->property("opened").toBool());
        QQuickItem *name = field(u"nameField"_s);
        QCOMPARE(name->property("selectedText").toString(), u"vacanta"_s);
        // Laid out across the form, wholly in the window.
        const QRectF placed = name->mapRectToScene(QRectF(0, 0, name->width(), name->height()));
        QVERIFY2(placed.width() > 200 && QRectF(QPointF(), host->window()->size()).contains(placed),
            qPrintable(
                u"%1,%2 %3x%4"_s.arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        QCOMPARE(
            findItem(host->view.contentItem(), u"saveButton"_s)->property("text").toString(), u"Salvează"_s);
        QCOMPARE(
            findItem(host->view.contentItem(), u"cancelButton"_s)->property("text").toString(), u"Renunță"_s);
        typeText(host->window(), u"mare si soare"_s);
        QCOMPARE(name->property("text").toString(), u"mare si soare.png"_s);

        QQuickItem *folder = field(u"folderField"_s);
        folder->forceActiveFocus();
        QTest::keySequence(host->window(), QKeySequence::SelectAll);
        typeText(host->window(), elsewhere.path());
        // A name with a path in it is no file name: Enter does nothing, and the button cannot be pressed.
        name->setProperty("text", u"../mare.png"_s);
        QTest::keyClick(host->window(), Qt::Key_Return);
        QVERIFY(!findItem(host->view.contentItem(), u"saveButton"_s)->isEnabled());
        QTest::qWait(100);
        QVERIFY(form->property("opened").toBool());
        name->setProperty("text", u"mare și soare.png"_s);
        click(findItem(host->view.contentItem(), u"saveButton"_s));
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(contentOf(elsewhere.filePath(u"mare și soare.png"_s)), bytes);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files), QStringList { u"mare și soare.png"_s });

        QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
        QTRY_VERIFY(form->property("opened").toBool());
        click(findItem(host->view.contentItem(), u"cancelButton"_s));
        QTRY_VERIFY(!form->property("visible").toBool());
        QTest::qWait(100);
        QCOMPARE(saved.size(), 1);
    }

    // With a portal on the bus, the desktop's own chooser is asked, in Pictures with the cleaned name; the
    // file it answers with gets the bytes served (its dialog asked about replacing), and a cancel writes
    // nothing and opens no form.
    void portalChoosesThePlace()
    {
        FakePortal portal;
        QVERIFY(portal.registerOnBus());
        QTemporaryDir chosenDir;
        const QString chosen = chosenDir.filePath(u"ales de mine.png"_s);
        QFile old(chosen);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        portal.answer = { 0, QUrl::fromLocalFile(chosen).toString() };

        QObject *menu = showMenu(u"x.jpg"_s);
        QSignalSpy saved(part(menu, "file"), SIGNAL(saved()));
        QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(contentOf(chosen), bytes);
        QCOMPARE(portal.requests.size(), 1);
        const auto request = portal.requests.first();
        QCOMPARE(request.title, u"Salvează imaginea"_s);
        QCOMPARE(request.options.value(u"current_name"_s).toString(), u"x.png"_s);
        QCOMPARE(request.options.value(u"current_folder"_s).toByteArray(),
            QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)) + '\0');
        QCOMPARE(request.options.value(u"modal"_s).toBool(), true);
        // Offscreen there is no X11 window to name.
        QCOMPARE(request.parentWindow, QString());
        QVERIFY(!part(menu, "replaceDialog")->property("visible").toBool());

        portal.answer = { 1, QString() };
        QVERIFY(QFile::remove(chosen));
        QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
        QTRY_COMPARE(portal.requests.size(), 2);
        QTest::qWait(200);
        QCOMPARE(saved.size(), 1);
        QVERIFY(!QFile::exists(chosen));
        QVERIFY(!part(menu, "saveForm")->property("visible").toBool());
        QVERIFY(notices().isEmpty());
    }

    // A file that cannot be written leaves the notice and nothing behind; so does a photo that cannot be
    // fetched.
    void failuresAreNoticed()
    {
        QObject *menu = showMenu(u"a.png"_s);
        QObject *file = part(menu, "file");
        QTemporaryDir dir;
        // A file where a folder should be: no permission bits to rely on, which root would ignore.
        const QString notAFolder = dir.filePath(u"file"_s);
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QMetaObject::invokeMethod(file, "save", Q_ARG(QUrl, QUrl::fromLocalFile(notAFolder + u"/x.png"_s)));
        QTRY_COMPARE(notices(), QStringList { u"Imaginea n-a putut fi salvată."_s });
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"file"_s });

        svc->on("GET", u"/group/photo/gone.png"_s, Reply::json(404, "{}"));
        menu->setProperty("source", Api::photoUrl(u"gone.png"_s));
        QMetaObject::invokeMethod(file, "prepareSave");
        QTRY_COMPARE(notices().size(), 2);
        QCOMPARE(notices().last(), u"Imaginea n-a putut fi salvată."_s);
        QVERIFY(!part(menu, "saveForm")->property("visible").toBool());
    }
};

QTEST_MAIN(PhotoSaveTest)
#include "tst_photo_save.moc"
