#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zav {

// Web addresses in message text made clickable. The text stays the service's plain text: everything in it
// is escaped, and the only markup in the result is the anchors made here, around http:// and https://
// addresses. Nothing else (no image, no style, no other scheme) can come out, so no markup from the service
// is ever honoured and nothing remote is loaded by the text items.
namespace links {

// The two markups text items read. They differ in the anchor's address: Text.StyledText takes an
// attribute's value as written, the HTML of TextEdit.RichText decodes entities in it.
enum class Format
{
    Styled,
    Rich
};

// The markup for `text`, or an empty string when it needs none: the caller then keeps drawing it as plain
// text. A valid `colour` is written into each anchor, for text items that do not colour links themselves
// (TextEdit). The rich markup also puts emoji into the colour emoji font (which StyledText cannot name), so
// it is needed when the text holds an address or an emoji; the styled one only for an address.
QString markup(const QString &text, Format format = Format::Styled, const QColor &colour = {});

} // namespace links

class Links : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // For a Text in StyledText format.
    Q_INVOKABLE static QString markup(const QString &text) { return links::markup(text); }
    // For a Text or TextEdit in RichText format, whose links take `colour`.
    Q_INVOKABLE static QString richMarkup(const QString &text, const QColor &colour)
    {
        return links::markup(text, links::Format::Rich, colour);
    }
    // Whether the text holds emoji, which only the rich markup draws in colour.
    Q_INVOKABLE static bool hasEmoji(const QString &text);
    // Qt Quick has no clipboard of its own: "Copiază adresa" puts the address there through this.
    Q_INVOKABLE static void copy(const QString &text);
};

} // namespace zav
