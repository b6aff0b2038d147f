#pragma once

#include "store.h"

namespace zav::dev {

// The first start's content: rooms of every kind, members with every tag, and enough history to page.
bool seed(Store &store, QString *error);

} // namespace zav::dev
