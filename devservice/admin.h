#pragma once

#include "service.h"

#include <QJsonObject>
#include <QString>

namespace zav::dev {

enum class CommandResult
{
    Done,
    Refused,
    NotRunning
};

// Hands a moderator command to the service running on dir, over its loopback admin endpoint, authorised
// by the secret that only the owner of the data directory can read. *answer is the service's JSON answer
// (or an error description when NotRunning).
CommandResult sendCommand(
    const DataDir &dir, const QString &command, const QJsonObject &arguments, QJsonObject *answer);

} // namespace zav::dev
