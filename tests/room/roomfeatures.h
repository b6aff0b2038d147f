#pragma once

// What the room's feature suites share: a fresh fixture per case with no drafts or read positions left by
// the one before, a room that serves numbered history pages, links caught before they reach a browser,
// and ways to read the view.

#include "drafts.h"
#include "emojitext.h"
#include "links.h"
#include "readpositions.h"
#include "roomfixture.h"
#include "roomview.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

namespace zav::test {

using namespace Qt::Literals::StringLiterals;

// Catches what Qt.openUrlExternally hands to the system, so a click on a link opens nothing for real.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Text.StyledText, which Qt::TextFormat does not name.
inline constexpr int kStyledText = 4;

inline QJsonObject photo(qint64 id, const QString &path)
{
    QJsonObject m = message(id);
    m.remove(u"content"_s);
    m.insert(u"image_path"_s, path);
    return m;
}

class RoomCase
{
protected:
    std::unique_ptr<RoomFixture> fx;
    UrlCatcher urls;

    // Pages of `count` records; a request for older history gets the 60 before `first`, down to id 1.
    void serve(qint64 first, int count)
    {
        fx->svc->on("GET", u"/group/r/history"_s, [first, count](const Recorded &r) {
            if (r.query.isEmpty())
                return page(records(first, count));
            const qint64 before = r.query.section(u"before="_s, 1).section(u'&', 0, 0).toLongLong();
            const qint64 from = std::max<qint64>(1, before - 60);
            return page(records(from, int(before - from)));
        });
    }

    static QQuickItem *field(RoomView &rv) { return rv.item(u"field"_s); }

    // The view has settled at its end after the first load (the jump is repeated after the first frame).
    static void settled(RoomView &rv)
    {
        QTRY_VERIFY(rv.state->listening());
        QTRY_VERIFY(rv.timeline()->isVisible());
        rv.view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&rv.view));
        QTRY_VERIFY(distanceToEnd(rv) < 2);
        // Through the frames after it, which lay out the rows' real heights, the end is kept.
        rv.frames(2);
        QTRY_VERIFY(distanceToEnd(rv) < 2);
    }

    static double distanceToEnd(RoomView &rv)
    {
        QQuickItem *l = rv.timeline();
        return l->property("originY").toDouble() + l->property("contentHeight").toDouble()
            - l->property("contentY").toDouble() - l->height();
    }

    // Every link under any point of `text` (a Text item).
    static QSet<QString> linksIn(QQuickItem *text)
    {
        QSet<QString> found;
        for (double y = 2; y < text->height(); y += 4) {
            for (double x = 1; x < text->width(); x += 3) {
                QString link;
                QMetaObject::invokeMethod(
                    text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (!link.isEmpty())
                    found.insert(link);
            }
        }
        return found;
    }

    // A point of `text` (a Text item) over a link to `address`, in window coordinates; null when none is.
    static QPoint linkPoint(QQuickItem *text, const QString &address)
    {
        for (double y = 4; y < text->height(); y += 6) {
            for (double x = 1; x < text->width(); x += 3) {
                QString link;
                QMetaObject::invokeMethod(
                    text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (link == address)
                    return text->mapToScene(QPointF(x, y)).toPoint();
            }
        }
        return {};
    }

    static QString fieldText(RoomView &rv) { return field(rv)->property("text").toString(); }

    static QString countText(RoomView &rv)
    {
        QQuickItem *count = rv.item(u"jumpCountText"_s);
        return count ? count->property("text").toString() : QString();
    }

    void push(qint64 first, int n)
    {
        for (int i = 0; i < n; ++i)
            fx->svc->pushText(messageFrame(first + i));
    }

    void typeInto(RoomView &rv, const QString &text)
    {
        QQuickItem *f = field(rv);
        f->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(&rv.view, c.toLatin1());
    }

    void initSuite()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDesktopServices::setUrlHandler(u"http"_s, &urls, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &urls, "open");
    }
    void cleanupSuite()
    {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }
    void initCase()
    {
        fx = std::make_unique<RoomFixture>();
        // Every case opens its rooms as never opened before: a position kept by an earlier case would open
        // them at a "new messages" line and page back to it.
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        urls.opened.clear();
    }
    void cleanupCase()
    {
        Drafts::instance().forgetAll();
        ReadPositions::instance().forgetAll();
        fx.reset();
    }
};

} // namespace zav::test
