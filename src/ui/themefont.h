#pragma once

class QQmlEngine;

namespace zav {

// Makes the Theme's font family the application font, which every text and control inherits. Called
// before the first item exists: texts take the application font when they are made.
void applyThemeFont(QQmlEngine &engine);

} // namespace zav
