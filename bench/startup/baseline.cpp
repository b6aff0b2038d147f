// The baseline program of the start-up benchmark: what any Qt Quick program with the Material style
// pays before its first frame.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Material"_s);
    QQmlApplicationEngine engine;
    engine.load(QUrl(u"qrc:/Bench/Startup/Baseline.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
