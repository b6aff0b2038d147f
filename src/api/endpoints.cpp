// The service's endpoints: paths, bodies and the shape of what each answer must be.

#include "api.h"
#include "apidetail.h"
#include "inputlimits.h"
#include "records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zav {

QByteArray apidetail::jsonBody(std::initializer_list<std::pair<QLatin1StringView, QJsonValue>> members)
{
    // Each name and value written by QJsonDocument inside a one-element array, the brackets cut off.
    const auto text = [](const QJsonValue &v) {
        // QJsonDocument takes only an array or an object at its top level, so a scalar has to be
        // wrapped. The string a becomes ["a"], five bytes, and mid(1, 3) leaves "a" with its
        // quotes and escapes intact.
        const QByteArray array = QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray out = "{";
    for (const auto &[name, value] : members) {
        // The size is 1 while only the opening brace has been written, so the first member gets no
        // comma.
        if (out.size() > 1)
            out += ',';
        out += text(QString(name)) + ':' + text(value);
    }
    return out + '}';
}

std::optional<QString> apidetail::segment(const QString &value)
{
    // Percent-encoding leaves dots as they are, so "." and ".." would come through it and act as
    // path steps; they have to be refused here.
    if (value.isEmpty() || value == QLatin1StringView(".") || value == QLatin1StringView(".."))
        return std::nullopt;
    // A slash inside the value is encoded too, which keeps it one segment: "a/b" gives "/a%2Fb".
    return QStringLiteral("/") + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QString> apidetail::segments(const QString &value)
{
    QString out;
    // split keeps empty parts, so a leading, trailing or doubled slash, or an empty value, refuses
    // the whole path. "a/b c" gives "/a/b%20c".
    for (const auto &part : value.split(QLatin1Char('/'))) {
        const auto s = segment(part);
        if (!s)
            return std::nullopt;
        out += *s;
    }
    return out;
}

HistoryPage apidetail::page(const std::optional<QJsonValue> &answer)
{
    if (!answer || !answer->isObject())
        throw ShapeError("history answer is not an object");
    const auto messages = answer->toObject().value(QLatin1StringView("messages"));
    HistoryPage page;
    if (messages.isUndefined() || messages.isNull())
        return page;
    if (!messages.isArray())
        throw ShapeError("history messages is not an array");
    const QJsonArray all = messages.toArray();
    page.served = all.size();
    // Even a record skipped for its shape marks how far the service has paged: with only bad records in
    // a page, paging must still move on past them.
    for (const auto &v : all) {
        if (!v.isObject())
            continue;
        const auto id = records::integer(v.toObject(), QLatin1StringView("id"));
        if (id && (!page.oldestServed || *id < *page.oldestServed))
            page.oldestServed = id;
    }
    // Walked from the newest end so that a page over the cap keeps the records next to what is shown.
    QList<Message> kept;
    for (qsizetype i = all.size() - 1; i >= 0 && kept.size() < limits::historyRecords; --i) {
        const QJsonValue v = all.at(i);
        if (!v.isObject())
            continue;
        if (auto m = records::message(v.toObject()))
            kept.append(std::move(*m));
    }
    page.reserve(kept.size());
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        page.append(std::move(*it));
    return page;
}

namespace {

// GCC 12 destroys a lambda written inside a co_await expression twice: each request is named first.
Api::Request getRequest(const QString &path)
{
    // The headers are read when the request is issued, not when it is built. path is captured by
    // value because the function outlives this call.
    return [path](QNetworkAccessManager &nam) { return nam.get(apidetail::request(path, Api::_headers())); };
}

Api::Request postRequest(const QString &path, const QByteArray &body, const Api::Headers &headers)
{
    // Unlike in getRequest, the headers are settled when the request is built, which lets
    // claimCode pass a set without the token.
    return [path, body, headers](
               QNetworkAccessManager &nam) { return nam.post(apidetail::request(path, headers), body); };
}

} // namespace

QCoro::Task<bool> Api::claimCode(QString code)
{
    // The claim is the one call that goes without the session's headers.
    const Request request = postRequest(QStringLiteral("/auth/device/claim"),
        apidetail::jsonBody({ { QLatin1StringView("code"), code } }),
        { { "Content-Type", "application/json" } });
    const auto answer = co_await _send(request);
    if (!answer || !answer->isObject())
        throw ShapeError("claim answer is not an object");
    const QJsonObject o = answer->toObject();
    const auto t = records::text(o, QLatin1StringView("token"));
    if (!t)
        throw ShapeError("claim answer without a token");
    const auto id = records::integer(o, QLatin1StringView("user_id"));
    if (!id)
        throw ShapeError("claim answer without an integer user_id");
    // A missing username does not stop the sign-in: name stays unset and the session goes without
    // one.
    std::optional<QString> name;
    if (!records::absent(o, QLatin1StringView("username"))) {
        name = records::text(o, QLatin1StringView("username"));
        if (!name)
            throw ShapeError("claim answer with a username that is not a string");
    }
    // All checks come before this first change, so a rejected answer leaves the earlier session as
    // it was. It must also precede _save, which writes what is in memory.
    setSession(t, id, name);
    try {
        co_await _save();
    } catch (const StoreError &) {
        // Signed in for this run only; nothing goes anywhere in the clear instead.
        co_return false;
    }
    co_return true;
}

QCoro::Task<RoomList> Api::rooms()
{
    const Request request = getRequest(QStringLiteral("/group/rooms"));
    co_return records::roomList(co_await _send(request));
}

QCoro::Task<HistoryPage> Api::history(QString slug, std::optional<qint64> before)
{
    const auto segment = apidetail::segment(slug);
    // A slug that cannot form one path segment raises before any request is made.
    if (!segment)
        throw ShapeError("unusable room slug");
    QString path = QStringLiteral("/group") + *segment + QStringLiteral("/history");
    // With before set to 120, the path ends in "/history?before=120"; without it the query is left
    // out altogether.
    if (before)
        path += QStringLiteral("?before=") + QString::number(*before);
    const Request request = getRequest(path);
    co_return apidetail::page(co_await _send(request));
}

QCoro::Task<> Api::post(QString slug, QString text, std::optional<qint64> replyTo)
{
    const auto segment = apidetail::segment(slug);
    if (!segment)
        throw ShapeError("unusable room slug");
    const QLatin1StringView content("content");
    // Without a reply target the reply_to member is omitted, not sent as null. content stays first
    // in both forms.
    const QByteArray body = replyTo
        ? apidetail::jsonBody({ { content, text }, { QLatin1StringView("reply_to"), *replyTo } })
        : apidetail::jsonBody({ { content, text } });
    const Request request
        = postRequest(QStringLiteral("/group") + *segment + QStringLiteral("/post"), body, _headers());
    // The answer is discarded: returning without an exception is the only sign of success, and
    // failures from _send reach the caller.
    co_await _send(request);
}

QCoro::Task<> Api::react(qint64 messageId, QString emoji)
{
    const QByteArray body = apidetail::jsonBody(
        { { QLatin1StringView("message_id"), messageId }, { QLatin1StringView("emoji"), emoji } });
    const Request request = postRequest(QStringLiteral("/group/react"), body, _headers());
    co_await _send(request);
}

QCoro::Task<> Api::markSeen(QString slug)
{
    const auto segment = apidetail::segment(slug);
    // Unlike history and post, an unusable slug ends quietly here, in keeping with a call that
    // reports no failure.
    if (!segment)
        co_return;
    try {
        const Request request = postRequest(
            QStringLiteral("/group") + *segment + QStringLiteral("/pings/seen"), QByteArray(), _headers());
        // The co_await has to stay inside the try, since a failure of _send is rethrown at this
        // point.
        co_await _send(request);
    } catch (...) {
        // Never fails; an expired session was already signed out by _send.
    }
}

QUrl Api::photoUrl(const QString &imagePath)
{
    const auto path = apidetail::segments(imagePath);
    if (!path)
        return {};
    // segments already begins with a slash, so "a/b.jpg" ends in "/group/photo/a/b.jpg".
    // StrictMode makes QUrl reject a malformed address instead of repairing it.
    return QUrl(base + QStringLiteral("/group/photo") + *path, QUrl::StrictMode);
}

QUrl Api::stickerUrl(const QString &sticker)
{
    const auto path = apidetail::segments(sticker);
    // One bad segment gives an empty url, so callers should test for that before requesting the
    // image.
    if (!path)
        return {};
    return QUrl(base + QStringLiteral("/stickers/img") + *path, QUrl::StrictMode);
}

} // namespace zav
