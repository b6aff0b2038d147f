#pragma once

#include "api.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What every target shares: one application object, a signed-in session, and silence from Qt's
// warnings (a fuzzer's inputs make them by the million).
namespace zav::fuzz {

inline void setUp()
{
    static int argc = 1;
    static char name[] = "zav-fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Api::setSession(QStringLiteral("tok"), 5, QStringLiteral("ana"));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken invariant is a finding: stop the way a sanitizer would, so libFuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace zav::fuzz
