#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace zav::emoji {

// `text` lower-cased and without diacritics ("Față" -> "fata"), for matching what people type against
// names: the one folding both sides go through.
QString fold(QStringView text);

// `emoji` as the colour font draws it: without presentation selectors, which the font does not map and
// which would send the whole emoji to a black-and-white text font.
QString drawable(QStringView emoji);

// The emoji the client offers, in Unicode's order and groups, with their Romanian names and keywords and
// their English names. Loaded from the table built into the program on first use and kept for the run.
class Table
{
public:
    struct Group
    {
        QString title;
        int first = 0;
        int count = 0;
    };

    // The one table, read on the first call (from any thread).
    static const Table &instance();

    int size() const { return int(m_entries.size()); }
    // The emoji as it is written into text, with its presentation selectors.
    QStringView emoji(int index) const;
    // Its Romanian name, e.g. "față cu lacrimi de bucurie".
    QStringView name(int index) const;
    int group(int index) const { return m_entries.at(index).group; }
    const QList<Group> &groups() const { return m_groups; }
    // The index of `emoji`, written with or without presentation selectors; -1 when the table lacks it.
    int indexOf(QStringView emoji) const;

    // The emoji whose names or keywords match `query`, best first, at most `limit` of them. Each word of a
    // name or keyword is matched from its start, regardless of case and diacritics; a name that starts
    // with the query comes first, then a name with a word that does, then keywords; within each, the
    // emoji in `recent` (newest first) lead in their order, then the table's.
    QList<int> search(QStringView query, const QStringList &recent = {}, int limit = -1) const;

    // For tests: the text a search of the entry reads, as the loader folded it.
    QStringView searchText(int index) const;

private:
    Table();

    struct Entry
    {
        quint32 emoji = 0; // into m_text
        quint32 name = 0; // into m_text
        quint32 search = 0; // into m_folded: Romanian name, English name, then the keywords, each ended by \n
        quint16 emojiLength = 0;
        quint16 nameLength = 0;
        quint16 searchLength = 0;
        quint16 namesLength = 0; // the part of the search text that is names
        quint8 group = 0;
    };

    QString m_text;
    QString m_folded;
    QList<Entry> m_entries;
    QList<Group> m_groups;
    QHash<QString, int> m_index; // drawable form -> index
};

// The Romanian name of `emoji` (with or without presentation selectors), e.g. for a screen reader; empty
// when the table does not know it.
QString name(QStringView emoji);

} // namespace zav::emoji
