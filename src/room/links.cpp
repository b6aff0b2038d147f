#include "links.h"

#include "emojitext.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zav::links {

using namespace Qt::Literals::StringLiterals;

namespace {

bool schemeChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.';
}

// Where an address ends: at white space, at a character that cannot stand in one unescaped, or at a
// control character.
bool stops(QChar c)
{
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`'
        || c.category() == QChar::Other_Control;
}

// The length of the address starting at `at`, or 0 when none starts there.
qsizetype addressAt(const QString &text, qsizetype at)
{
    qsizetype prefix = 0;
    if (text.mid(at, 7).compare("http://"_L1, Qt::CaseInsensitive) == 0)
        prefix = 7;
    else if (text.mid(at, 8).compare("https://"_L1, Qt::CaseInsensitive) == 0)
        prefix = 8;
    else
        return 0;
    // "xhttp://" or "javascript:http://" is not an http address.
    if (at > 0 && (schemeChar(text.at(at - 1)) || text.at(at - 1) == u':'))
        return 0;
    qsizetype end = at + prefix;
    while (end < text.size() && !stops(text.at(end)))
        ++end;
    // Punctuation that closes the sentence is not part of the address; a closing bracket is, when the
    // address opened it ("…/Foo_(bar)").
    while (end > at + prefix) {
        const QChar last = text.at(end - 1);
        if (QStringView(u".,;:!?'*").contains(last)) {
            --end;
            continue;
        }
        const QChar open = last == u')' ? u'(' : last == u']' ? u'[' : last == u'}' ? u'{' : QChar();
        if (!open.isNull()) {
            const QStringView address = QStringView(text).mid(at, end - at);
            if (address.count(open) < address.count(last)) {
                --end;
                continue;
            }
        }
        break;
    }
    // Nothing but the scheme is no address.
    if (end == at + prefix)
        return 0;
    return end - at;
}

void escapeInto(QString &out, QStringView text, bool &lineStart)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool spaceBefore = i > 0 && text.at(i - 1) == u' ';
        if (c == u'&')
            out += "&amp;"_L1;
        else if (c == u'<')
            out += "&lt;"_L1;
        else if (c == u'>')
            out += "&gt;"_L1;
        else if (c == u'"')
            out += "&quot;"_L1;
        else if (c == u'\n')
            out += "<br>"_L1;
        // Markup folds runs of spaces into one; plain text shows each.
        else if (c == u' ' && (lineStart || spaceBefore))
            out += "&nbsp;"_L1;
        else
            out += c;
        lineStart = c == u'\n';
    }
}

// Escapes text[from, to) like escapeInto, with the parts inside emoji runs put into the colour emoji font.
void escapeWithEmoji(QString &out, const QString &text, qsizetype from, qsizetype to,
    const QList<emoji::Run> &runs, bool &lineStart)
{
    static const QString open = "<span style=\"font-family:'"_L1 + emoji::kFamily + "'\">"_L1;
    for (const emoji::Run &run : runs) {
        const qsizetype start = std::max(run.start, from);
        const qsizetype end = std::min(run.start + run.length, to);
        if (start >= end)
            continue;
        escapeInto(out, QStringView(text).mid(from, start - from), lineStart);
        out += open;
        escapeInto(out, QStringView(text).mid(start, end - start), lineStart);
        out += "</span>"_L1;
        from = end;
    }
    escapeInto(out, QStringView(text).mid(from, to - from), lineStart);
}

} // namespace

QString markup(const QString &text, Format format, const QColor &colour)
{
    const QString style = colour.isValid() ? " style=\"color:"_L1 + colour.name() + "\""_L1 : QString();
    const QList<emoji::Run> runs = format == Format::Rich ? emoji::runs(text) : QList<emoji::Run>();
    QString out;
    qsizetype plainFrom = 0;
    bool lineStart = true;
    bool linked = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'h' && text.at(i) != u'H')
            continue;
        const qsizetype length = addressAt(text, i);
        if (length == 0)
            continue;
        escapeWithEmoji(out, text, plainFrom, i, runs, lineStart);
        linked = true;
        QString address;
        bool inAddress = false;
        escapeInto(address, QStringView(text).mid(i, length), inAddress);
        // An address holds no '"', '<' or '>' (they end it), so as written it cannot leave the attribute.
        const QString href = format == Format::Rich ? address : text.mid(i, length);
        out += "<a href=\""_L1 + href + u'"' + style + u'>' + address + "</a>"_L1;
        lineStart = false;
        i += length - 1;
        plainFrom = i + 1;
    }
    if (!linked && runs.isEmpty())
        return {};
    escapeWithEmoji(out, text, plainFrom, text.size(), runs, lineStart);
    return out;
}

} // namespace zav::links

namespace zav {

bool Links::hasEmoji(const QString &text)
{
    return !emoji::runs(text).isEmpty();
}

void Links::copy(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace zav
