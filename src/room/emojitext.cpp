#include "emojitext.h"

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <QSyntaxHighlighter>
#include <QTextDocument>

#include <optional>

namespace zav {

namespace emoji {

namespace {

constexpr char32_t kVariationText = 0xFE0E;
constexpr char32_t kVariationEmoji = 0xFE0F;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;

// Continues a run without being an emoji of its own: presentation selector, joiner, skin tone, keycap, tag.
bool modifies(char32_t c)
{
    return c == kVariationEmoji || c == kJoiner || c == kKeycap || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0020 && c <= 0xE007F);
}

struct CodePoint
{
    char32_t value;
    qsizetype size;
};

CodePoint at(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return { QChar::surrogateToUcs4(c, text.at(i + 1)), 2 };
    return { c.unicode(), 1 };
}

// Loaded on the first character that needs it, once per text: most texts never need it.
class ColourFont
{
public:
    bool draws(char32_t c)
    {
        if (!m_font && !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            // No font database without a GUI application (the model also runs in tools and checks that
            // draw nothing): there nothing is drawn in colour.
            m_font = QRawFont();
        } else if (!m_font) {
            QRawFont font = QRawFont::fromFont(QFont(QString(kFamily)));
            // Asked by name, fontconfig answers with another font when this one is missing.
            m_font = font.familyName() == kFamily ? font : QRawFont();
        }
        return m_font->isValid() && m_font->supportsCharacter(c);
    }

private:
    std::optional<QRawFont> m_font;
};

} // namespace

QList<Run> runs(QStringView text)
{
    QList<Run> found;
    ColourFont font;
    qsizetype runEnd = -1;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = at(text, i);
        const qsizetype next = i + cp.size;
        const bool inRun = runEnd == i;
        bool emoji = false;
        if (inRun && modifies(cp.value)) {
            emoji = true;
        } else if (cp.value >= 0x2000 || (next < text.size() && text.at(next).unicode() == kVariationEmoji)) {
            // U+FE0E asks for the text face, which the text font gives.
            const bool textFace = next < text.size() && text.at(next).unicode() == kVariationText;
            emoji = !textFace && !modifies(cp.value) && font.draws(cp.value);
        }
        if (emoji) {
            if (inRun)
                found.last().length += cp.size;
            else
                found.append({ i, cp.size });
            runEnd = next;
        }
        i = next;
    }
    return found;
}

} // namespace emoji

namespace {

class EmojiHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        const QList<emoji::Run> found = emoji::runs(text);
        if (found.isEmpty())
            return;
        QTextCharFormat format;
        format.setFontFamilies({ QString(emoji::kFamily) });
        for (const emoji::Run &run : found)
            setFormat(int(run.start), int(run.length), format);
    }
};

} // namespace

EmojiFont::~EmojiFont()
{
    delete m_highlighter;
}

void EmojiFont::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    delete m_highlighter;
    m_document = document;
    if (document && document->textDocument())
        m_highlighter = new EmojiHighlighter(document->textDocument());
    emit documentChanged();
}

} // namespace zav
