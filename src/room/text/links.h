#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace zav {

// Web addresses in message text made clickable. The text stays the service's plain text: everything in it
// is escaped, and the only markup in the result is the anchors made here, around http:// and https://
// addresses. Nothing else (no image, no style, no other scheme) can come out, so no markup from the service
// is ever honoured and nothing remote is loaded by the text items.
namespace links {

// The two markups text items read. They differ in how they read an anchor's address: Text.StyledText takes
// an attribute's value as written, the HTML of RichText decodes entities in it.
enum class Format
{
    Styled,
    Rich
};

// Bounds that keep the work linear and small on a 1 MiB message: a longer address stays plain text, and
// text past the scanned length is escaped but gets no links.
inline constexpr qsizetype kMaxAddress = 2048;
inline constexpr qsizetype kMaxScanned = 64 * 1024;

// The markup for `text`, or an empty string when it needs none: the caller then keeps drawing it as plain
// text. A valid `colour` is written into each anchor, for text items that do not colour links themselves
// (RichText). The rich markup also puts emoji into the colour emoji font (which StyledText cannot name), so
// it is needed when the text holds an address or an emoji; the styled one only for an address.
//
// Each address ends at white space, quotes, angle brackets and format controls (bidi ones among them); its
// target is percent-encoded, so nothing in it reads as markup; its host is shown in ACE form when written
// in anything but Latin letters, so look-alike letters cannot pass for another host; and each anchor is
// isolated left-to-right (U+2066 … U+2069), so no direction control around it can reorder what it shows.
QString markup(const QString &text, Format format = Format::Styled, const QColor &colour = {});

// Like markup(), but never empty: a text without addresses comes back escaped. For items that always read
// markup.
QString alwaysMarkup(const QString &text, Format format = Format::Styled, const QColor &colour = {});

// Opens `url` in the user's browser when it is an http or https address with a host; anything else is
// ignored. Returns whether it was handed on.
bool open(const QUrl &url);

// Where open() hands its addresses (the desktop's URL handler by default); tests put a recorder here. An
// empty function restores the default.
void setOpener(std::function<void(const QUrl &)> opener);

} // namespace links

class Links : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // For a Text in StyledText format; "" when the text has no address.
    Q_INVOKABLE static QString markup(const QString &text) { return links::markup(text); }
    // For a Text in StyledText format, escaped even without an address.
    Q_INVOKABLE static QString styledText(const QString &text) { return links::alwaysMarkup(text); }
    // For a Text or TextEdit in RichText format, whose links take `colour`; "" when the text needs no markup.
    Q_INVOKABLE static QString richMarkup(const QString &text, const QColor &colour)
    {
        return links::markup(text, links::Format::Rich, colour);
    }
    // For a Text or TextEdit in RichText format, escaped even without an address or emoji.
    Q_INVOKABLE static QString richText(const QString &text, const QColor &colour)
    {
        return links::alwaysMarkup(text, links::Format::Rich, colour);
    }
    // Whether the text holds emoji, which only the rich markup draws in colour.
    Q_INVOKABLE static bool hasEmoji(const QString &text);
    // Qt Quick has no clipboard of its own: "Copiază adresa" puts the address there through this.
    Q_INVOKABLE static void copy(const QString &text);
    // Every link a text item activates goes through here: only http and https addresses are opened.
    Q_INVOKABLE static void open(const QString &link) { links::open(QUrl(link)); }
};

} // namespace zav
