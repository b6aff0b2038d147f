// Run by tst_api_errors: a program that ends while its requests are still open, as the client does when
// its window is closed mid-request. Prints how many network threads outlive the application object; any
// such thread may touch the application after it is gone when its connection closes.
#include "api.h"
#include "sessionfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>

using namespace zav;
using namespace Qt::StringLiterals;
using zav::test::Reply;

namespace {

int networkThreads()
{
    int n = 0;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess"))
            ++n;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    int open = 0;
    {
        QCoreApplication app(argc, argv);
        zav::test::SessionFixture fx;
        fx.startSession({ .signedIn = true });
        Reply never;
        never.never = true;
        fx.svc->on("GET", u"/group/rooms"_s, never);
        fx.svc->on("GET", u"/group/general/history"_s, never);
        auto rooms = Api::rooms();
        auto history = Api::history(u"general"_s);
        if (!fx.svc->waitForRequests(2))
            return 3;
        open = networkThreads();
    }
    // A joined thread leaves the task list a moment after its join returns; one never joined runs on to
    // the end of the process.
    int after = networkThreads();
    for (QDeadlineTimer deadline(5000); after > 0 && !deadline.hasExpired(); after = networkThreads())
        QThread::msleep(10);
    std::printf("open %d after %d\n", open, after);
    return 0;
}
