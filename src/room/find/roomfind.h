#pragma once

#include "roomscreenstate.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zav {

namespace find {

// A text folded for searching: lower case without diacritics ("Sfântă" → "sfanta"), with the offset in the
// original text of each folded character, so that a match can be shown where it stands.
struct Folded
{
    QString text;
    QList<qsizetype> from;
};

Folded fold(QStringView text);
// Where `needle` (folded) occurs in `text`, as [start, end) offsets of the original text.
QList<std::pair<qsizetype, qsizetype>> occurrences(QStringView text, const QString &needle);

} // namespace find

// Find in the open room: the loaded messages whose text or reply preview holds the query, newest first.
// The loaded timeline is searched in slices of a few milliseconds, so that typing in the find field never
// holds up a frame, and the matches follow the timeline as it changes (older pages put in front, live
// messages at the end, a reload). Going past the oldest loaded match asks for older pages through the
// room's own older paging, a bounded number of them for one step.
class RoomFind : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zav::RoomScreenState *room READ room WRITE setRoom NOTIFY roomChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // 1 for the newest match; 0 while there is none.
    Q_PROPERTY(int current READ current NOTIFY resultChanged)
    Q_PROPERTY(int total READ total NOTIFY resultChanged)
    // The timeline's row of the current match (the model's row: the top indicator is row 0); -1 for none.
    Q_PROPERTY(int currentRow READ currentRow NOTIFY resultChanged)
    // What the bar says: "N din M", "Niciun rezultat", "Caută mai departe", or nothing while it looks.
    Q_PROPERTY(QString status READ status NOTIFY resultChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY resultChanged)

public:
    explicit RoomFind(QObject *parent = nullptr);
    ~RoomFind() override;

    RoomScreenState *room() const { return m_room; }
    void setRoom(RoomScreenState *room);
    QString query() const { return m_query; }
    void setQuery(const QString &query);

    int current() const { return m_current + 1; }
    int total() const { return int(m_matches.size()); }
    int currentRow() const;
    QString status() const;
    bool busy() const { return m_scanNext >= 0 || m_fetching; }

    // The next older match; past the oldest loaded one, older pages are fetched.
    Q_INVOKABLE void older();
    // The next newer match.
    Q_INVOKABLE void newer();
    // Where the query stands in the text of the message in `row`: a list of {start, end}.
    Q_INVOKABLE QVariantList rangesIn(int row) const;
    // The text of the message in `row` as rich markup with the query's occurrences on `highlight`: the
    // current match's line is drawn with it. Everything else of the text is escaped.
    Q_INVOKABLE QString markedText(int row, const QColor &highlight, const QColor &text) const;

    // Older pages fetched for one step before the bar offers to go on.
    static constexpr int kPagesPerStep = 20;

signals:
    void roomChanged();
    void queryChanged();
    void resultChanged();
    // The current match is another message: the timeline shows it.
    void moved();

private:
    MessageModel *model() const;
    void restart();
    void scanSlice();
    bool matches(int record) const;
    void foundOlder(int record);
    void passEnded();
    void requestPage();
    void onLoadingMoreChanged();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void endStep(bool offerMore);

    QPointer<RoomScreenState> m_room;
    QList<QMetaObject::Connection> m_connections;
    QString m_query;
    QString m_needle;
    // Record indexes of the matches, newest first.
    QList<int> m_matches;
    int m_current = -1;
    // The next record to look at, going down to 0; -1 when the loaded timeline has been searched.
    int m_scanNext = -1;
    QTimer m_slice;
    // A step to an older match is waiting for one to be found.
    bool m_wantOlder = false;
    bool m_fetching = false;
    bool m_pageArrived = false;
    int m_pagesLeft = 0;
    bool m_offerMore = false;
};

} // namespace zav
