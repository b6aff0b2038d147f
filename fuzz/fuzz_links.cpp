// The link builder: any text. Every anchor it makes leads where its text says, only to http(s), and nothing
// but its own tags comes out.
#include "fuzzsupport.h"
#include "links.h"

#include <QRegularExpression>
#include <QUrl>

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

void check(const QString &text, links::Format format)
{
    const QString out = links::markup(text, format);
    // Escaping, percent-encoding and the anchors each grow the text by a bounded factor.
    fuzz::require(out.size() <= 24 * text.size() + 64);
    static const QRegularExpression anchor(u"\u2066<a href=\"([^\"]*)\">([^<]*)</a>\u2069"_s);
    // What lies between the anchors, gathered while they are matched.
    QString rest;
    qsizetype restFrom = 0;
    qsizetype anchors = 0;
    for (auto it = anchor.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        rest += QStringView(out).mid(restFrom, m.capturedStart() - restFrom);
        restFrom = m.capturedEnd();
        QString target = m.captured(1);
        if (format == links::Format::Rich)
            target = unescape(target);
        // Nothing in a target reads as markup or ends it.
        for (const QChar c : target)
            fuzz::require(c.unicode() > 0x20 && c.unicode() < 0x7F && !QStringView(u"\"'<>` \\").contains(c));
        const QUrl url(target);
        fuzz::require(url.isValid() && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1));
        fuzz::require(links::open(url));
        fuzz::require(leadsTo(target, unescape(m.captured(2))));
        ++anchors;
    }
    rest += QStringView(out).mid(restFrom);
    // Outside the anchors only line breaks are tags (no emoji font without a GUI application).
    for (qsizetype at = rest.indexOf(u'<'); at >= 0; at = rest.indexOf(u'<', at + 1))
        fuzz::require(QStringView(rest).mid(at).startsWith(u"<br>"));
    fuzz::require(out.isEmpty() == (anchors == 0));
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
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    check(text, links::Format::Styled);
    check(text, links::Format::Rich);
    return 0;
}
