// Reply preview benchmark: the one-line markup of a quote at 400 px, for quotes of 1,000 and 15,000 emoji
// (and as many letters) against one of 100, which already overflows it. What fits costs the same
// whatever the length, so the ratios stay near 1; the figure for 15,000 emoji is also printed in
// milliseconds (target <= 50 ms). Medians of 15 runs each, interleaved.
//
// Usage (a Release build without sanitizers):
//   cmake --build build-rel --target bench_reply_preview
//   QT_QPA_PLATFORM=offscreen build-rel/bench/room/bench_reply_preview
#include "messageline.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

double median(QList<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(9);
    const qreal width = 400;
    struct Kind
    {
        const char *name;
        QString unit;
    };
    const Kind kinds[] = { { "emoji", u"😀"_s }, { "letters", u"a"_s } };
    for (const Kind &kind : kinds) {
        const int lengths[] = { 100, 1'000, 15'000 };
        QList<double> runs[3];
        // One unmeasured round: fonts and glyphs are loaded by the first quote a room shows.
        for (int round = 0; round < 16; ++round) {
            for (int i = 0; i < 3; ++i) {
                const QString quote = kind.unit.repeated(lengths[i]);
                QElapsedTimer timer;
                timer.start();
                const QString markup = zav::line::oneLineMarkup(quote, font, width, Qt::blue);
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                if (round > 0)
                    runs[i].append(ms);
                if (markup.isEmpty())
                    return 1;
            }
        }
        const double base = median(runs[0]);
        std::printf("%-8s 100: %7.2f ms   1,000: %7.2f ms (%.2fx)   15,000: %7.2f ms (%.2fx)\n", kind.name,
            base, median(runs[1]), median(runs[1]) / base, median(runs[2]), median(runs[2]) / base);
    }
    return 0;
}
