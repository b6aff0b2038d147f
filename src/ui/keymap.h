#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;

namespace zav {

// The window's keys in one place, as data: each action's key sequences, where they work and what they do
// in words, for the handlers that act on them and for a sheet that lists them. A handler asks whether an
// event is an action's key instead of naming keys itself, so a new key is a new entry here.
class KeyMap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Every entry as {action, where, keys, description}: `where` and `description` in Romanian, `keys` as
    // the desktop shows them ("Ctrl+F").
    Q_PROPERTY(QVariantList entries READ entriesForQml CONSTANT)

public:
    // Where a key works. Window and Room keys are shortcuts and win over the focused item; the others
    // are read by the item that has the focus.
    enum class Scope
    {
        Window,
        Room,
        Composer,
        Find,
        Timeline,
        Photo,
        // While the composer's completion list is open: its keys come before the field's.
        Completion,
        EmojiPicker,
    };

    struct Entry
    {
        QString action;
        Scope scope;
        QList<QKeySequence> keys;
        QString description;
        // The key works whatever modifiers are held with it.
        bool anyModifiers = false;
    };

    explicit KeyMap(QObject *parent = nullptr);

    static const QList<Entry> &all();
    static const Entry *entry(const QString &action);
    static QString whereText(Scope scope);
    // Whether `event` is one of `action`'s keys. The keypad's keys count as the main ones.
    static bool matches(const QString &action, const QKeyEvent &event);
    static bool matches(const QString &action, int key, Qt::KeyboardModifiers modifiers);

    // The action's sequences as text, in the list type a Shortcut's `sequences` takes.
    Q_INVOKABLE QVariantList sequences(const QString &action) const;
    // For a Keys handler: matches(action, event.key, event.modifiers).
    Q_INVOKABLE bool matches(const QString &action, int key, int modifiers) const;

private:
    QVariantList entriesForQml() const;
};

} // namespace zav
