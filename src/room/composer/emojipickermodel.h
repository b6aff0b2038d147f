#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zav {

// The picker's grid as rows of a list: a section's title row, then its emoji `columns` to a row. Without a
// query the sections are the user's recent picks ("Folosite recent") and the table's groups; with one, the
// matches, best first, under no title. One emoji is selected, by its place among all the items, and the
// arrows move the selection through the grid as it is drawn.
class EmojiPickerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // How many emoji there are to choose from: 0 when a query finds none.
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    // The row that holds the selection, to bring it into view.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedChanged)
    // The selected emoji's Romanian name, for the tooltip line and screen readers.
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedChanged)

public:
    enum Role
    {
        TitleRole = Qt::UserRole + 1, // a title row's text; empty in a row of emoji
        CellsRole, // the row's emoji as the colour font draws them
        FirstRole, // the item index of the row's first emoji
    };

    static constexpr int kMaxColumns = 16;

    explicit EmojiPickerModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    int count() const { return int(m_items.size()); }
    int selected() const { return m_selected; }
    int selectedRow() const;
    QString selectedName() const;

    // Reads the signed-in user's recent picks again and starts over without a query: for each opening.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void select(int item);
    // Moves the selection by `dx` emoji along the items and `dy` rows of the grid, staying in the items.
    Q_INVOKABLE void move(int dx, int dy);
    // The emoji at `item` (the selection when -1), as it is written into text, counted as the signed-in
    // user's newest pick; empty when there is none.
    Q_INVOKABLE QString pick(int item = -1);
    Q_INVOKABLE QString nameOf(int item) const;

    // The picker's title for the recent picks.
    static QString recentTitle();

signals:
    void queryChanged();
    void columnsChanged();
    void itemsChanged();
    void selectedChanged();

private:
    struct Section
    {
        QString title;
        int first = 0;
        int count = 0;
    };
    struct Row
    {
        int section = 0;
        int first = 0; // item index; for a title row, its section's first item
        int count = 0; // 0 for a title row
    };

    void rebuild();
    void setSelected(int item);
    int rowOf(int item) const;

    QString m_query;
    int m_columns = 9;
    QStringList m_recent;
    QList<int> m_items; // table indices
    QList<Section> m_sections;
    QList<Row> m_rows;
    int m_selected = -1;
};

} // namespace zav
