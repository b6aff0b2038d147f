#pragma once

#include "api.h"
#include "benchroom.h"
#include "livesocket.h"
#include "records.h"

#include <QAbstractListModel>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <QCoro/QCoroTask>

#include <memory>

// The baseline the room benchmarks measure the room against, one for all of them so that their ratios
// share a floor: a ListView of plain Text rows (Baseline.qml) over the same service, paging back and
// following the live socket as the room does, and doing nothing else.
namespace zav::bench {

// Its rows: one string each, a page put in with one insertion as the room's model does.
class Lines : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole && index.isValid() ? QVariant(m_rows.at(index.row())) : QVariant();
    }
    void prepend(const QStringList &rows)
    {
        if (rows.isEmpty())
            return;
        beginInsertRows({}, 0, int(rows.size()) - 1);
        m_rows = rows + m_rows;
        endInsertRows();
    }
    void append(const QString &row)
    {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
        m_rows.append(row);
        endInsertRows();
    }

private:
    QStringList m_rows;
};

inline QString plain(const QJsonObject &m)
{
    return records::text(m, "author"_L1).value_or(u"?"_s) + u": "_s
        + records::text(m, "content"_L1).value_or(QString());
}

inline QString plain(const Message &m)
{
    return (m.author.isNull() ? u"?"_s : m.author) + u": "_s + m.content;
}

inline QCoro::Task<> fetchOlder(QPointer<Lines> model, QList<qint64> *ids, bool *busy, bool *noMore)
{
    try {
        // Arguments named first: GCC 12 mishandles temporaries inside a co_await expression.
        const QString slug = u"r"_s;
        const std::optional<qint64> before = ids->isEmpty() ? std::nullopt : std::optional(ids->first());
        const HistoryPage page = co_await Api::history(slug, before);
        if (!model)
            co_return;
        QStringList rows;
        QList<qint64> newIds;
        for (const auto &m : page) {
            rows << plain(m);
            newIds << m.id().value_or(0);
        }
        *ids = newIds + *ids;
        model->prepend(rows);
        *noMore = page.size() < kPage;
    } catch (...) {
    }
    *busy = false;
}

// Shown in `view` from its making, with the first page asked for; listen() opens the live socket.
class PlainTimeline
{
public:
    explicit PlainTimeline(QQuickView &view)
    {
        view.setInitialProperties({ { u"model"_s, QVariant::fromValue<QObject *>(&m_model) } });
        view.setSource(QUrl(u"qrc:/bench/Baseline.qml"_s));
        m_list = view.rootObject();
        requestOlder();
    }
    ~PlainTimeline()
    {
        if (m_socket)
            m_socket->close();
    }

    QQuickItem *list() const { return m_list; }
    QAbstractItemModel *model() { return &m_model; }
    void requestOlder()
    {
        if (m_busy || m_noMore)
            return;
        m_busy = true;
        fetchOlder(&m_model, &m_ids, &m_busy, &m_noMore);
    }
    bool done() const { return m_noMore; }
    bool listening() const { return bool(m_socket); }

    QCoro::Task<> listen()
    {
        const QString slug = u"r"_s;
        m_socket = co_await Api::socket(slug);
        QObject::connect(m_socket.get(), &LiveSocket::textFrame, &m_model, [this](const QString &text) {
            m_model.append(plain(QJsonDocument::fromJson(text.toUtf8()).object()));
            QMetaObject::invokeMethod(m_list, "positionViewAtEnd");
        });
        m_socket->attach();
    }

private:
    std::unique_ptr<LiveSocket> m_socket;
    Lines m_model;
    QQuickItem *m_list = nullptr;
    QList<qint64> m_ids;
    bool m_busy = false;
    bool m_noMore = false;
};

} // namespace zav::bench
