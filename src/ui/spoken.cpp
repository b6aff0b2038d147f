/*
 * Builds the Romanian phrases that a screen reader speaks, joining the parts with commas.
 * message() and roomEntry() collect their parts in a list and leave out optional ones that are
 * empty; oneLine() flattens the free text they take in, and counted() makes the noun agree with
 * its number.
 */
#include "spoken.h"

#include "emojitable.h"

#include <QStringList>

namespace zav::spoken {

using namespace Qt::StringLiterals;

namespace {

const QString kSeparator = u", "_s;

// Line breaks read as pauses, not as the end of the name.
QString oneLine(QString text)
{
    // The pair is replaced first, so that it becomes one space and not two.
    text.replace(u"\r\n"_s, u" "_s);
    for (const QChar c : { QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029) })
        text.replace(c, u' ');
    // Trimming turns a text of blanks alone into an empty one, which message() then leaves out.
    return text.trimmed();
}

QString reaction(const QString &emoji, qint64 count)
{
    const QString name = emoji::name(emoji);
    return (name.isEmpty() ? emoji : name) + u' ' + QString::number(count);
}

} // namespace

QString message(const MessageParts &parts)
{
    QStringList out;
    out << oneLine(parts.author);
    if (parts.isMod)
        out << u"MOD"_s;
    if (parts.isZavnezeu)
        out << u"ZAVNEZEU"_s;
    if (parts.hasReply)
        out << u"răspuns pentru "_s + oneLine(parts.replyAuthor) + u": "_s + oneLine(parts.replyPreview);
    if (const QString text = oneLine(parts.text); !text.isEmpty())
        out << text;
    if (parts.image == Image::Photo)
        out << u"fotografie"_s;
    else if (parts.image == Image::Sticker)
        out << u"sticker"_s;
    for (const auto &[emoji, count] : parts.reactions) {
        if (count > 0)
            out << reaction(emoji, count);
    }
    return out.join(kSeparator);
}

QString systemNotice(const QString &text)
{
    return u"anunț: "_s + oneLine(text);
}

QString counted(QStringView digits, QStringView one, QStringView many)
{
    if (digits == u"1")
        return u"1 "_s + one.toString();
    // From 20 on, and for whole hundreds, the noun takes "de": "20 de mesaje", "101 mesaje".
    const int lastTwo = digits.right(2).toInt();
    // "120" ends in 20 and "100" in 00, so both take "de"; "101" gives 1 and does not. The size
    // check keeps a single "0" as "0 mesaje". A text such as "99+" does not parse, counts as 0 and
    // takes "de" too.
    const bool de = digits.size() > 1 && (lastTwo == 0 || lastTwo >= 20);
    return digits.toString() + (de ? u" de "_s : u" "_s) + many.toString();
}

QString roomEntry(const QString &name, bool locked, const QString &unread, const QString &online)
{
    QStringList out { oneLine(name) };
    if (locked)
        out << u"blocată"_s;
    if (!unread.isEmpty())
        out << counted(unread, u"mesaj necitit", u"mesaje necitite");
    if (!online.isEmpty())
        out << counted(online, u"persoană online", u"persoane online");
    return out.join(kSeparator);
}

QString Spoken::line(const QString &name, bool isNew)
{
    return isNew ? name + kSeparator + u"mesaj nou"_s : name;
}

} // namespace zav::spoken
