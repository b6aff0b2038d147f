#include "api.h"
#include "drafts.h"
#include "filestore.h"
#include "readpositions.h"
#include "spellcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zav;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kOwnerOnlyFile = 0x6000 | 0x0600;
constexpr int kOwnerOnlyFolder = 0x7000 | 0x0700;

int modeOf(const QString &path)
{
    return int(QFileInfo(path).permissions() & 0x7777);
}

bool putFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class FileStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString at(const QString &relative) const { return m_dir.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        Api::setSession(u"tok"_s, 5, u"ana"_s);
    }

    void cleanup()
    {
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        QFile::remove(SpellService::personalListPath());
    }

    // The content goes in whole, replaces what was there (a shorter text leaves no tail of the longer
    // one), and neither the file nor its folder is readable by anyone but the owner, even when the folder
    // was made more open by someone else before.
    void writeIsWholeAndOwnerOnly()
    {
        const QString path = at(u"a/b/words.txt"_s);
        QVERIFY(filestore::write(path, "a much longer first text"));
        QCOMPARE(filestore::read(path), QByteArray("a much longer first text"));
        QCOMPARE(modeOf(path), kOwnerOnlyFile);
        QCOMPARE(modeOf(at(u"a/b"_s)), kOwnerOnlyFolder);

        QVERIFY(QFile::setPermissions(at(u"a/b"_s),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(filestore::write(path, "short"));
        QCOMPARE(filestore::read(path), QByteArray("short"));
        QCOMPARE(modeOf(at(u"a/b"_s)), kOwnerOnlyFolder);
        QCOMPARE(modeOf(path), kOwnerOnlyFile);
        // No temporary file of the write stays behind.
        QCOMPARE(QDir(at(u"a/b"_s)).entryList(QDir::Files | QDir::Hidden), QStringList { u"words.txt"_s });
    }

    // A write that cannot happen says so and leaves what was there.
    void failedWriteKeepsTheOldContent()
    {
        const QString blocker = at(u"plain-file"_s);
        QVERIFY(putFile(blocker, "in the way"));
        QVERIFY(!filestore::write(blocker + u"/under/it.json"_s, "{}"));
        QCOMPARE(filestore::read(blocker), QByteArray("in the way"));

        const QString folder = at(u"a-folder"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!filestore::write(folder, "{}"));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void readTellsMissingFromEmpty()
    {
        QCOMPARE(filestore::read(at(u"never-written"_s)), std::nullopt);
        QVERIFY(putFile(at(u"empty"_s), {}));
        QCOMPARE(filestore::read(at(u"empty"_s)), QByteArray());
    }

    // Typing starts the wait again at each key; reading through a room does not, or a long scroll would
    // never be saved until it stopped.
    void waitRestartsOnlyForQuiet_data()
    {
        QTest::addColumn<DelayedSave::Wait>("wait");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("for quiet") << DelayedSave::Wait::ForQuiet << true;
        QTest::newRow("from the first change") << DelayedSave::Wait::FromFirstChange << false;
    }
    void waitRestartsOnlyForQuiet()
    {
        QFETCH(DelayedSave::Wait, wait);
        QFETCH(bool, restarts);
        int saves = 0;
        DelayedSave save(1h, wait, [&] { ++saves; });
        auto *timer = save.findChild<QTimer *>();
        QVERIFY(timer);
        // A coarse timer of an hour may round its end by minutes, which would hide a restart.
        timer->setTimerType(Qt::PreciseTimer);

        save.changed();
        QVERIFY(timer->isActive());
        const int first = timer->remainingTime();
        QTRY_VERIFY(timer->remainingTime() < first - 20);
        const int before = timer->remainingTime();
        save.changed();
        QCOMPARE(timer->remainingTime() > before, restarts);
        QCOMPARE(saves, 0);

        save.flush();
        QCOMPARE(saves, 1);
        QVERIFY(!timer->isActive());
    }

    // The wait ends in a save; a cancelled one does not; quitting saves what waits.
    void waitEndsInASave()
    {
        int saves = 0;
        DelayedSave save(10ms, DelayedSave::Wait::ForQuiet, [&] { ++saves; });
        save.changed();
        QTRY_COMPARE(saves, 1);

        // Had the cancelled wait gone on, it would have ended before the later one.
        int cancelledSaves = 0;
        DelayedSave cancelled(10ms, DelayedSave::Wait::ForQuiet, [&] { ++cancelledSaves; });
        DelayedSave later(30ms, DelayedSave::Wait::ForQuiet, [&] { ++saves; });
        cancelled.changed();
        later.changed();
        cancelled.cancel();
        QTRY_COMPARE(saves, 2);
        QCOMPARE(cancelledSaves, 0);

        int quitSaves = 0;
        DelayedSave atQuit(1h, DelayedSave::Wait::FromFirstChange, [&] { ++quitSaves; });
        atQuit.changed();
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(quitSaves, 1);
    }

    // Files an earlier version of the program left are read where and as it wrote them.
    void storedFilesStayReadable_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("drafts") << u"drafts/5.json"_s << QByteArray(R"({"r":"ciorna mea","q":"alta"})");
        QTest::newRow("read positions") << u"read/5.json"_s << QByteArray(R"({"r":42,"q":7})");
        QTest::newRow("word list") << u"spelling/words.txt"_s << QByteArray("Duri\nZAV\n");
    }
    void storedFilesStayReadable()
    {
        QFETCH(QString, relative);
        QFETCH(QByteArray, content);
        const QString path
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + relative;
        QVERIFY(putFile(path, content));
        Drafts::instance().dropHeld();
        ReadPositions::instance().dropHeld();

        if (relative.startsWith("drafts"_L1)) {
            QCOMPARE(Drafts::fileOf(5), path);
            QCOMPARE(Drafts::instance().draft(u"r"_s).text, u"ciorna mea"_s);
            QCOMPARE(Drafts::instance().draft(u"q"_s).text, u"alta"_s);
        } else if (relative.startsWith("read"_L1)) {
            QCOMPARE(ReadPositions::fileOf(5), path);
            QCOMPARE(ReadPositions::instance().position(u"r"_s), 42);
            QCOMPARE(ReadPositions::instance().position(u"q"_s), 7);
        } else {
            QCOMPARE(SpellService::personalListPath(), path);
        }
    }

    // What the stores write is the format they read back after a restart, in the owner's files.
    void storesWriteTheirFormat()
    {
        Drafts::instance().keep(u"r"_s, u"ciorna"_s, std::nullopt);
        ReadPositions::instance().keep(u"r"_s, 42);
        Drafts::instance().flush();
        ReadPositions::instance().flush();
        QCOMPARE(filestore::read(Drafts::fileOf(5)), QByteArray(R"({"r":"ciorna"})"));
        QCOMPARE(filestore::read(ReadPositions::fileOf(5)), QByteArray(R"({"r":42})"));
        QCOMPARE(modeOf(Drafts::fileOf(5)), kOwnerOnlyFile);
        QCOMPARE(modeOf(ReadPositions::fileOf(5)), kOwnerOnlyFile);

        // An emptied draft takes its file with it.
        Drafts::instance().keep(u"r"_s, {}, std::nullopt);
        Drafts::instance().flush();
        QVERIFY(!QFile::exists(Drafts::fileOf(5)));
    }
};

QTEST_GUILESS_MAIN(FileStoreTest)
#include "tst_file_store.moc"
