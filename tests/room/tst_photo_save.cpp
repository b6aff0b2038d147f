#include "api.h"
#include "imageloader.h"
#include "memorystores.h"
#include "photofile.h"
#include "qmlhost.h"
#include "testimages.h"
#include "testservice.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace Qt::Literals::StringLiterals;

// Saving a photo: the dialog starts in the Pictures folder with a clean name, an existing file is replaced
// only when the user says so, and every way it can fail says so.
class PhotoSaveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestService> svc;
    std::unique_ptr<QmlHost> host;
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
    QStringList notices() const { return host->view.rootObject()->property("notices").toStringList(); }
    static QObject *part(QObject *menu, const char *name) { return menu->property(name).value<QObject *>(); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Api::trustCertificates(TestService::caCertificates());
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
        host.reset();
        svc.reset();
    }

    // First, before any dialog has loaded the folder model into this process: a system without it cannot
    // show Qt's own file dialog, which then says nothing; the menu does.
    void dialogThatCannotOpenIsNoticed()
    {
        QTemporaryDir imports;
        const QDir system(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
        // The system's QML modules, all but the folder model.
        const auto mirror = [&](const QString &sub, const QString &skip, auto &&self) -> bool {
            QDir().mkpath(imports.filePath(sub));
            for (const QString &entry :
                QDir(system.filePath(sub)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                const QString path = sub.isEmpty() ? entry : sub + u'/' + entry;
                if (path == skip)
                    continue;
                if (skip.startsWith(path + u'/')) {
                    if (!self(path, skip, self))
                        return false;
                } else if (!QFile::link(system.filePath(path), imports.filePath(path))) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(mirror(QString(), u"Qt/labs/folderlistmodel"_s, mirror));
        QStringList paths = host->engine()->importPathList();
        paths.removeAll(system.absolutePath());
        paths.prepend(imports.path());
        host->engine()->setImportPathList(paths);

        QObject *menu = showMenu(u"a.png"_s);
        QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
        QTRY_COMPARE(notices(), QStringList { u"Fereastra de salvare nu a putut fi deschisă."_s });
        QVERIFY(!part(menu, "dialog")->property("visible").toBool());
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

    // The dialog starts in Pictures, named from the address and the bytes (a PNG served as .jpg); a file of
    // that name is kept until the user confirms, then replaced whole; a free name is written at once.
    void savingOverAFileAsksFirst()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString target = pictures + u"/poza.png"_s;
        const auto content = [&] {
            QFile f(target);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();

        QObject *menu = showMenu(u".poza.jpg"_s);
        QObject *dialog = part(menu, "dialog");
        QObject *ask = part(menu, "replaceDialog");
        QSignalSpy saved(part(menu, "file"), SIGNAL(saved()));
        // Qt's own dialog takes the name it shows, as the user's Enter would.
        const auto chooseSuggested = [&] {
            QMetaObject::invokeMethod(part(menu, "file"), "prepareSave");
            QTRY_VERIFY2(dialog->property("visible").toBool(), qPrintable(notices().join(u'|')));
            QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(pictures));
            QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(target));
            QMetaObject::invokeMethod(dialog, "accept");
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
        QVERIFY(!part(menu, "dialog")->property("visible").toBool());
    }
};

QTEST_MAIN(PhotoSaveTest)
#include "tst_photo_save.moc"
