#include "messageline.h"

#include "links.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace zav::line {

using namespace Qt::Literals::StringLiterals;

MentionRule::MentionRule(const std::optional<QString> &username)
    : m_username(username)
{
    if (m_username && !m_username->isEmpty()) {
        // \b must use ASCII word characters only, so no UseUnicodePropertiesOption.
        // escape() writes NUL as \0, which swallows a digit after it; NUL goes in as \x{0} instead.
        QStringList pieces = m_username->split(QChar(u'\0'));
        for (QString &piece : pieces)
            piece = QRegularExpression::escape(piece);
        m_expression = QRegularExpression(
            u"@"_s + pieces.join(u"\\x{0}"_s) + u"\\b"_s, QRegularExpression::CaseInsensitiveOption);
        m_expression.optimize();
    }
}

bool MentionRule::matches(const QString &content) const
{
    if (!m_username || m_username->isEmpty() || content.isNull())
        return false;
    return m_expression.match(content).hasMatch();
}

bool mentionsMe(const QString &content, const std::optional<QString> &username)
{
    return MentionRule(username).matches(content);
}

NameColour nameColour(const Message &message, std::optional<qint64> userId)
{
    if (message.isZav)
        return NameColour::Zav;
    const auto author = message.userId();
    if (userId && author && *author == *userId)
        return NameColour::Own;
    return NameColour::Other;
}

QString authorName(const Message &message)
{
    if (message.isZav)
        return u"Zav"_s;
    return message.author.isNull() ? u"?"_s : message.author;
}

namespace {

Kind bodyKind(const Message &message)
{
    switch (message.body) {
    case Message::Body::Sticker:
        return Kind::Sticker;
    case Message::Body::Photo:
        return Kind::Photo;
    default:
        return Kind::Text;
    }
}

} // namespace

Kind kind(const Message &message)
{
    return message.isSystem ? Kind::System : bodyKind(message);
}

QString placeholder(Kind kind)
{
    switch (kind) {
    case Kind::Sticker:
        return u"[sticker]"_s;
    case Kind::Photo:
        return u"[poză]"_s;
    default:
        return {};
    }
}

QString summary(const Message &message)
{
    if (message.isSystem)
        return message.content;
    const Kind body = bodyKind(message);
    return authorName(message) + u": "_s + (body == Kind::Text ? message.content : placeholder(body));
}

QString replyQuote(const Message &message)
{
    return message.hasReply ? message.replyAuthor + u": "_s + message.replyPreview : QString();
}

QVariantList reactionCounts(const Message &message, const QStringList &palette)
{
    QVariantList counts;
    counts.reserve(palette.size());
    for (const auto &emoji : palette)
        counts.append(std::max<qint64>(0, message.reactionCount(emoji)));
    return counts;
}

bool startsGroup(const Message *previous, const Message &current)
{
    return !previous || previous->userId() != current.userId() || previous->zavValue != current.zavValue;
}

QString oneLineMarkup(const QString &text, const QFont &font, qreal width, const QColor &linkColour)
{
    QString line = text;
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    }
    const QString markup = links::alwaysMarkup(line, links::Format::Rich, linkColour);
    if (width <= 0)
        return markup;
    // Without tags (no link, no emoji run) the markup is the text escaped: plain metrics tell whether it
    // fits, a pixel to spare for rounding, without building a document.
    if (!markup.contains(u'<') && QFontMetricsF(font).horizontalAdvance(line) <= width - 1)
        return markup;
    // Laid out as the text item will lay it out: the same markup in the same font, on one line.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(markup);
    if (doc.idealWidth() <= width)
        return markup;
    const QTextBlock block = doc.firstBlock();
    QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return markup;
    const QTextLine first = layout->lineAt(0);
    const QString ellipsis(QChar(0x2026));
    // A pixel to spare for rounding between this layout and the item's.
    const qreal room = width - QFontMetricsF(font).horizontalAdvance(ellipsis) - 1;
    int cut = first.xToCursor(std::max<qreal>(0, room), QTextLine::CursorBetweenCharacters);
    if (!layout->isValidCursorPosition(cut))
        cut = layout->previousCursorPosition(cut);
    while (cut > 0 && first.cursorToX(cut) > room)
        cut = layout->previousCursorPosition(cut);
    QTextCursor cursor(&doc);
    cursor.setPosition(block.position() + cut);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A plain character: outside any link the cut went through.
    cursor.insertText(ellipsis, QTextCharFormat());
    return doc.toHtml();
}

} // namespace zav::line
