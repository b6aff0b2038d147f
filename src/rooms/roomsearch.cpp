/*
 * Compares room names with typed text and walks the sidebar's entries. Names and queries are
 * simplified and folded the same way, or a substring test between them would miss. filter() folds
 * just the query, once, because the entries already carry their folded names.
 */
#include "roomsearch.h"

#include <QVariantMap>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace roomsearch {

QString folded(const QString &text)
{
    // Decomposing splits "ș" into "s" and a combining mark, which the loop drops; a precomposed
    // letter would keep its diacritic.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out.toCaseFolded();
}

bool matches(const QString &name, const QString &query)
{
    const QString q = folded(query.simplified());
    return q.isEmpty() || folded(name.simplified()).contains(q);
}

} // namespace roomsearch

QVariantList RoomSearch::filter(RoomListModel *rooms, const QString &query)
{
    QVariantList out;
    if (!rooms)
        return out;
    const QString q = roomsearch::folded(query.simplified());
    for (const auto &entry : rooms->entries()) {
        if (entry.hasSlug && (q.isEmpty() || entry.folded.contains(q)))
            out.append(QVariantMap {
                { u"slug"_s, entry.slug }, { u"name"_s, entry.name }, { u"locked"_s, entry.locked } });
    }
    return out;
}

QString RoomSearch::neighbour(RoomListModel *rooms, const QString &slug, int step)
{
    // A step of 0 would loop forever on a locked room.
    if (!rooms || (step != 1 && step != -1))
        return {};
    const auto &entries = rooms->entries();
    qsizetype at = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].hasSlug && entries[i].slug == slug) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return {};
    // Doesn't wrap: from row 0 with step -1, i is -1 and the search ends.
    for (qsizetype i = at + step; i >= 0 && i < entries.size(); i += step) {
        if (entries[i].hasSlug && !entries[i].locked)
            return entries[i].slug;
    }
    return {};
}

} // namespace zav
