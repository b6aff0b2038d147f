#include "messageline.h"

#include "links.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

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

bool forMe(const Message &message, const MentionRule &mention,
    const std::function<std::optional<qint64>(qint64 id)> &authorOf, std::optional<qint64> userId)
{
    if (message.isSystem || (userId && message.userId() == userId))
        return false;
    if (mention.matches(message.content))
        return true;
    const auto target = message.replyTo();
    return target && userId && authorOf(*target) == userId;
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

namespace {

// How much of `line` can show at `width` in `font`: a prefix measured a few characters at a time in plain
// metrics, until it is past the width with some to spare (the laid-out line differs from these metrics by
// little: emoji take the same colour font either way), and never longer than a character per pixel, so that
// characters drawn as nothing cannot make it long. It ends between graphemes. Each character laid out
// costs: an emoji's metrics are read from its bitmap.
qsizetype fittingPrefix(const QString &line, const QFont &font, qreal width)
{
    const qsizetype cap = std::min(line.size(), qsizetype(std::ceil(width)) + 64);
    if (cap == line.size() && cap <= 64)
        return cap;
    const qreal enough = width * 1.1 + 24;
    const QFontMetricsF metrics(font);
    // The window goes a little past the cap, so that the cap's own grapheme is seen whole.
    const qsizetype window = std::min(line.size(), cap + 32);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.constData(), window);
    qsizetype at = 0;
    qreal advance = 0;
    QHash<QString, qreal> measured;
    while (at < cap && advance <= enough) {
        graphemes.setPosition(std::min(at + 16, cap));
        qsizetype next = graphemes.isAtBoundary() ? graphemes.position() : graphemes.toPreviousBoundary();
        if (next <= at) {
            graphemes.setPosition(at);
            next = graphemes.toNextBoundary();
            if (next < 0 || next > window)
                next = window;
        }
        // A stretch seen before is not measured again: shaping an emoji reads its bitmap.
        const QString stretch = line.mid(at, next - at);
        auto known = measured.constFind(stretch);
        if (known == measured.constEnd())
            known = measured.insert(stretch, metrics.horizontalAdvance(stretch));
        advance += *known;
        at = next;
    }
    return at;
}

} // namespace

QString oneLineMarkup(const QString &text, const QFont &font, qreal width, const QColor &linkColour)
{
    // Nothing fits: a width not laid out yet would otherwise lay out the whole text.
    if (width <= 0)
        return {};
    // Only what can show is escaped and laid out: a long quote would cost its whole length on every width
    // change. A cut keeps any address it falls in whole, so that its link leads where the full one does.
    QString line = text;
    qsizetype keep = fittingPrefix(line, font, width);
    const bool cutShort = keep < line.size() && (keep = links::cutOutside(line, keep)) < line.size();
    if (cutShort)
        line.truncate(keep);
    for (QChar &c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    }
    const QString markup = links::alwaysMarkup(line, links::Format::Rich, linkColour);
    // Without tags (no link, no emoji run) the markup is the text escaped: plain metrics tell whether it
    // fits, a pixel to spare for rounding, without building a document.
    if (!cutShort && !markup.contains(u'<') && QFontMetricsF(font).horizontalAdvance(line) <= width - 1)
        return markup;
    // Laid out as the text item will lay it out: the same markup in the same font, on one line.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(markup);
    // Asked in any case: it lays the document out.
    const qreal ideal = doc.idealWidth();
    if (!cutShort && ideal <= width)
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
    // Cut in a copy that was never laid out: the laid-out one would be laid out again at each edit.
    const std::unique_ptr<QTextDocument> shown(doc.clone());
    QTextCursor cursor(shown.get());
    cursor.setPosition(block.position() + cut);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A plain character: outside any link the cut went through.
    cursor.insertText(ellipsis, QTextCharFormat());
    return shown->toHtml();
}

} // namespace zav::line
