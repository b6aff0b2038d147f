// Find and spelling benchmark, on the real RoomScreen holding the 10,000-message room of bench_room:
//   search: each keystroke of a query typed into the find field searches the whole loaded timeline; the
//           figure is the longest frame the search holds up (target <= 16 ms), against the same keystrokes
//           with nothing searched.
//   typing: a 2,000-character message typed into the composer, one key per frame; the figure is the time
//           from a key to the frame that shows it, with spelling off (as before) and on.
// Each mode runs in its own process; the figures are medians of 3 runs.
//
// Usage (a Release build without sanitizers):
//   cmake --build build-rel --target bench_room_typing
//   QT_QPA_PLATFORM=offscreen build-rel/bench/room/bench_room_typing
#include "api.h"
#include "benchroom.h"
#include "composerspelling.h"
#include "imageloader.h"
#include "qmlhost.h"
#include "roomfind.h"
#include "roomscreenstate.h"
#include "sessionfixture.h"
#include "spellcheck.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Zav_RoomPlugin)
Q_IMPORT_QML_PLUGIN(Zav_UiPlugin)

using namespace zav;
using namespace zav::test;
using namespace zav::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kTotal = 10000;
constexpr int kMessageLength = 2000;

// A text of ordinary Romanian with a misspelt word now and then, as people type.
QString message()
{
    const QStringList words = { u"bună"_s, u"ziua"_s, u"tuturor"_s, u"astăzi"_s, u"mergem"_s, u"la"_s,
        u"munte"_s, u"cu"_s, u"prietenii"_s, u"noștri"_s, u"și"_s, u"vremea"_s, u"este"_s, u"frumoasă"_s,
        u"dar"_s, u"cafeaua"_s, u"sfanta"_s, u"dimineață"_s, u"mesajjj"_s, u"într-o"_s };
    QString text;
    for (int i = 0; text.size() < kMessageLength; ++i)
        text += words.at((i * 7) % words.size()) + (i % 11 == 10 ? u". "_s : u" "_s);
    return text.left(kMessageLength);
}

struct Figures
{
    double stallMs = 0; // search: longest frame gap over all keystrokes
    double keyMs = 0; // typing: mean key to frame
    double keyWorstMs = 0; // typing: slowest key to frame
};

Figures run(const QByteArray &mode)
{
    SessionFixture fx;
    fx.startSession({ .signedIn = true });
    Api::setSession(u"tok"_s, 5, u"membru1"_s); // one of the room's authors
    serveRoom(*fx.svc, kTotal);

    QmlHost host;
    images::installImageLoader(host.engine());
    QQuickItem *root = host.showInline("import Zav.Room\nRoomScreen {}\n",
        { { u"slug"_s, u"r"_s }, { u"roomName"_s, u"Bench"_s },
            { u"emojiPalette"_s, QVariantList { u"🔥"_s, u"💀"_s } } },
        { 420, 700 });
    QQuickWindow &view = host.view;
    auto *state = root->property("roomState").value<RoomScreenState *>();
    if (!waitFor([&] { return !state->loading() && state->listening(); }, 20000))
        qWarning("timed out");

    QElapsedTimer clock;
    clock.start();
    Figures f;
    const auto nextFrame = [&] {
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        frame.wait(1000);
    };

    if (mode.startsWith("search")) {
        // The whole history loaded, as a long read back would leave it.
        while (!state->noMore()) {
            const int before = state->model()->count();
            state->loadMore();
            if (!waitFor([&] { return state->model()->count() > before || state->noMore(); }, 20000))
                break;
        }
        RoomFind finder;
        finder.setRoom(state);
        const bool search = mode == "search";
        double longest = 0;
        qint64 lastFrame = -1;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (lastFrame >= 0)
                longest = std::max(longest, (now - lastFrame) / 1e6);
            lastFrame = now;
        });
        // Every frame asked for, so that any gap between two is work that held the frame up.
        QObject::connect(&view, &QQuickWindow::afterAnimating, &view, [&] { view.update(); });
        const QString query = u"răspuns mai vechi 9"_s;
        for (int i = 1; i <= query.size(); ++i) {
            nextFrame();
            nextFrame();
            lastFrame = -1;
            if (search)
                finder.setQuery(query.left(i));
            waitFor([&] { return !finder.busy(); }, 20000);
            nextFrame();
        }
        f.stallMs = longest;
        return f;
    }

    // Typing.
    QQuickItem *field = root->findChild<QQuickItem *>(u"field"_s);
    auto *spelling = root->findChild<ComposerSpelling *>(u"spelling"_s);
    spelling->setEnabled(mode == "spelling");
    if (mode == "spelling") {
        // The dictionary loads once per run, on its own thread; typing is measured with it loaded.
        field->setProperty("text", u"bună ziua"_s);
        waitFor(
            [&] { return SpellService::instance().available() && SpellService::instance().idle(); }, 60000);
        field->setProperty("text", QString());
    }
    field->forceActiveFocus();
    const QString text = message();
    double total = 0, worst = 0;
    for (const QChar c : text) {
        nextFrame();
        const qint64 t0 = clock.nsecsElapsed();
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_A, QString(c), Qt::NoModifier);
        QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
        view.update();
        frame.wait(1000);
        const double ms = (clock.nsecsElapsed() - t0) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    f.keyMs = total / text.size();
    f.keyWorstMs = worst;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        QGuiApplication app(argc, argv);
        const Figures f = run(QByteArray(argv[1]));
        printf("%f %f %f\n", f.stallMs, f.keyMs, f.keyWorstMs);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const auto measure = [&](const char *mode) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(mode) });
        p.waitForFinished(-1);
        const auto parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
        Figures f;
        if (parts.size() == 3)
            f = { parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble() };
        else
            fprintf(stderr, "%s run gave no figures\n", mode);
        return f;
    };
    constexpr int kRuns = 3;
    QMap<QByteArray, QList<Figures>> runs;
    const QList<QByteArray> modes = { "search-off", "search", "plain", "spelling" };
    for (int i = 0; i < kRuns; ++i) {
        for (const QByteArray &mode : modes)
            runs[mode] << measure(mode.constData());
        fprintf(stderr, "run %d of %d done\n", i + 1, kRuns);
    }
    const auto median = [&](const QByteArray &mode, double Figures::*field) {
        QList<double> values;
        for (const auto &f : runs[mode])
            values << f.*field;
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    printf("median of %d runs each, the room holding %d messages\n", kRuns, kTotal);
    printf("%-36s %12s %12s %8s  %s\n", "", "before", "with", "ratio", "target");
    const auto row = [&](const char *name, const QByteArray &before, const QByteArray &with,
                         double Figures::*field, const char *target) {
        const double b = median(before, field), w = median(with, field);
        printf("%-36s %12.3f %12.3f %8.2f  %s\n", name, b, w, b > 0 ? w / b : 0, target);
    };
    row("search keystroke, longest frame (ms)", "search-off", "search", &Figures::stallMs, "with <= 16 ms");
    row("key to frame, mean (ms)", "plain", "spelling", &Figures::keyMs, "<= 1.10");
    row("key to frame, slowest (ms)", "plain", "spelling", &Figures::keyWorstMs, "");
    return 0;
}
