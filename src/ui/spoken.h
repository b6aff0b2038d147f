#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <utility>

// What a screen reader says for a timeline line or a room of the list: one name, in Romanian, built from
// the parts in the order a sighted reader takes them in. Every part is another member's text read as
// plain text: nothing here is markup.
namespace zav::spoken {

enum class Image
{
    None,
    Photo,
    Sticker
};

struct MessageParts
{
    QString author;
    bool isMod = false;
    bool isZavnezeu = false;
    bool hasReply = false;
    QString replyAuthor;
    QString replyPreview;
    QString text;
    Image image = Image::None;
    // The counted reactions in the order shown: emoji and count.
    QList<std::pair<QString, qint64>> reactions;
};

// "Dan, MOD, răspuns pentru Ana: la ce oră?, la opt, fotografie, față cu lacrimi de bucurie 2"
QString message(const MessageParts &parts);
// "anunț: …"
QString systemNotice(const QString &text);
// `digits` (a count as the list shows it) with the noun Romanian agreement asks for: "1 mesaj necitit",
// "5 mesaje necitite", "20 de mesaje necitite".
QString counted(QStringView digits, QStringView one, QStringView many);
// "VIP, blocată, 2 mesaje necitite, 1 persoană online"; an empty count is left out.
QString roomEntry(const QString &name, bool locked, const QString &unread, const QString &online);

// The same for QML, as Spoken.roomEntry(…) and Spoken.line(…).
class Spoken : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString roomEntry(
        const QString &name, bool locked, const QString &unread, const QString &online)
    {
        return spoken::roomEntry(name, locked, unread, online);
    }
    // A line's name, marked as new below the "Mesaje noi" line.
    Q_INVOKABLE static QString line(const QString &name, bool isNew);
};

} // namespace zav::spoken
