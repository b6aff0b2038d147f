#pragma once

// The service client's inner steps, apart from the face in api.h so that tests and fuzzers can reach
// them without widening Api.

#include "api.h"

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <initializer_list>
#include <optional>
#include <utility>

namespace zav::apidetail {

// A request to Api::base + path with the given headers, TLS verified against the trusted CAs.
QNetworkRequest request(const QString &path, const Api::Headers &headers);

// An answer body as JSON (any JSON text, scalars included); nullopt when empty or not UTF-8 JSON.
std::optional<QJsonValue> decode(const QByteArray &bytes);

// The user-facing text for a detail code the service sends; the code itself when it is not a known one.
std::optional<QString> friendly(const std::optional<QString> &code);

// The error a non-2xx answer becomes (401: the session-expired one).
ApiError failure(int status, const std::optional<QJsonValue> &body);

// The part of a history answer the room uses; ShapeError when the answer is not an object or its
// messages are not a list.
HistoryPage page(const std::optional<QJsonValue> &answer);

// "/" + the value percent-encoded; nullopt for an empty, "." or ".." value.
std::optional<QString> segment(const QString &value);
// segment() for each "/"-separated part, joined.
std::optional<QString> segments(const QString &value);

// A compact JSON object with its members in the order given (the service reads "content" before
// "reply_to"; QJsonObject would sort them).
QByteArray jsonBody(std::initializer_list<std::pair<QLatin1StringView, QJsonValue>> members);

// Same scheme, host and port (443 when none is given).
bool sameOrigin(const QUrl &a, const QUrl &b);

// The token as the image loader's thread reads it: a copy kept under a lock by Api::setSession.
std::optional<QString> imageToken();

} // namespace zav::apidetail
