/*
 * Holds the table of keyboard shortcuts and answers questions about it: whether a key event
 * belongs to an action, what an action's sequences are as text, and what a help sheet lists.
 * makeEntries() builds the table on first use, and all() hands that one list to the lookups and to
 * QML. Action names are the lookup keys, so handlers must spell them as the table does; an unknown
 * name matches nothing.
 */
#include "keymap.h"

#include <QKeyEvent>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace {

// Each string becomes one alternative sequence. PortableText reads "Ctrl+K" the same way on every
// platform. A comma between chords in a string would make a sequence of several chords, and
// matches() looks only at the first.
QList<QKeySequence> keys(std::initializer_list<const char *> portable)
{
    QList<QKeySequence> out;
    for (const char *text : portable)
        out.append(QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText));
    return out;
}

// The order here is the order entriesForQml() returns. Action names must be unique, as entry()
// stops at the first match. The last field, anyModifiers, is false where a row leaves it out.
QList<KeyMap::Entry> makeEntries()
{
    using S = KeyMap::Scope;
    // "Return" is the main key and "Enter" the keypad's, two different key codes in Qt, so an
    // action that takes both lists both.
    return {
        { u"window.shortcuts"_s, S::Window, keys({ "Ctrl+/", "F1" }), u"Scurtăturile de taste"_s },
        { u"rooms.switcher"_s, S::Window, keys({ "Ctrl+K" }), u"Mergi la o cameră"_s },
        { u"rooms.previous"_s, S::Window, keys({ "Alt+Up" }), u"Camera de deasupra"_s },
        { u"rooms.next"_s, S::Window, keys({ "Alt+Down" }), u"Camera de dedesubt"_s },
        // On some layouts + needs Shift, on others = does: both work with and without it.
        { u"zoom.in"_s, S::Window, keys({ "Ctrl+=", "Ctrl++", "Ctrl+Shift+=", "Ctrl+Shift++" }),
            u"Mărește tot ce e în fereastră"_s },
        { u"zoom.out"_s, S::Window, keys({ "Ctrl+-" }), u"Micșorează tot ce e în fereastră"_s },
        { u"zoom.reset"_s, S::Window, keys({ "Ctrl+0" }), u"Mărimea desktopului"_s },
        { u"find.open"_s, S::Room, keys({ "Ctrl+F" }), u"Caută în cameră"_s },
        { u"find.older"_s, S::Room, keys({ "F3" }), u"Rezultatul următor, mai vechi"_s },
        { u"find.newer"_s, S::Room, keys({ "Shift+F3" }), u"Rezultatul anterior, mai nou"_s },
        { u"find.field.older"_s, S::Find, keys({ "Return", "Enter" }), u"Rezultatul următor, mai vechi"_s },
        { u"find.field.newer"_s, S::Find, keys({ "Shift+Return", "Shift+Enter" }),
            u"Rezultatul anterior, mai nou"_s },
        { u"find.close"_s, S::Find, keys({ "Esc" }), u"Închide căutarea"_s },
        { u"composer.send"_s, S::Composer, keys({ "Return", "Enter" }), u"Trimite mesajul"_s },
        // The field itself breaks the line: the send key above takes Enter only without modifiers.
        { u"composer.newLine"_s, S::Composer, keys({ "Shift+Return" }), u"Rând nou"_s },
        { u"composer.cancelReply"_s, S::Composer, keys({ "Esc" }), u"Renunță la răspuns"_s },
        // Paging works with any modifier held, as the list's own keys would, while the focus stays in the
        // field.
        { u"timeline.pageUp"_s, S::Composer, keys({ "PgUp" }), u"O pagină mai sus în conversație"_s, true },
        { u"timeline.pageDown"_s, S::Composer, keys({ "PgDown" }), u"O pagină mai jos în conversație"_s,
            true },
        { u"composer.replyOlder"_s, S::Composer, keys({ "Ctrl+Up" }),
            u"Răspunde la mesajul dinainte (de la cel mai nou)"_s },
        { u"composer.replyNewer"_s, S::Composer, keys({ "Ctrl+Down" }),
            u"Răspunde la mesajul de după (după cel mai nou, renunță)"_s },
        // Read by the field's own Tab handling; listed here for the sheet.
        { u"composer.toTimeline"_s, S::Composer, keys({ "Shift+Tab" }),
            u"Mergi la mesaje, la cel mai nou"_s },
        { u"timeline.start"_s, S::Timeline, keys({ "Home" }), u"La cel mai vechi mesaj încărcat"_s, true },
        { u"timeline.end"_s, S::Timeline, keys({ "End" }), u"La cel mai nou mesaj"_s, true },
        { u"timeline.previous"_s, S::Timeline, keys({ "Up" }), u"Mesajul dinainte"_s },
        { u"timeline.next"_s, S::Timeline, keys({ "Down" }), u"Mesajul de după"_s },
        { u"timeline.reply"_s, S::Timeline, keys({ "R" }), u"Răspunde la mesaj"_s },
        { u"timeline.react"_s, S::Timeline, keys({ "1", "2", "3", "4", "5", "6", "7", "8", "9" }),
            u"Reacționează cu emoji-ul din paletă de la acel loc"_s },
        { u"timeline.copy"_s, S::Timeline, keys({ "C", "Ctrl+C" }), u"Copiază textul mesajului"_s },
        { u"timeline.openPhoto"_s, S::Timeline, keys({ "Return", "Enter" }), u"Deschide fotografia"_s },
        { u"timeline.back"_s, S::Timeline, keys({ "Esc" }), u"Înapoi la câmpul de mesaj"_s },
        { u"photo.close"_s, S::Photo, keys({ "Esc" }), u"Închide fotografia"_s },
        { u"emoji.picker"_s, S::Room, keys({ "Ctrl+." }), u"Alege un emoji"_s },
        { u"emoji.move"_s, S::EmojiPicker, keys({ "Left", "Right", "Up", "Down" }), u"Mută alegerea"_s },
        { u"emoji.insert"_s, S::EmojiPicker, keys({ "Return", "Enter" }), u"Pune emoji-ul în mesaj"_s },
        { u"emoji.close"_s, S::EmojiPicker, keys({ "Esc" }), u"Închide fără să aleagă"_s },
        { u"completion.choose"_s, S::Completion, keys({ "Up", "Down" }), u"Alege din listă"_s },
        { u"completion.insert"_s, S::Completion, keys({ "Tab", "Return", "Enter" }),
            u"Pune în text ce e ales"_s },
        { u"completion.close"_s, S::Completion, keys({ "Esc" }), u"Închide lista, textul rămâne"_s },
    };
}

} // namespace

KeyMap::KeyMap(QObject *parent)
    : QObject(parent)
{
}

const QList<KeyMap::Entry> &KeyMap::all()
{
    // Not changed or rebuilt after the first call, so the pointers that entry() returns stay valid
    // while the program runs.
    static const QList<Entry> entries = makeEntries();
    return entries;
}

const KeyMap::Entry *KeyMap::entry(const QString &action)
{
    for (const Entry &e : all()) {
        if (e.action == action)
            return &e;
    }
    return nullptr;
}

QString KeyMap::whereText(Scope scope)
{
    // With no default branch, a compiler can warn when a new Scope value has no text here; a value
    // outside the enum gets an empty string.
    switch (scope) {
    case Scope::Window:
        return u"Oriunde"_s;
    case Scope::Room:
        return u"În cameră"_s;
    case Scope::Composer:
        return u"În câmpul de mesaj"_s;
    case Scope::Find:
        return u"În câmpul de căutare"_s;
    case Scope::Timeline:
        return u"În conversație"_s;
    case Scope::Photo:
        return u"Pe fotografie"_s;
    case Scope::Completion:
        return u"În lista de completare (după „:” sau „@”)"_s;
    case Scope::EmojiPicker:
        return u"În alegerea de emoji"_s;
    }
    return {};
}

bool KeyMap::matches(const QString &action, int key, Qt::KeyboardModifiers modifiers)
{
    const Entry *e = entry(action);
    if (!e)
        return false;
    // Qt marks keypad keys with KeypadModifier. Left in, keypad Enter would arrive with a modifier
    // and fail to match "Enter", whose chord has none.
    modifiers &= ~Qt::KeypadModifier;
    for (const QKeySequence &sequence : e->keys) {
        const QKeyCombination chord = sequence[0];
        // Modifiers must be equal, not merely included: Ctrl+Shift+K does not match "Ctrl+K". For
        // zoom.in, the plus key with Ctrl and Shift fails the first three sequences and matches
        // "Ctrl+Shift++". Where anyModifiers is set only the key counts, so Shift+PgUp matches
        // timeline.pageUp.
        if (int(chord.key()) == key && (e->anyModifiers || chord.keyboardModifiers() == modifiers))
            return true;
    }
    return false;
}

bool KeyMap::matches(const QString &action, const QKeyEvent &event)
{
    return matches(action, event.key(), event.modifiers());
}

bool KeyMap::matches(const QString &action, int key, int modifiers) const
{
    // The cast picks the static overload that takes Qt::KeyboardModifiers; passing the plain int
    // would call this method again without end.
    return matches(action, key, Qt::KeyboardModifiers(modifiers));
}

QVariantList KeyMap::sequences(const QString &action) const
{
    // Portable text, so that a Shortcut can parse it back. An unknown action gives an empty list,
    // and so no shortcut.
    QVariantList out;
    if (const Entry *e = entry(action)) {
        for (const QKeySequence &sequence : e->keys)
            out.append(sequence.toString(QKeySequence::PortableText));
    }
    return out;
}

// Native text follows the platform's own spelling and is for showing only. The entries property is
// CONSTANT, so bindings do not expect it to change: the result has to stay the same for the life
// of the process.
QVariantList KeyMap::entriesForQml() const
{
    QVariantList out;
    for (const Entry &e : all()) {
        QStringList shown;
        for (const QKeySequence &sequence : e.keys)
            shown.append(sequence.toString(QKeySequence::NativeText));
        out.append(QVariantMap {
            { u"action"_s, e.action },
            { u"where"_s, whereText(e.scope) },
            { u"keys"_s, shown },
            { u"description"_s, e.description },
        });
    }
    return out;
}

} // namespace zav
