#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace zav {

// Files of the user's own that the program keeps between runs and nobody else may read: the drafts, the
// read positions, the spelling word list. Each lives under the application's data location, is written
// whole and atomically (a write that fails or is cut short leaves the previous content) and is readable by
// the owner only.
namespace filestore {

// `relativePath` under the application's data location.
QString location(const QString &relativePath);
// The whole content; absent when the file is missing or cannot be read.
std::optional<QByteArray> read(const QString &path);
// Replaces the content. The folder is made the owner's alone before any content goes in, so that not even
// the temporary file of the write is readable by others. False when nothing was written.
bool write(const QString &path, const QByteArray &content);

} // namespace filestore

// Saves a moment after a change rather than at every keystroke or scroll step, and at the latest when the
// program quits. Its owner calls flush() in its own destructor, while what `save` reads still exists.
class DelayedSave : public QObject
{
    Q_OBJECT

public:
    enum class Wait
    {
        // Each change starts the wait again: saves once the changes stop (typing).
        ForQuiet,
        // The first change starts the wait and later ones join it: saves at a steady pace however long the
        // changes go on (scrolling through a room).
        FromFirstChange,
    };

    // `delay` as the durations give it: tests scale it with the others.
    DelayedSave(std::chrono::milliseconds delay, Wait wait, std::function<void()> save);

    void changed();
    // Saves now, whether or not a change waits; `save` knows what is unsaved.
    void flush();
    // Drops the wait without saving.
    void cancel();

private:
    const std::chrono::milliseconds m_delay;
    const Wait m_wait;
    const std::function<void()> m_save;
    QTimer m_timer;
};

} // namespace zav
