// Emoji benchmark, on the real RoomScreen of a 300-message room, offscreen (software rendering, the
// rendering done on the UI thread). Each figure is UI-thread CPU time from a key to the frame that shows
// its outcome, against a plain key in the same field as the baseline:
//   open:       Ctrl+. in the composer, the picker's first opening in the program (the table loaded then),
//               to its first frame, and the longest frame until every emoji in view is drawn (the images
//               are drawn off the UI thread and come in over a few frames) (target <= 16 ms)
//   search:     each key of "bucurie" typed into the picker's search (target <= 16 ms)
//   completion: each key of ":bucurie" typed into the composer, the list open from the third
//               (target <= 4 ms over the plain key)
//   plain:      the same keys into the composer without a ":" (the baseline)
//   memory:     resident memory before and after the table is loaded (target <= 2 MiB)
// Each mode runs in its own process, so that every opening is the first; the figures are medians of 5 runs.
//
// Usage (a Release build without sanitizers):
//   cmake --build build-rel --target bench_emoji
//   QT_QPA_PLATFORM=offscreen build-rel/bench/emoji/bench_emoji
#include "api.h"
#include "benchroom.h"
#include "composercompletion.h"
#include "drafts.h"
#include "emojitable.h"
#include "imageloader.h"
#include "qmlhost.h"
#include "recents.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace zav::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRuns = 5;

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

qint64 rssKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Figures
{
    double firstMs = 0; // open: to the first frame; keys: mean per key
    double worstMs = 0; // open: until everything in view is drawn; keys: the slowest key
};

// UI-thread time from `act` to the frame after it.
double toFrame(QQuickWindow &view, const std::function<void()> &act)
{
    QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
    const double t0 = threadCpuMs();
    act();
    view.update();
    frame.wait(2000);
    return threadCpuMs() - t0;
}

void idleFrames(QQuickWindow &view)
{
    for (int i = 0; i < 3; ++i) {
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        frame.wait(200);
    }
}

Figures keys(QQuickWindow &view, const QString &text, bool skipFirst = false)
{
    Figures f;
    double total = 0;
    int counted = 0;
    for (int i = 0; i < text.size(); ++i) {
        idleFrames(view);
        const QChar c = text.at(i);
        const double ms
            = toFrame(view, [&] { QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_A, QString(c), {}); });
        if (qEnvironmentVariableIsSet("ZAV_BENCH_KEYS"))
            fprintf(stderr, "key %d: %.3f ms\n", i, ms);
        if (skipFirst && i == 0)
            continue;
        total += ms;
        ++counted;
        f.worstMs = std::max(f.worstMs, ms);
    }
    f.firstMs = counted ? total / counted : 0;
    return f;
}

Figures run(const QByteArray &mode)
{
    if (mode == "memory") {
        malloc_trim(0);
        const qint64 before = rssKiB();
        const double t0 = threadCpuMs();
        const int size = emoji::Table::instance().size();
        if (qEnvironmentVariableIsSet("ZAV_BENCH_KEYS"))
            fprintf(stderr, "table loaded in %.3f ms\n", threadCpuMs() - t0);
        malloc_trim(0);
        const qint64 after = rssKiB();
        return { double(size), double(after - before) };
    }
    SessionFixture fx;
    fx.startSession({ .signedIn = true });
    serveRoom(*fx.svc, 300);
    // Every run as the first: no draft left in the field and no recent picks from the runs before.
    Drafts::instance().forgetAll();
    emoji::Recents::instance().forgetAll();

    QmlHost host;
    images::installImageLoader(host.engine());
    QQuickItem *root = host.showInline("import Zav.Room\nRoomScreen {}\n",
        { { u"slug"_s, u"r"_s }, { u"roomName"_s, u"Bench"_s },
            { u"emojiPalette"_s, QVariantList { u"🔥"_s, u"💀"_s } } },
        { 520, 700 });
    QQuickWindow &view = host.view;
    auto *state = root->property("roomState").value<RoomScreenState *>();
    if (!waitFor([&] { return !state->loading() && state->listening(); }, 20000))
        qWarning("timed out");
    QQuickItem *field = root->findChild<QQuickItem *>(u"field"_s);
    field->forceActiveFocus();
    idleFrames(view);

    if (mode == "plain")
        return keys(view, u"abucurie"_s);
    if (mode == "completion") {
        const Figures f = keys(view, u":bucurie"_s);
        auto *completion = root->findChild<ComposerCompletion *>();
        if (!completion || !completion->active() || completion->items().value(0) != u"😂"_s) {
            qWarning(
                "the completion list did not open on \"%s\"", qPrintable(field->property("text").toString()));
            return {};
        }
        return f;
    }

    Figures f;
    const auto images = [&] {
        QList<QQuickItem *> out;
        if (QObject *popup = root->findChild<QObject *>(u"emojiPicker"_s)) {
            for (QQuickItem *i : popup->findChildren<QQuickItem *>()) {
                if (qstrcmp(i->metaObject()->className(), "QQuickImage") == 0 && i->isVisible())
                    out << i;
            }
        }
        return out;
    };
    // The UI thread's time for each frame, from the key on.
    double last = threadCpuMs();
    double longest = 0;
    const auto frames = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const double now = threadCpuMs();
        longest = std::max(longest, now - last);
        last = now;
    });
    f.firstMs = toFrame(view, [&] { QTest::keyClick(&view, Qt::Key_Period, Qt::ControlModifier); });
    waitFor(
        [&] {
            const auto all = images();
            return !all.isEmpty() && std::all_of(all.begin(), all.end(), [](QQuickItem *i) {
                return i->property("status").toInt() == 1; // Image.Ready
            });
        },
        10000);
    idleFrames(view);
    QObject::disconnect(frames);
    f.worstMs = longest;
    if (mode == "open")
        return f;
    // Search: each key of a word, with the images of its matches drawn before the next.
    return keys(view, u"bucurie"_s);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        QGuiApplication app(argc, argv);
        const Figures f = run(QByteArray(argv[1]));
        printf("%f %f\n", f.firstMs, f.worstMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const auto measure = [&](const QByteArray &mode) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(mode) });
        p.waitForFinished(-1);
        const auto parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        if (parts.size() == 2)
            return Figures { parts[0].toDouble(), parts[1].toDouble() };
        fprintf(stderr, "%s run gave no figures\n", mode.constData());
        return Figures {};
    };
    QMap<QByteArray, QList<Figures>> runs;
    const QList<QByteArray> modes = { "plain", "open", "search", "completion", "memory" };
    for (int i = 0; i < kRuns; ++i) {
        for (const QByteArray &mode : modes)
            runs[mode] << measure(mode);
        fprintf(stderr, "run %d of %d done\n", i + 1, kRuns);
    }
    const auto median = [&](const QByteArray &mode, double Figures::*field) {
        QList<double> values;
        for (const auto &f : runs[mode])
            values << f.*field;
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    const double plain = median("plain", &Figures::firstMs);
    const double plainWorst = median("plain", &Figures::worstMs);
    printf("median of %d runs; UI-thread CPU time, key to frame, offscreen software rendering\n", kRuns);
    printf("%-44s %10s %10s %8s  %s\n", "", "ms", "plain key", "ratio", "target");
    const auto row = [&](const char *name, double value, double base, const char *target) {
        printf("%-44s %10.3f %10.3f %8.2f  %s\n", name, value, base, base > 0 ? value / base : 0, target);
    };
    row("picker first open, first frame", median("open", &Figures::firstMs), plain, "<= 16 ms");
    row("picker first open, longest frame", median("open", &Figures::worstMs), plainWorst, "<= 16 ms");
    row("picker search key, mean", median("search", &Figures::firstMs), plain, "<= 16 ms");
    row("picker search key, slowest", median("search", &Figures::worstMs), plainWorst, "<= 16 ms");
    row("completion key, mean", median("completion", &Figures::firstMs), plain, "<= plain + 4 ms");
    row("completion key, slowest", median("completion", &Figures::worstMs), plainWorst, "<= plain + 4 ms");
    printf("completion over the plain key: mean %+.3f ms, slowest %+.3f ms\n",
        median("completion", &Figures::firstMs) - plain,
        median("completion", &Figures::worstMs) - plainWorst);
    printf("table: %.0f emoji; resident memory after loading it: %+.0f KiB (target <= 2048)\n",
        median("memory", &Figures::firstMs), median("memory", &Figures::worstMs));
    return 0;
}
