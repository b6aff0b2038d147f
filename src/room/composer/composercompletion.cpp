#include "composercompletion.h"

#include "api.h"
#include "emojitable.h"
#include "keymap.h"
#include "recents.h"

#include <QKeyEvent>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// The characters a name's word is typed with after "@": what the service allows in names besides letters
// and digits. A space ends it.
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-' || c.isMark();
}

// A completion begins at the start of the text, or after anything that is not part of a word: so neither
// "10:30" nor an address such as "ana@example.org" opens one.
bool beginsWord(QStringView text, qsizetype at)
{
    return at == 0 || !(text.at(at - 1).isLetterOrNumber() || text.at(at - 1) == u'_');
}

// A name that breaks lines or carries control characters is not put into the user's text: the service
// sends names as its members set them.
bool insertable(QStringView name)
{
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        const auto category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
    });
}

} // namespace

ComposerCompletion::Word ComposerCompletion::wordAt(QStringView text, qsizetype cursor)
{
    if (cursor < 0 || cursor > text.size())
        return {};
    qsizetype i = cursor;
    while (i > 0 && text.at(i - 1).isLetter())
        --i;
    if (i > 0 && text.at(i - 1) == u':' && cursor - i >= kMinEmojiLetters
        && (i == 1 || text.at(i - 2).isSpace()))
        return Word { Word::Emoji, i - 1, text.mid(i, cursor - i).toString() };
    i = cursor;
    while (i > 0 && isNameCharacter(text.at(i - 1)))
        --i;
    if (i > 0 && text.at(i - 1) == u'@' && beginsWord(text, i - 1))
        return Word { Word::Name, i - 1, text.mid(i, cursor - i).toString() };
    return {};
}

bool ComposerCompletion::nameMatches(QStringView name, QStringView typed)
{
    const QString n = emoji::fold(name);
    const QString t = emoji::fold(typed);
    if (t.isEmpty())
        return true;
    for (qsizetype at = n.indexOf(t); at >= 0; at = n.indexOf(t, at + 1)) {
        if (at == 0 || !n.at(at - 1).isLetterOrNumber())
            return true;
    }
    return false;
}

ComposerCompletion::ComposerCompletion(QObject *parent)
    : QObject(parent)
{
}

ComposerCompletion::~ComposerCompletion() = default;

void ComposerCompletion::setField(QQuickItem *field)
{
    if (field == m_field)
        return;
    for (const auto &c : std::as_const(m_fieldConnections))
        disconnect(c);
    m_fieldConnections.clear();
    if (m_field)
        m_field->removeEventFilter(this);
    m_field = field;
    if (field) {
        const QMetaObject *meta = field->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("update()"));
        for (const char *property : { "text", "cursorPosition", "selectedText" }) {
            const QMetaProperty p = meta->property(meta->indexOfProperty(property));
            if (p.hasNotifySignal())
                m_fieldConnections.append(connect(field, p.notifySignal(), this, slot));
        }
        field->installEventFilter(this);
        // The table is read on a worker while the user has not typed yet, so that neither the first ":"
        // word nor the picker's first opening waits for it on the UI thread.
        QThreadPool::globalInstance()->start([] { emoji::Table::instance(); });
    }
    emit fieldChanged();
    update();
}

void ComposerCompletion::setMembers(MessageModel *members)
{
    if (members == m_members)
        return;
    for (const auto &c : std::as_const(m_memberConnections))
        disconnect(c);
    m_memberConnections.clear();
    m_members = members;
    m_membersStale = true;
    if (members) {
        const auto stale = [this] { m_membersStale = true; };
        m_memberConnections << connect(members, &QAbstractItemModel::rowsInserted, this, stale)
                            << connect(members, &QAbstractItemModel::rowsRemoved, this, stale)
                            << connect(members, &QAbstractItemModel::modelReset, this, stale);
    }
    emit membersChanged();
}

QStringList ComposerCompletion::memberNames()
{
    if (!m_membersStale)
        return m_memberNames;
    m_membersStale = false;
    m_memberNames.clear();
    if (!m_members)
        return m_memberNames;
    QSet<QString> seen;
    const QString me = emoji::fold(Api::username.value_or(QString()));
    // The newest row is the last; a name is placed where its author last spoke.
    for (int row = m_members->rowCount() - 1; row >= 1; --row) {
        const QModelIndex index = m_members->index(row);
        const auto kind = line::Kind(m_members->data(index, MessageModel::KindRole).toInt());
        if (kind == line::Kind::System || kind == line::Kind::Top)
            continue;
        if (line::NameColour(m_members->data(index, MessageModel::NameColourRole).toInt())
            == line::NameColour::Own)
            continue;
        const QString name = m_members->data(index, MessageModel::AuthorNameRole).toString();
        // "?" stands for a record without an author, which no one can be mentioned as.
        if (name.isEmpty() || name == u"?" || seen.contains(name) || !insertable(name)
            || (!me.isEmpty() && emoji::fold(name) == me))
            continue;
        seen.insert(name);
        m_memberNames.append(name);
    }
    return m_memberNames;
}

void ComposerCompletion::update()
{
    Word word;
    // Read from the document, as the caret and the selected text are: the field's text property is brought
    // up to date after the caret has moved, so the two read together can disagree for a moment.
    if (m_field && m_field->property("selectedText").toString().isEmpty()) {
        const int cursor = m_field->property("cursorPosition").toInt();
        QString before;
        QMetaObject::invokeMethod(
            m_field, "getText", Q_RETURN_ARG(QString, before), Q_ARG(int, 0), Q_ARG(int, cursor));
        word = wordAt(before, before.size());
    }
    if (word.kind == Word::None) {
        m_dismissed.reset();
        setItems(word, {}, {});
        return;
    }
    if (m_dismissed && m_dismissed->first == word.kind && m_dismissed->second == word.start) {
        setItems({}, {}, {});
        return;
    }
    m_dismissed.reset();
    QStringList items;
    QStringList details;
    if (word.kind == Word::Emoji) {
        const emoji::Table &table = emoji::Table::instance();
        const auto found
            = table.search(word.typed, emoji::Recents::instance().list(Api::userId.value_or(-1)), kMaxItems);
        for (const int i : found) {
            items.append(table.emoji(i).toString());
            details.append(table.name(i).toString());
        }
    } else {
        for (const QString &name : memberNames()) {
            if (items.size() == kMaxItems)
                break;
            if (nameMatches(name, word.typed)) {
                items.append(name);
                details.append(QString());
            }
        }
    }
    setItems(word, std::move(items), std::move(details));
}

void ComposerCompletion::setItems(const Word &word, QStringList items, QStringList details)
{
    const bool wasActive = active();
    const bool changed = word != m_word || items != m_items;
    m_word = word;
    if (!changed)
        return;
    m_items = std::move(items);
    m_details = std::move(details);
    m_current = 0;
    // First in line for the field's keys while open, whatever filters were installed after this one.
    if (!wasActive && active() && m_field)
        m_field->installEventFilter(this);
    emit itemsChanged();
    emit currentChanged();
}

void ComposerCompletion::setCurrent(int current)
{
    if (current < 0 || current >= m_items.size() || current == m_current)
        return;
    m_current = current;
    emit currentChanged();
}

void ComposerCompletion::accept(int index)
{
    if (index < 0)
        index = m_current;
    if (!m_field || index < 0 || index >= m_items.size())
        return;
    const Word word = m_word;
    QString text = m_items.at(index);
    if (word.kind == Word::Name) {
        // The mention rule looks for "@" and the name, case-insensitively, where a word ends: the name as
        // the timeline shows it, then a space, is found by it however many words the name has.
        text = u'@' + text + u' ';
    } else {
        emoji::Recents::instance().add(Api::userId.value_or(-1), text);
    }
    const int cursor = m_field->property("cursorPosition").toInt();
    QMetaObject::invokeMethod(m_field, "remove", Q_ARG(int, int(word.start)), Q_ARG(int, cursor));
    QMetaObject::invokeMethod(m_field, "insert", Q_ARG(int, int(word.start)), Q_ARG(QString, text));
    m_field->setProperty("cursorPosition", int(word.start + text.size()));
    setItems({}, {}, {});
}

void ComposerCompletion::dismiss()
{
    if (!active())
        return;
    m_dismissed = std::pair { m_word.kind, m_word.start };
    setItems({}, {}, {});
}

bool ComposerCompletion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || !active())
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    const bool choose = KeyMap::matches(u"completion.choose"_s, key);
    const bool insert = KeyMap::matches(u"completion.insert"_s, key);
    const bool close = KeyMap::matches(u"completion.close"_s, key);
    if (!choose && !insert && !close)
        return false;
    // Window shortcuts on these keys wait while the list is open.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (choose && key.key() == Qt::Key_Up)
        setCurrent(m_current > 0 ? m_current - 1 : int(m_items.size()) - 1);
    else if (choose)
        setCurrent(m_current + 1 < m_items.size() ? m_current + 1 : 0);
    else if (close)
        dismiss();
    else
        accept();
    return true;
}

} // namespace zav
