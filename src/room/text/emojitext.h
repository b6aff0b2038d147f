#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

class QSyntaxHighlighter;

namespace zav {

// Emoji in text drawn with the colour emoji font. The text font's stand-in (DejaVu Sans for "Segoe UI")
// carries black-and-white faces of some emoji (❤, ☺, ☀, ✔ …), and Qt 6.4 falls back to another font only
// for characters the first one lacks, so those runs have to name the colour font themselves.
namespace emoji {

inline constexpr QLatin1StringView kFamily("Noto Color Emoji");

// A run of emoji, in UTF-16 offsets: one or more emoji with their modifiers and joiners.
struct Run
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Run &) const = default;
};

// The emoji runs of `text`: characters that are emoji by default (Unicode's Emoji_Presentation) and any
// followed by U+FE0F, when the colour font draws them, with what joins or modifies them. Symbols that are
// text by default (™, ↔, ▶, ♠ …) stay in the text font. Empty when the colour font is not installed: there
// is nothing better to draw them with.
QList<Run> runs(QStringView text);

// Whether `c` is drawn as an emoji when nothing asks otherwise (Emoji_Presentation=Yes).
bool presentsAsEmoji(char32_t c);

} // namespace emoji

// Puts the emoji of a text item's document into the colour emoji font, as formats over the text that
// leave the text itself (plain, as typed) untouched: for the composer's field.
class EmojiFont : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)

public:
    using QObject::QObject;
    ~EmojiFont() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);

signals:
    void documentChanged();

private:
    QPointer<QQuickTextDocument> m_document;
    QPointer<QSyntaxHighlighter> m_highlighter;
};

} // namespace zav
