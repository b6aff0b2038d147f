#pragma once

#include "messagemodel.h"

#include <QCoreApplication>

// Reads every role of every row, as a delegate would, so that drawing what arrived is fuzzed too.
namespace zav::fuzz {

inline void readEveryRole(MessageModel &model)
{
    // The roles are the model's type's: built once, not by a hash walk per input.
    static const auto roles = model.roleNames().keys();
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto index = model.index(row);
        for (int role : roles)
            model.data(index, role);
    }
}

// Runs what the state posted (jumps to the end) before the next input.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace zav::fuzz
