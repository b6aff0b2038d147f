#include "messageline.h"

#include "links.h"
#include "records.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace zav::line {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isAbsent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

} // namespace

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

bool MentionRule::matches(const QJsonValue &content) const
{
    if (!m_username || m_username->isEmpty() || !content.isString())
        return false;
    return m_expression.match(content.toString()).hasMatch();
}

bool mentionsMe(const QJsonValue &content, const std::optional<QString> &username)
{
    return MentionRule(username).matches(content);
}

NameColour nameColour(const QJsonObject &message, std::optional<qint64> userId)
{
    if (records::flag(message, "is_zav"_L1))
        return NameColour::Zav;
    const auto author = records::integer(message, "user_id"_L1);
    if (userId && author && *author == *userId)
        return NameColour::Own;
    return NameColour::Other;
}

QString authorName(const QJsonObject &message)
{
    if (records::flag(message, "is_zav"_L1))
        return u"Zav"_s;
    return records::text(message, "author"_L1).value_or(u"?"_s);
}

namespace {

// What the body is, whether or not the record is a notice.
Kind bodyKind(const QJsonObject &message)
{
    if (!records::text(message, "sticker"_L1).value_or(QString()).isEmpty())
        return Kind::Sticker;
    if (!records::text(message, "image_path"_L1).value_or(QString()).isEmpty())
        return Kind::Photo;
    return Kind::Text;
}

} // namespace

Kind kind(const QJsonObject &message)
{
    return records::flag(message, "is_system"_L1) ? Kind::System : bodyKind(message);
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

QString summary(const QJsonObject &message)
{
    const Kind body = bodyKind(message);
    return authorName(message) + u": "_s
        + (body == Kind::Text ? records::text(message, "content"_L1).value_or(QString()) : placeholder(body));
}

QString ReactionLabel::text() const
{
    return counted() ? emoji + u' ' + QString::number(count) : emoji;
}

QList<ReactionLabel> reactionLabels(const QJsonObject &message, const QStringList &palette)
{
    const auto reactions = message.value("reactions"_L1).toObject();
    QList<ReactionLabel> labels;
    labels.reserve(palette.size());
    for (const auto &emoji : palette)
        labels.append({ emoji, std::max<qint64>(0, records::count(reactions.value(emoji))) });
    return labels;
}

GroupKey groupKey(const QJsonObject &message)
{
    GroupKey key;
    key.userId = records::integer(message, "user_id"_L1);
    const QJsonValue zav = message.value("is_zav"_L1);
    if (isAbsent(zav))
        key.zav = 0;
    else if (zav.isBool())
        key.zav = zav.toBool() ? 2 : 1;
    else
        // Anything else a service may send compares by type and value; the top bit keeps it apart from the
        // three values above.
        key.zav = quint32(qHash(records::textForm(zav), size_t(zav.type()))) | 0x80000000u;
    return key;
}

bool startsGroup(const QJsonObject *previous, const QJsonObject &current)
{
    return !previous || groupKey(*previous) != groupKey(current);
}

bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    if (isAbsent(a) || isAbsent(b))
        return isAbsent(a) && isAbsent(b);
    return a == b;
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
