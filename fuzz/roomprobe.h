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

// Whether the model told its views of any change since the last take(): an input that changed nothing
// (most mutations are refused frames) leaves nothing new to draw and nothing to put back.
class ChangeProbe
{
public:
    explicit ChangeProbe(MessageModel &model)
    {
        const auto mark = [this] { m_changed = true; };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, mark);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, mark);
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, mark);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, mark);
        QObject::connect(&model, &QAbstractItemModel::modelReset, mark);
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, mark);
    }

    bool take() { return std::exchange(m_changed, false); }

private:
    bool m_changed = false;
};

// Delivers what the state posted (deferred deletes among them) before the next input. Posted events
// only: nothing here waits on a socket or a timer, so polling the event loop's sources would find nothing.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace zav::fuzz
