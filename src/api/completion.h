#pragma once

#include <QObject>

namespace zav {

// A one-shot "it is over" signal for racing work that has no cancellation of its own against a timer.
class Completion : public QObject
{
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        emit done();
    }

signals:
    void done();

private:
    bool m_done = false;
};

} // namespace zav
