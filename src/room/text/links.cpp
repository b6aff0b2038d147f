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
// it, typographic quotes included; at a character drawn like a slash or drawn as nothing; at a control or
// format character (the bidi ones reorder what is shown); at half a surrogate pair.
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
    // Characters drawn like a slash, which would let the rest of the address pass for its path.
    case 0x2044:
    case 0x2215:
    case 0x29F8:
    case 0xFF0F:
    // Fillers drawn as nothing, which would hide what follows them.
    case 0x115F:
    case 0x1160:
    case 0x2800:
    case 0x3164:
    case 0xFFA0:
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
    for (const QChar c : text.sliced(at + prefix, end - at - prefix)) {
        for (int b = 0; b < 3; ++b) {
            opened[b] += c == kOpen[b];
            closed[b] += c == kClose[b];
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

// A host is shown as written only when each of its letters outside ASCII is an ASCII letter with marks on
// it (ș, ü, â): a reader sees the letter under the marks. Anything else (ı, ȷ, ǀ, ƿ, Cyrillic, Greek,
// full-width forms, other scripts) may pass for another letter and is shown in ACE form.
bool plainLatin(QStringView host)
{
    for (const QChar c : host) {
        if (c.unicode() < 0x80)
            continue;
        if (c.isSurrogate() || c.decompositionTag() != QChar::Canonical)
            return false;
        const QString parts = QString(c).normalized(QString::NormalizationForm_D);
        if (parts.size() < 2 || parts.at(0).unicode() >= 0x80 || !parts.at(0).isLetter())
            return false;
        if (!std::all_of(parts.begin() + 1, parts.end(), [](QChar m) { return m.isMark(); }))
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

// The shown form and the target of an address; nothing when its host cannot be written in ACE, or when it
// has a user part: "https://bank.ro∕login@evil.example" reads as one host and leads to the other, and a
// browser asks nothing before sending a user name.
std::optional<Address> address(QStringView text, qsizetype prefix)
{
    qsizetype authorityEnd = prefix;
    while (authorityEnd < text.size() && !QStringView(u"/?#").contains(text.at(authorityEnd)))
        ++authorityEnd;
    const QStringView authority = text.mid(prefix, authorityEnd - prefix);
    if (authority.isEmpty() || authority.contains(u'@'))
        return std::nullopt;
    const qsizetype hostStart = prefix;
    qsizetype hostEnd = authorityEnd;
    if (text.at(hostStart) != u'[') {
        const qsizetype colon = authority.lastIndexOf(u':');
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
    result.shown.reserve(text.size() + shownHost.size());
    result.shown.append(text.first(hostStart)).append(shownHost).append(text.sliced(hostEnd));
    result.href.reserve(text.size() * 3 + aceHost.size());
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
    QChar before;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.data()[i];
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
        else if (c == u' ' && (lineStart || before == u' '))
            entity = "&nbsp;"_L1;
        lineStart = c == u'\n';
        before = c;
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
            out += parts->href.contains(u'&') ? QString(parts->href).replace(u'&', "&amp;"_L1) : parts->href;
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

QString marked(QStringView text, const QList<std::pair<qsizetype, qsizetype>> &ranges, QStringView open,
    QStringView close)
{
    QString out;
    out.reserve(text.size() + text.size() / 4 + ranges.size() * (open.size() + close.size()));
    bool lineStart = true;
    qsizetype at = 0;
    // Each part escaped as the whole text would be: a space after a space that ended the part before
    // still keeps its width.
    const auto part = [&](qsizetype to) {
        lineStart = lineStart || (at > 0 && text.at(at - 1) == u' ');
        escapeInto(out, text.sliced(at, to - at), lineStart);
        at = to;
    };
    for (const auto &[start, end] : ranges) {
        if (start < at || end <= start || end > text.size())
            continue;
        part(start);
        out += open;
        part(end);
        out += close;
    }
    part(text.size());
    return out;
}

QString copied(const QString &text, const QString &shown, qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, shown.size());
    to = std::clamp<qsizetype>(to, from, shown.size());
    // Where each position of the shown text falls in `text`, as a selection's start and as its end: they
    // differ only inside a host shown in another form, which is copied whole as written.
    QList<qsizetype> starts(shown.size() + 1, text.size());
    QList<qsizetype> ends(shown.size() + 1, text.size());
    qsizetype i = 0;
    qsizetype j = 0;
    // Where the anchor being read starts in `text`; -1 outside anchors.
    qsizetype anchor = -1;
    while (i < shown.size() && j <= text.size()) {
        const QChar s = shown.at(i);
        const QChar t = j < text.size() ? text.at(j) : QChar();
        starts[i] = j;
        ends[i] = j;
        if (j < text.size()
            && (s == t || (s == QChar(0x00A0) && t == u' ') || (s == QChar(0x2028) && t == u'\n')
                || (s == u' ' && t.isSpace()))) {
            ++i;
            ++j;
            continue;
        }
        if (s == kIsolate || s == kPopIsolate) {
            // Not part of the text: around each anchor.
            anchor = s == kIsolate ? j : -1;
            ++i;
            continue;
        }
        if (j < text.size() && t.isSpace()) {
            // White space the markup folded away.
            ++j;
            continue;
        }
        qsizetype shownEnd = i;
        qsizetype textEnd = j;
        if (anchor >= 0) {
            // A host shown in another form than written: up to the host's end in both.
            const qsizetype addressEnd = std::min(text.size(), anchor + addressAt(text, anchor).length);
            while (textEnd < addressEnd && !QStringView(u":/?#").contains(text.at(textEnd)))
                ++textEnd;
            while (shownEnd < shown.size() && !QStringView(u":/?#\u2069").contains(shown.at(shownEnd)))
                ++shownEnd;
        }
        if (shownEnd == i || textEnd == j) {
            // Nothing more that both share: the rest is copied from here.
            for (; i < shown.size(); ++i)
                starts[i] = j;
            break;
        }
        for (qsizetype k = i; k < shownEnd; ++k) {
            starts[k] = j;
            ends[k] = k == i ? j : textEnd;
        }
        i = shownEnd;
        j = textEnd;
    }
    for (; i < shown.size(); ++i)
        starts[i] = ends[i] = std::min(j, text.size());
    starts[shown.size()] = std::min(j, text.size());
    // A selection to the end takes what the markup folded away after the last shown character too.
    ends[shown.size()] = text.size();
    const qsizetype start = starts.at(from);
    const qsizetype end = std::max(start, ends.at(to));
    return text.mid(start, end - start);
}

qsizetype cutOutside(QStringView text, qsizetype at)
{
    at = std::clamp<qsizetype>(at, 0, text.size());
    // An address that holds `at` starts at most an address's length before it; the scan from there jumps
    // past each address as build() does, so it costs that stretch once.
    const qsizetype from = std::max<qsizetype>(0, at - kMaxAddress - 8);
    for (qsizetype i = text.indexOf(u'h', from, Qt::CaseInsensitive); i >= 0 && i < at;
         i = text.indexOf(u'h', i + 1, Qt::CaseInsensitive)) {
        const Found found = addressAt(text, i);
        if (found.length > 0 && i + found.length > at)
            return i + found.length;
        i += std::max<qsizetype>(found.skip - 1, 0);
    }
    return at;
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
