/*
 * Parses the embedded tab-separated resource into two long strings, one with the text as written
 * and one folded for matching, plus entries that hold offsets into them. Accessors cut views out
 * of those strings by entry index, and indexOf() maps an emoji back to that index through a hash.
 * search() folds the query as the loader folded the names, then scans the entries in order and
 * sorts the hits.
 */
#include "emojitable.h"

#include <QFile>
#include <QResource>

#include <algorithm>

namespace zav::emoji {

using namespace Qt::Literals::StringLiterals;

QString fold(QStringView text)
{
    // Decomposition splits a letter such as "ț" into "t" and a combining mark, which the loop
    // below then drops.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c.toLower());
    }
    return out;
}

QString drawable(QStringView emoji)
{
    QString out = emoji.toString();
    out.remove(QChar(0xFE0F));
    out.remove(QChar(0xFE0E));
    return out;
}

const Table &Table::instance()
{
    static const Table table;
    return table;
}

Table::Table()
{
    QResource resource(u":/zav/emoji/emoji.tsv"_s);
    const QByteArray data = resource.uncompressedData();
    const QString text = QString::fromUtf8(data);
    m_entries.reserve(2000);
    m_text.reserve(text.size() / 3);
    m_folded.reserve(text.size());
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        // The keycap "#️⃣" starts a line too; comments start with "# ".
        if (line.startsWith(u"# "))
            continue;
        const auto fields = line.split(u'\t');
        // An "@" row opens a group at the current entry count; its own count grows as rows are
        // added.
        if (fields.size() == 2 && fields[0] == u"@") {
            m_groups.append(Group { fields[1].toString(), int(m_entries.size()), 0 });
            continue;
        }
        // Rows ahead of the first group are dropped too, since the group index below would be -1.
        if (fields.size() != 4 || m_groups.isEmpty())
            continue;
        Entry e;
        e.group = quint8(m_groups.size() - 1);
        // Offsets are stored, not views, because later appends may reallocate the string.
        e.emoji = quint32(m_text.size());
        e.emojiLength = quint16(fields[0].size());
        m_text.append(fields[0]);
        e.name = quint32(m_text.size());
        e.nameLength = quint16(fields[1].size());
        m_text.append(fields[1]);
        // "Față", "Face" and keywords "a|b" give "fata\nface\na\nb\n": namesLength 10,
        // searchLength 14.
        e.search = quint32(m_folded.size());
        m_folded.append(fold(fields[1]));
        m_folded.append(u'\n');
        m_folded.append(fold(fields[2]));
        m_folded.append(u'\n');
        e.namesLength = quint16(m_folded.size() - e.search);
        for (const QStringView keyword : fields[3].split(u'|', Qt::SkipEmptyParts)) {
            m_folded.append(fold(keyword));
            m_folded.append(u'\n');
        }
        e.searchLength = quint16(m_folded.size() - e.search);
        m_index.insert(drawable(fields[0]), int(m_entries.size()));
        m_entries.append(e);
        ++m_groups.last().count;
    }
    m_text.squeeze();
    m_folded.squeeze();
    m_entries.squeeze();
}

QStringView Table::emoji(int index) const
{
    const Entry &e = m_entries.at(index);
    return QStringView(m_text).mid(e.emoji, e.emojiLength);
}

QStringView Table::name(int index) const
{
    const Entry &e = m_entries.at(index);
    return QStringView(m_text).mid(e.name, e.nameLength);
}

QStringView Table::searchText(int index) const
{
    const Entry &e = m_entries.at(index);
    return QStringView(m_folded).mid(e.search, e.searchLength);
}

int Table::indexOf(QStringView emoji) const
{
    return m_index.value(drawable(emoji), -1);
}

namespace {

bool isWordStart(QStringView text, qsizetype at)
{
    return at == 0 || !text.at(at - 1).isLetterOrNumber();
}

// Whether a word of `text` starts with `query`: from the start of the text or after a character that is
// no letter or digit (a space, a hyphen, the colon of "bărbat: barbă").
bool wordStartsWith(QStringView text, QStringView query)
{
    // An occurrence inside a word does not end the search: "ata" in "fata ata" fails at 1 and
    // matches at 5.
    for (qsizetype at = text.indexOf(query); at >= 0; at = text.indexOf(query, at + 1)) {
        if (isWordStart(text, at))
            return true;
    }
    return false;
}

} // namespace

QList<int> Table::search(QStringView query, const QStringList &recent, int limit) const
{
    const QString q = fold(query.trimmed());
    // Checked after folding, because an empty query would match every entry.
    if (q.isEmpty() || limit == 0)
        return {};
    QHash<int, int> recentRank;
    // An emoji the table lacks is filed under -1, which the loop over entries never looks up.
    for (int i = 0; i < recent.size(); ++i)
        recentRank.insert(indexOf(recent.at(i)), i);

    struct Hit
    {
        int tier;
        int recent;
        int index;
        // Compares members in declaration order, so reordering them changes the ranking. The
        // unique index breaks all ties, which keeps the unstable partial_sort deterministic.
        auto operator<=>(const Hit &) const = default;
    };
    QList<Hit> hits;
    for (int i = 0; i < size(); ++i) {
        const Entry &e = m_entries.at(i);
        const QStringView text = QStringView(m_folded).mid(e.search, e.searchLength);
        const QStringView names = text.left(e.namesLength);
        // Start of the English name: in "fata\nface\n" the first newline is at 4, so this is 5.
        const qsizetype english = names.indexOf(u'\n') + 1;
        int tier;
        if (names.startsWith(q) || names.mid(english).startsWith(q))
            tier = 0;
        else if (wordStartsWith(names, q))
            tier = 1;
        else if (wordStartsWith(text.mid(e.namesLength), q))
            tier = 2;
        else
            continue;
        // Emoji not in the recent list get its size as rank, one past the last real one.
        hits.append(Hit { tier, recentRank.value(i, int(recent.size())), i });
    }
    // A negative limit means all hits; the minimum keeps the sort's middle iterator within the
    // list.
    const qsizetype count = limit < 0 ? hits.size() : std::min<qsizetype>(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + count, hits.end());
    QList<int> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(hits.at(i).index);
    return out;
}

QString name(QStringView emoji)
{
    const Table &table = Table::instance();
    const int index = table.indexOf(emoji);
    return index < 0 ? QString() : table.name(index).toString();
}

} // namespace zav::emoji
