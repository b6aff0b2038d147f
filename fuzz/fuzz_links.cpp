// The link builder: any text. Every anchor it makes leads where its text says, only to http(s), and nothing
// but its own tags comes out.
#include "fuzzsupport.h"
#include "links.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <optional>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

QString unescape(QString shown)
{
    if (!shown.contains(u'&'))
        return shown;
    return shown.replace("&lt;"_L1, "<"_L1)
        .replace("&gt;"_L1, ">"_L1)
        .replace("&quot;"_L1, "\""_L1)
        .replace("&nbsp;"_L1, " "_L1)
        .replace("&amp;"_L1, "&"_L1);
}

// Decodes only a '%' with two hex digits after it, as the builder reads them; QUrl's decoder also takes
// broken escapes such as "%a.".
QString strictlyDecoded(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '%' && i + 2 < in.size() && std::isxdigit(uchar(in.at(i + 1)))
            && std::isxdigit(uchar(in.at(i + 2)))) {
            out.append(char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0)));
            i += 2;
        } else {
            out.append(in.at(i));
        }
    }
    return QString::fromUtf8(out);
}

struct Parts
{
    QString before, host, after;
};

// scheme://[user@]host[:port]rest, where only the host may be written differently in the target.
std::optional<Parts> split(const QString &url)
{
    const qsizetype start = url.indexOf("://"_L1);
    if (start < 0)
        return {};
    qsizetype end = start + 3;
    while (end < url.size() && !QStringView(u"/?#").contains(url.at(end)))
        ++end;
    const QString authority = url.left(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype hostStart = at > start ? at + 1 : start + 3;
    qsizetype hostEnd = end;
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= hostStart) {
        bool digits = true;
        for (qsizetype i = colon + 1; i < end; ++i)
            digits = digits && url.at(i).isDigit();
        if (digits)
            hostEnd = colon;
    }
    return Parts { url.left(hostStart), url.mid(hostStart, hostEnd - hostStart), url.mid(hostEnd) };
}

// The same characters once both are decoded (an escape written in the text stays one in the target), except
// a host shown in Latin letters and targeted as ACE.
bool leadsTo(const QString &target, const QString &written)
{
    const QString decoded = strictlyDecoded(target);
    const QString shown = strictlyDecoded(written);
    if (decoded == shown)
        return true;
    const auto shownParts = split(shown);
    const auto targetParts = split(decoded);
    return shownParts && targetParts && shownParts->before == targetParts->before
        && shownParts->after == targetParts->after && !shownParts->host.isEmpty()
        && QUrl::toAce(shownParts->host) == targetParts->host.toLatin1();
}

// Whether a reader of the host sees its letters for what they are: ASCII, or an ASCII letter under marks.
bool readable(const QString &host)
{
    if (std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true;
    const QString parts = host.normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QChar c = parts.at(i);
        if (c.unicode() < 0x80)
            continue;
        if (!c.isMark() || i == 0)
            return false;
        qsizetype base = i - 1;
        while (base > 0 && parts.at(base).isMark())
            --base;
        if (parts.at(base).unicode() >= 0x80 || !parts.at(base).isLetter())
            return false;
    }
    return true;
}

// Whether the shown address names `opened` as its host, read from the text alone: not when a user part
// hides the host behind it, nor when its letters may pass for others.
bool names(const QString &shown, const QString &opened)
{
    const qsizetype start = shown.indexOf("://"_L1);
    if (start < 0)
        return false;
    qsizetype end = start + 3;
    while (end < shown.size() && !QStringView(u"/?#").contains(shown.at(end)))
        ++end;
    QString host = shown.mid(start + 3, end - start - 3);
    if (host.contains(u'@'))
        return false;
    const qsizetype colon = host.lastIndexOf(u':');
    if (!host.startsWith(u'[') && colon >= 0) {
        bool digits = true;
        for (qsizetype i = colon + 1; i < host.size(); ++i)
            digits = digits && host.at(i).unicode() >= u'0' && host.at(i).unicode() <= u'9';
        if (digits)
            host.truncate(colon);
    }
    if (host.isEmpty() || !readable(host))
        return false;
    // As written, or as a browser reads what is written (ACE, IP addresses in their usual form).
    return host.compare(opened, Qt::CaseInsensitive) == 0
        || QUrl(u"http://"_s + host).host(QUrl::EncodeUnicode) == opened;
}

struct Anchor
{
    QString target;
    QString shown;
    bool operator==(const Anchor &) const = default;
};

// One anchor: what it leads to and what it shows, once the markup's entities are read.
void checkAnchor(const Anchor &anchor)
{
    const QUrl url(anchor.target);
    fuzz::require(url.isValid() && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1));
    fuzz::require(links::open(url));
    fuzz::require(leadsTo(anchor.target, anchor.shown));
    // No user part to hide the host behind, and the host opened is the one shown.
    fuzz::require(url.userInfo().isEmpty());
    fuzz::require(names(anchor.shown, url.host(QUrl::EncodeUnicode)));
}

// The anchors of the markup for `text`, each one read and checked in place.
QList<Anchor> anchorsOf(const QString &text, links::Format format)
{
    const QString out = links::markup(text, format);
    // Escaping, percent-encoding and the anchors each grow the text by a bounded factor.
    fuzz::require(out.size() <= 24 * text.size() + 64);
    // Every tag is a line break or one of the builder's anchors, isolated: read in place, tag by tag
    // (no emoji font without a GUI application), rather than matched by an expression and copied.
    static constexpr QStringView open = u"<a href=\"";
    static constexpr QStringView close = u"</a>\u2069";
    const QStringView view(out);
    QList<Anchor> anchors;
    for (qsizetype at = view.indexOf(u'<'); at >= 0; at = view.indexOf(u'<', at + 1)) {
        const QStringView tag = view.sliced(at);
        if (tag.startsWith(u"<br>"))
            continue;
        fuzz::require(tag.startsWith(open) && at > 0 && view.at(at - 1) == QChar(0x2066));
        const qsizetype hrefEnd = tag.indexOf(u'"', open.size());
        fuzz::require(hrefEnd > 0 && tag.sliced(hrefEnd).startsWith(u"\">"));
        const qsizetype textEnd = tag.indexOf(u'<', hrefEnd + 2);
        fuzz::require(textEnd > 0 && tag.sliced(textEnd).startsWith(close));
        const QStringView href = tag.sliced(open.size(), hrefEnd - open.size());
        // Nothing in a target reads as markup or ends it.
        for (const QChar c : href)
            fuzz::require(c.unicode() > 0x20 && c.unicode() < 0x7F && !QStringView(u"\"'<>` \\").contains(c));
        anchors.append({ format == links::Format::Rich ? unescape(href.toString()) : href.toString(),
            unescape(tag.sliced(hrefEnd + 2, textEnd - hrefEnd - 2).toString()) });
        at += textEnd + close.size() - 1;
    }
    fuzz::require(out.isEmpty() == anchors.isEmpty());
    return anchors;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    links::setOpener([](const QUrl &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<Anchor> anchors = anchorsOf(text, links::Format::Styled);
    for (const Anchor &anchor : anchors)
        checkAnchor(anchor);
    // The rich markup writes the same anchors (its entities read): checked once above.
    fuzz::require(anchorsOf(text, links::Format::Rich) == anchors);
    return 0;
}
