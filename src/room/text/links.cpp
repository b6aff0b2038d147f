#include "links.h"

#include "emojitext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <optional>

namespace zav::links {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QChar kIsolate(0x2066);
constexpr QChar kPopIsolate(0x2069);

bool schemeChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.';
}

// Where an address ends: at white space; at a character that cannot stand in one unescaped or that quotes
// it, typographic quotes included; at a control or format character (the bidi ones reorder what is shown);
// at half a surrogate pair.
bool stops(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isSpace())
        return true;
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'"':
    case u'\'':
    case u'`':
    case u'\\':
    case 0x00AB:
    case 0x00BB:
    case 0x2039:
    case 0x203A:
    case 0xFF02:
    case 0xFF07:
    case 0xFF1C:
    case 0xFF1E:
        return true;
    default:
        break;
    }
    if ((c.unicode() >= 0x2018 && c.unicode() <= 0x201F) || (c.unicode() >= 0x300C && c.unicode() <= 0x300F))
        return true;
    if (c.isHighSurrogate()) {
        if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
            return true;
        return QChar::category(QChar::surrogateToUcs4(c, text.at(i + 1))) == QChar::Other_Format;
    }
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

struct Found
{
    // The address's length; 0 when none starts here.
    qsizetype length = 0;
    // How far the scan may jump on: past an address, or past an overlong one that stays plain.
    qsizetype skip = 0;
};

qsizetype prefixAt(QStringView text, qsizetype at)
{
    const QStringView rest = text.mid(at);
    if (rest.startsWith(u"http://", Qt::CaseInsensitive))
        return 7;
    if (rest.startsWith(u"https://", Qt::CaseInsensitive))
        return 8;
    return 0;
}

Found addressAt(QStringView text, qsizetype at)
{
    const qsizetype prefix = prefixAt(text, at);
    if (prefix == 0)
        return {};
    // "xhttp://" or "javascript:http://" is not an http address.
    if (at > 0 && (schemeChar(text.at(at - 1)) || text.at(at - 1) == u':'))
        return {};
    qsizetype end = at + prefix;
    const qsizetype limit = std::min(text.size(), at + kMaxAddress + 1);
    while (end < limit && !stops(text, end))
        ++end;
    if (end - at > kMaxAddress) {
        // Too long to be shown as one link: the whole word stays text, and the scan goes on after it, so
        // no character is looked at twice.
        while (end < text.size() && !stops(text, end))
            ++end;
        return { 0, end - at };
    }
    // Punctuation that closes the sentence is not part of the address; a closing bracket is, when the
    // address opened it ("…/Foo_(bar)"). The brackets are counted once, and each one cut off is taken off
    // the count, so a long tail of them costs one pass.
    qsizetype opened[3] = {};
    qsizetype closed[3] = {};
    static constexpr char16_t kOpen[3] = { u'(', u'[', u'{' };
    static constexpr char16_t kClose[3] = { u')', u']', u'}' };
    for (qsizetype k = at + prefix; k < end; ++k) {
        for (int b = 0; b < 3; ++b) {
            opened[b] += text.at(k) == kOpen[b];
            closed[b] += text.at(k) == kClose[b];
        }
    }
    while (end > at + prefix) {
        const QChar last = text.at(end - 1);
        if (QStringView(u".,;:!?*").contains(last)) {
            --end;
            continue;
        }
        bool cut = false;
        for (int b = 0; b < 3; ++b) {
            if (last == kClose[b] && opened[b] < closed[b]) {
                --closed[b];
                cut = true;
            } else if (last == kOpen[b]) {
                --opened[b];
            }
        }
        if (!cut)
            break;
        --end;
    }
    // Nothing but the scheme is no address.
    if (end == at + prefix)
        return { 0, prefix };
    return { end - at, end - at };
}

// Only letters a Latin-script reader tells apart are shown as written in a host; anything else (Cyrillic,
// Greek, IPA look-alikes, full-width forms, other scripts) is shown as ACE.
bool plainLatin(QStringView host)
{
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        if (u < 0xC0 || u > 0x24F || u == 0xD7 || u == 0xF7)
            return false;
    }
    return true;
}

void appendEscaped(QString &out, uchar byte)
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const QChar escape[3] = { u'%', kHex[byte >> 4], kHex[byte & 0xF] };
    out.append(escape, 3);
}

void percentEncodeInto(QString &out, QStringView text)
{
    static constexpr QStringView kKept = u"-._~:/?#[]@!$&()*+,;=%";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u < 0x80) {
            // A '%' that starts no escape stands for itself.
            const bool escape = u != u'%'
                || (i + 2 < text.size() && isxdigit(text.at(i + 1).toLatin1())
                    && isxdigit(text.at(i + 2).toLatin1()));
            if ((c.isLetterOrNumber() || kKept.contains(c)) && escape)
                out += c;
            else
                appendEscaped(out, uchar(u));
            continue;
        }
        // UTF-8 written out here for whole characters: the common case costs no allocation per character.
        if (u < 0x800) {
            appendEscaped(out, uchar(0xC0 | (u >> 6)));
            appendEscaped(out, uchar(0x80 | (u & 0x3F)));
            continue;
        }
        if (!c.isSurrogate()) {
            appendEscaped(out, uchar(0xE0 | (u >> 12)));
            appendEscaped(out, uchar(0x80 | ((u >> 6) & 0x3F)));
            appendEscaped(out, uchar(0x80 | (u & 0x3F)));
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, text.at(i + 1));
            appendEscaped(out, uchar(0xF0 | (cp >> 18)));
            appendEscaped(out, uchar(0x80 | ((cp >> 12) & 0x3F)));
            appendEscaped(out, uchar(0x80 | ((cp >> 6) & 0x3F)));
            appendEscaped(out, uchar(0x80 | (cp & 0x3F)));
            ++i;
            continue;
        }
        // Half a pair: as Qt's encoder writes it, with the character after a high half taken along.
        const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        for (const char byte : text.mid(i, n).toUtf8())
            appendEscaped(out, uchar(byte));
        i += n - 1;
    }
}

struct Address
{
    QString shown;
    QString href;
};

// The shown form and the target of an address; nothing when its host cannot be written in ACE.
std::optional<Address> address(QStringView text, qsizetype prefix)
{
    qsizetype authorityEnd = prefix;
    while (authorityEnd < text.size() && !QStringView(u"/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    const QStringView authority = text.mid(prefix, authorityEnd - prefix);
    const qsizetype hostStart = prefix + authority.lastIndexOf(u'@') + 1;
    qsizetype hostEnd = authorityEnd;
    if (text.at(hostStart) != u'[') {
        const qsizetype colon = text.mid(hostStart, authorityEnd - hostStart).lastIndexOf(u':');
        if (colon >= 0)
            hostEnd = hostStart + colon;
    }
    const QStringView host = text.mid(hostStart, hostEnd - hostStart);
    if (host.isEmpty())
        return std::nullopt;
    QString shownHost = host.toString();
    QString aceHost = shownHost;
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
        aceHost = QString::fromLatin1(QUrl::toAce(shownHost));
        if (aceHost.isEmpty())
            return std::nullopt;
        // As written only when its ACE form stands for exactly these letters: composed and in lower case.
        if (!plainLatin(host) || shownHost != shownHost.normalized(QString::NormalizationForm_C).toLower())
            shownHost = aceHost;
    }
    Address result;
    result.shown = text.left(hostStart).toString() + shownHost + text.mid(hostEnd).toString();
    percentEncodeInto(result.href, text.left(hostStart));
    percentEncodeInto(result.href, aceHost);
    percentEncodeInto(result.href, text.mid(hostEnd));
    // A host no browser would take ("x.y)&b") is no address.
    const QUrl url(result.href);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return result;
}

void escapeInto(QString &out, QStringView text, bool &lineStart)
{
    // Characters that need no entity are copied a stretch at a time.
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        QLatin1StringView entity;
        if (c == u'&')
            entity = "&amp;"_L1;
        else if (c == u'<')
            entity = "&lt;"_L1;
        else if (c == u'>')
            entity = "&gt;"_L1;
        else if (c == u'"')
            entity = "&quot;"_L1;
        else if (c == u'\n')
            entity = "<br>"_L1;
        // Markup folds runs of spaces into one; plain text shows each.
        else if (c == u' ' && (lineStart || (i > 0 && text.at(i - 1) == u' ')))
            entity = "&nbsp;"_L1;
        lineStart = c == u'\n';
        if (entity.isEmpty())
            continue;
        out.append(text.mid(copied, i - copied));
        out += entity;
        copied = i + 1;
    }
    out.append(text.mid(copied));
}

// Escapes text[from, to) like escapeInto, with the parts inside emoji runs put into the colour emoji font.
void escapeWithEmoji(QString &out, const QString &text, qsizetype from, qsizetype to,
    const QList<emoji::Run> &runs, qsizetype &nextRun, bool &lineStart)
{
    static const QString open = "<span style=\"font-family:'"_L1 + emoji::kFamily + "'\">"_L1;
    for (; nextRun < runs.size(); ++nextRun) {
        const emoji::Run &run = runs.at(nextRun);
        if (run.start >= to)
            break;
        const qsizetype start = std::max(run.start, from);
        const qsizetype end = std::min(run.start + run.length, to);
        if (start < end) {
            escapeInto(out, QStringView(text).mid(from, start - from), lineStart);
            out += open;
            escapeInto(out, QStringView(text).mid(start, end - start), lineStart);
            out += "</span>"_L1;
            from = end;
        }
        // A run that goes on past `to` (into an address) is looked at again by the next part.
        if (run.start + run.length > to)
            break;
    }
    escapeInto(out, QStringView(text).mid(from, to - from), lineStart);
}

QString build(const QString &text, Format format, const QColor &colour, bool always)
{
    const QString style = colour.isValid() ? " style=\"color:"_L1 + colour.name() + "\""_L1 : QString();
    const QList<emoji::Run> runs = format == Format::Rich ? emoji::runs(text) : QList<emoji::Run>();
    qsizetype nextRun = 0;
    QString out;
    qsizetype plainFrom = 0;
    bool lineStart = true;
    bool linked = false;
    const qsizetype scanned = std::min(text.size(), kMaxScanned);
    // Every address starts with "http": the scan jumps from one h to the next.
    const QStringView scannedText = QStringView(text).first(scanned);
    for (qsizetype i = scannedText.indexOf(u'h', 0, Qt::CaseInsensitive); i >= 0;
         i = scannedText.indexOf(u'h', i + 1, Qt::CaseInsensitive)) {
        const Found found = addressAt(text, i);
        if (found.length == 0) {
            i += std::max<qsizetype>(found.skip - 1, 0);
            continue;
        }
        const QStringView written = QStringView(text).mid(i, found.length);
        const std::optional<Address> parts = address(written, prefixAt(text, i));
        if (!parts) {
            i += found.skip - 1;
            continue;
        }
        if (!linked)
            out.reserve(text.size() + text.size() / 4 + 64);
        escapeWithEmoji(out, text, plainFrom, i, runs, nextRun, lineStart);
        linked = true;
        out += kIsolate;
        out += "<a href=\""_L1;
        // The target holds only ASCII letters, digits and -._~:/?#[]@!$&()*+,;=% (the rest is
        // percent-encoded), so it cannot leave the attribute; RichText reads entities in it, StyledText not.
        if (format == Format::Rich)
            out += QString(parts->href).replace(u'&', "&amp;"_L1);
        else
            out += parts->href;
        out += u'"';
        out += style;
        out += u'>';
        bool inAddress = false;
        escapeInto(out, parts->shown, inAddress);
        out += "</a>"_L1;
        out += kPopIsolate;
        lineStart = false;
        i += found.skip - 1;
        plainFrom = i + 1;
    }
    if (!always && !linked && runs.isEmpty())
        return {};
    if (!linked)
        out.reserve(text.size() + text.size() / 4 + 64);
    escapeWithEmoji(out, text, plainFrom, text.size(), runs, nextRun, lineStart);
    return out;
}

std::function<void(const QUrl &)> &opener()
{
    static std::function<void(const QUrl &)> f;
    return f;
}

} // namespace

QString markup(const QString &text, Format format, const QColor &colour)
{
    return build(text, format, colour, false);
}

QString alwaysMarkup(const QString &text, Format format, const QColor &colour)
{
    return build(text, format, colour, true);
}

bool open(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != "http"_L1 && scheme != "https"_L1) || url.host().isEmpty())
        return false;
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setOpener(std::function<void(const QUrl &)> f)
{
    opener() = std::move(f);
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
