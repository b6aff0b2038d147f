#include "emojitext.h"

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <QSyntaxHighlighter>
#include <QTextDocument>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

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

// Emoji_Presentation=Yes of Unicode 15.1's emoji data: the characters drawn as emoji when nothing asks
// otherwise. Every other emoji character (™, ↔, ▶, ♠ …) is text unless U+FE0F follows it.
constexpr std::pair<char32_t, char32_t> kPresentation[]
    = { { 0x231A, 0x231B }, { 0x23E9, 0x23EC }, { 0x23F0, 0x23F0 }, { 0x23F3, 0x23F3 }, { 0x25FD, 0x25FE },
          { 0x2614, 0x2615 }, { 0x2648, 0x2653 }, { 0x267F, 0x267F }, { 0x2693, 0x2693 }, { 0x26A1, 0x26A1 },
          { 0x26AA, 0x26AB }, { 0x26BD, 0x26BE }, { 0x26C4, 0x26C5 }, { 0x26CE, 0x26CE }, { 0x26D4, 0x26D4 },
          { 0x26EA, 0x26EA }, { 0x26F2, 0x26F3 }, { 0x26F5, 0x26F5 }, { 0x26FA, 0x26FA }, { 0x26FD, 0x26FD },
          { 0x2705, 0x2705 }, { 0x270A, 0x270B }, { 0x2728, 0x2728 }, { 0x274C, 0x274C }, { 0x274E, 0x274E },
          { 0x2753, 0x2755 }, { 0x2757, 0x2757 }, { 0x2795, 0x2797 }, { 0x27B0, 0x27B0 }, { 0x27BF, 0x27BF },
          { 0x2B1B, 0x2B1C }, { 0x2B50, 0x2B50 }, { 0x2B55, 0x2B55 }, { 0x1F004, 0x1F004 },
          { 0x1F0CF, 0x1F0CF }, { 0x1F18E, 0x1F18E }, { 0x1F191, 0x1F19A }, { 0x1F1E6, 0x1F1FF },
          { 0x1F201, 0x1F201 }, { 0x1F21A, 0x1F21A }, { 0x1F22F, 0x1F22F }, { 0x1F232, 0x1F236 },
          { 0x1F238, 0x1F23A }, { 0x1F250, 0x1F251 }, { 0x1F300, 0x1F320 }, { 0x1F32D, 0x1F335 },
          { 0x1F337, 0x1F37C }, { 0x1F37E, 0x1F393 }, { 0x1F3A0, 0x1F3CA }, { 0x1F3CF, 0x1F3D3 },
          { 0x1F3E0, 0x1F3F0 }, { 0x1F3F4, 0x1F3F4 }, { 0x1F3F8, 0x1F43E }, { 0x1F440, 0x1F440 },
          { 0x1F442, 0x1F4FC }, { 0x1F4FF, 0x1F53D }, { 0x1F54B, 0x1F54E }, { 0x1F550, 0x1F567 },
          { 0x1F57A, 0x1F57A }, { 0x1F595, 0x1F596 }, { 0x1F5A4, 0x1F5A4 }, { 0x1F5FB, 0x1F64F },
          { 0x1F680, 0x1F6C5 }, { 0x1F6CC, 0x1F6CC }, { 0x1F6D0, 0x1F6D2 }, { 0x1F6D5, 0x1F6D7 },
          { 0x1F6DC, 0x1F6DF }, { 0x1F6EB, 0x1F6EC }, { 0x1F6F4, 0x1F6FC }, { 0x1F7E0, 0x1F7EB },
          { 0x1F7F0, 0x1F7F0 }, { 0x1F90C, 0x1F93A }, { 0x1F93C, 0x1F945 }, { 0x1F947, 0x1F9FF },
          { 0x1FA70, 0x1FA7C }, { 0x1FA80, 0x1FA88 }, { 0x1FA90, 0x1FABD }, { 0x1FABF, 0x1FAC5 },
          { 0x1FACE, 0x1FADB }, { 0x1FAE0, 0x1FAE8 }, { 0x1FAF0, 0x1FAF8 } };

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

bool presentsAsEmoji(char32_t c)
{
    if (c < kPresentation[0].first)
        return false;
    const auto *it = std::upper_bound(std::begin(kPresentation), std::end(kPresentation), c,
        [](char32_t value, const std::pair<char32_t, char32_t> &range) { return value < range.first; });
    return it != std::begin(kPresentation) && c <= std::prev(it)->second;
}

QList<Run> runs(QStringView text)
{
    QList<Run> found;
    ColourFont font;
    qsizetype runEnd = -1;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = at(text, i);
        const qsizetype next = i + cp.size;
        const bool inRun = runEnd == i;
        const bool afterJoiner = inRun && i > 0 && text.at(i - 1).unicode() == kJoiner;
        const char16_t following = next < text.size() ? text.at(next).unicode() : 0;
        // Below the joiner nothing is an emoji of its own, nor continues a run (most text ends here).
        if (cp.value < kJoiner && following != kVariationEmoji && !afterJoiner) {
            i = next;
            continue;
        }
        bool emoji = false;
        if (inRun && modifies(cp.value)) {
            emoji = true;
        } else if (following == kVariationEmoji || (following != kVariationText && presentsAsEmoji(cp.value))
            || afterJoiner) {
            // U+FE0E asks for the text face, which the text font gives. What a joiner joins to an emoji is
            // part of that emoji, whether or not it asks for the emoji face itself.
            emoji = !modifies(cp.value) && font.draws(cp.value);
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
