/*
 * Builds the emoji grid as list rows. m_items is one flat list of table indices, each section is a
 * range of it, and each row is a range within a section. rebuild() remakes all three when the
 * query or the column count changes and at each reset(), then selects the first item. The
 * selection is a place in m_items rather than an emoji, since a recent pick can appear again in
 * its group. The constructor fills nothing, so there are no rows until rebuild() has run.
 */
#include "emojipickermodel.h"

#include "api.h"
#include "emojitable.h"
#include "recents.h"

#include <algorithm>

namespace zav {

using namespace Qt::Literals::StringLiterals;

EmojiPickerModel::EmojiPickerModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString EmojiPickerModel::recentTitle()
{
    return u"Folosite recent"_s;
}

int EmojiPickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EmojiPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.count == 0 ? m_sections.at(row.section).title : QString();
    case CellsRole: {
        QStringList cells;
        const emoji::Table &table = emoji::Table::instance();
        for (int i = row.first; i < row.first + row.count; ++i)
            cells.append(emoji::drawable(table.emoji(m_items.at(i))));
        return cells;
    }
    case FirstRole:
        return row.first;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiPickerModel::roleNames() const
{
    return { { TitleRole, "title" }, { CellsRole, "cells" }, { FirstRole, "first" } };
}

void EmojiPickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    rebuild();
}

void EmojiPickerModel::setColumns(int columns)
{
    // At least 1, since rebuild() steps by m_columns when it cuts a section into rows, and a step
    // of 0 would never end.
    columns = std::clamp(columns, 1, kMaxColumns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    emit columnsChanged();
    rebuild();
}

void EmojiPickerModel::reset()
{
    // The recent picks are copied here and nowhere else, so a later pick() shows in the grid only
    // after the next reset().
    m_recent = emoji::Recents::instance().list(Api::userId.value_or(-1));
    const bool queried = !m_query.isEmpty();
    m_query.clear();
    if (queried)
        emit queryChanged();
    rebuild();
}

void EmojiPickerModel::rebuild()
{
    const emoji::Table &table = emoji::Table::instance();
    beginResetModel();
    m_items.clear();
    m_sections.clear();
    if (m_query.trimmed().isEmpty()) {
        for (const QString &e : std::as_const(m_recent)) {
            const int index = table.indexOf(e);
            if (index >= 0)
                m_items.append(index);
        }
        if (!m_items.isEmpty())
            m_sections.append(Section { recentTitle(), 0, int(m_items.size()) });
        for (const auto &g : table.groups()) {
            m_sections.append(Section { g.title, int(m_items.size()), g.count });
            for (int i = g.first; i < g.first + g.count; ++i)
                m_items.append(i);
        }
    } else {
        m_items = table.search(m_query, m_recent);
        if (!m_items.isEmpty())
            m_sections.append(Section { QString(), 0, int(m_items.size()) });
    }
    // With 24 recent picks and 9 columns, the first section gives a title row with count 0, then
    // rows starting at 0, 9 and 18, the last holding 6. Search results have an empty title and so
    // get no title row.
    m_rows.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        const Section &section = m_sections.at(s);
        if (!section.title.isEmpty())
            m_rows.append(Row { s, section.first, 0 });
        for (int at = 0; at < section.count; at += m_columns)
            m_rows.append(Row { s, section.first + at, std::min(m_columns, section.count - at) });
    }
    endResetModel();
    emit itemsChanged();
    // Makes setSelected(0) see a difference and emit selectedChanged even if item 0 was selected
    // before, as the emoji at that place may be another one now.
    m_selected = -1;
    setSelected(m_items.isEmpty() ? -1 : 0);
}

int EmojiPickerModel::rowOf(int item) const
{
    if (item < 0)
        return -1;
    // Row ends never decrease, so the first row that ends past the item holds it. A title row ends
    // where it starts and is passed over: with ends 0, 9, 18 and 24, item 0 is in row 1 and item
    // 20 in row 3.
    const auto it = std::upper_bound(
        m_rows.begin(), m_rows.end(), item, [](int i, const Row &row) { return i < row.first + row.count; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

int EmojiPickerModel::selectedRow() const
{
    return rowOf(m_selected);
}

QString EmojiPickerModel::selectedName() const
{
    return nameOf(m_selected);
}

QString EmojiPickerModel::nameOf(int item) const
{
    if (item < 0 || item >= m_items.size())
        return {};
    return emoji::Table::instance().name(m_items.at(item)).toString();
}

void EmojiPickerModel::setSelected(int item)
{
    if (item == m_selected)
        return;
    m_selected = item;
    emit selectedChanged();
}

void EmojiPickerModel::select(int item)
{
    if (item >= 0 && item < m_items.size())
        setSelected(item);
}

void EmojiPickerModel::move(int dx, int dy)
{
    if (m_items.isEmpty())
        return;
    int item = std::clamp(m_selected + dx, 0, int(m_items.size()) - 1);
    // Up and down keep the column, across the titles and into the short last row of a section.
    for (int step = dy; step != 0; step += step > 0 ? -1 : 1) {
        // The column is taken anew at each step. With 9 columns, item 16 is in column 7; a step
        // down into a row of 6 starting at 18 lands on 23, and a further step goes on from column
        // 5.
        const int r = rowOf(item);
        const int column = item - m_rows.at(r).first;
        int target = r + (step > 0 ? 1 : -1);
        while (target >= 0 && target < m_rows.size() && m_rows.at(target).count == 0)
            target += step > 0 ? 1 : -1;
        if (target < 0 || target >= m_rows.size())
            break;
        const Row &to = m_rows.at(target);
        item = to.first + std::min(column, to.count - 1);
    }
    setSelected(item);
}

QString EmojiPickerModel::pick(int item)
{
    if (item < 0)
        item = m_selected;
    if (item < 0 || item >= m_items.size())
        return {};
    const QString e = emoji::Table::instance().emoji(m_items.at(item)).toString();
    emoji::Recents::instance().add(Api::userId.value_or(-1), e);
    return e;
}

} // namespace zav
