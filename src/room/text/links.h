#pragma once

#include <QColor>
#include <QList>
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
// Each address ends at white space, quotes, angle brackets, characters drawn like a slash or as nothing,
// and format controls (bidi ones among them); its target is percent-encoded, so nothing in it reads as
// markup; an address with a user part stays text, so the host shown is the host opened; its host is shown in
// ACE form unless each letter is ASCII or an ASCII letter with marks, so look-alike letters cannot pass for
// another host; and each anchor is isolated left-to-right (U+2066 … U+2069), so no direction control around
// it can reorder what it shows.
QString markup(const QString &text, Format format = Format::Styled, const QColor &colour = {});

// Like markup(), but never empty: a text without addresses comes back escaped. For items that always read
// markup.
QString alwaysMarkup(const QString &text, Format format = Format::Styled, const QColor &colour = {});

// `text` escaped as markup() escapes it, with each of `ranges` ([start, end) offsets, increasing) between
// `open` and `close`; a range that overlaps the one before or leaves the text is not marked.
QString marked(QStringView text, const QList<std::pair<qsizetype, qsizetype>> &ranges, QStringView open,
    QStringView close);

// What of `text` a selection [from, to) of its shown form covers, for the clipboard: `shown` is the plain
// text of a document made from markup(text). The isolates around anchors are not part of the text, a space
// the markup kept or a line break reads as written, and a host shown in ACE form is copied as written.
QString copied(const QString &text, const QString &shown, qsizetype from, qsizetype to);

// Where text cut at `at` keeps every address whole: `at`, or the end of the address that holds it. A scan
// that starts inside an address may take its tail for one of its own, so it starts an address's length back.
qsizetype cutOutside(QStringView text, qsizetype at);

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
    // Puts what a selection [from, to) of `shown` (a text item's plain text of the markup for `text`) covers
    // of `text` on the clipboard: what was sent, not the marks that only shape how it is drawn.
    Q_INVOKABLE static void copySelection(const QString &text, const QString &shown, int from, int to)
    {
        copy(links::copied(text, shown, from, to));
    }
    // Every link a text item activates goes through here: only http and https addresses are opened.
    Q_INVOKABLE static void open(const QString &link) { links::open(QUrl(link)); }
};

} // namespace zav
