// The link builder: any text. Every anchor it makes leads where its text says, only to http(s), and nothing
// but its own tags comes out.
#include "fuzzsupport.h"
#include "links.h"

#include <QRegularExpression>
#include <QUrl>

using namespace zav;
using namespace Qt::Literals::StringLiterals;

namespace {

QString unescape(QString shown)
{
    return shown.replace("&lt;"_L1, "<"_L1)
        .replace("&gt;"_L1, ">"_L1)
        .replace("&quot;"_L1, "\""_L1)
        .replace("&nbsp;"_L1, " "_L1)
        .replace("&amp;"_L1, "&"_L1);
}

// The same characters once percent-decoded, except a host shown in Latin letters and targeted as ACE.
bool leadsTo(const QString &target, const QString &shown)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    if (decoded == shown)
        return true;
    qsizetype head = 0;
    while (head < decoded.size() && head < shown.size() && decoded.at(head) == shown.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < decoded.size() - head && tail < shown.size() - head
        && decoded.at(decoded.size() - 1 - tail) == shown.at(shown.size() - 1 - tail))
        ++tail;
    while (head > 0 && decoded.at(head - 1) != u'/' && decoded.at(head - 1) != u'@')
        --head;
    const QString shownHost = shown.mid(head, shown.size() - tail - head).section(u'/', 0, 0);
    const QString targetHost = decoded.mid(head, decoded.size() - tail - head).section(u'/', 0, 0);
    return !shownHost.isEmpty() && QUrl::toAce(shownHost) == targetHost.toLatin1();
}

void check(const QString &text, links::Format format)
{
    const QString out = links::markup(text, format);
    // Escaping, percent-encoding and the anchors each grow the text by a bounded factor.
    fuzz::require(out.size() <= 24 * text.size() + 64);
    static const QRegularExpression anchor(u"\u2066<a href=\"([^\"]*)\">([^<]*)</a>\u2069"_s);
    static const QRegularExpression tag(u"<(?!br>)"_s);
    QString rest = out;
    qsizetype anchors = 0;
    for (auto it = anchor.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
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
    rest.remove(anchor);
    // Outside the anchors only line breaks are tags (no emoji font without a GUI application).
    fuzz::require(!rest.contains(tag));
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
