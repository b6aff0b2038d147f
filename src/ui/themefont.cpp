/*
 * Creates a tiny QML object to read the Theme's font family and sets that family as the
 * application font; if the object cannot be created, it logs a warning and leaves the font alone.
 */
#include "themefont.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace zav {

void applyThemeFont(QQmlEngine &engine)
{
    // Read through QML: the family is named once, in Theme.qml.
    QQmlComponent probe(&engine);
    probe.setData(
        "import QtQml\nimport Zav.Ui\nQtObject { readonly property string family: Theme.fontFamily }\n",
        QUrl());
    const std::unique_ptr<QObject> theme(probe.create());
    if (!theme) {
        qWarning("the Theme is missing (%s); the platform font stays", qPrintable(probe.errorString()));
        return;
    }
    QGuiApplication::setFont(QFont(theme->property("family").toString()));
}

} // namespace zav
