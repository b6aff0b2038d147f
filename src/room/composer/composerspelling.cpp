/*
 * Finds the misspelled words of a text document, keeps their positions as marks and fetches
 * suggestions for one word at a time. Edits and caret moves restart a settle timer whose timeout
 * runs review(); signals from the shared spelling service run it too, but it does nothing while
 * that timer is still counting. A review marks words from the verdicts the service already has and
 * requests the missing ones, so a text may take several rounds until its marks are complete.
 * Between reviews the marks are only shifted or dropped to follow the edits.
 */
#include "composerspelling.h"

#include "api.h"
#include "durations.h"
#include "messagemodel.h"

#include <QTextDocument>

namespace zav {

ComposerSpelling::ComposerSpelling(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(durations::ms(durations::spellingSettle));
    connect(&m_settle, &QTimer::timeout, this, &ComposerSpelling::review);
    SpellService &service = SpellService::instance();
    connect(&service, &SpellService::checked, this, &ComposerSpelling::review);
    connect(&service, &SpellService::wordsAdded, this, &ComposerSpelling::review);
    // Other languages: every verdict is asked again.
    connect(&service, &SpellService::languagesChanged, this, [this] {
        emit languageChanged();
        review();
    });
    connect(&service, &SpellService::suggested, this, [this](const QString &word, const QStringList &list) {
        // Only the word last passed to suggest() counts: when a second word is asked about before
        // the first is answered, the late answer for the first is dropped.
        if (word != m_suggestionsFor)
            return;
        m_suggestions = list;
        emit suggestionsChanged();
    });
}

ComposerSpelling::~ComposerSpelling() = default;

void ComposerSpelling::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    for (const auto &c : std::exchange(m_connections, {}))
        disconnect(c);
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text) {
        m_connections.append(
            connect(m_text, &QTextDocument::contentsChange, this, &ComposerSpelling::onContentsChange));
        m_settle.start();
    }
    // The old marks are offsets into the previous document and mean nothing in the new one, so
    // they go at once instead of waiting for the review.
    setMarks({});
    emit documentChanged();
}

void ComposerSpelling::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // A timer still running when checking is switched off needs no stop: review() returns early
    // while disabled.
    if (enabled)
        m_settle.start();
    else
        setMarks({});
    emit enabledChanged();
}

void ComposerSpelling::setCursorPosition(int position)
{
    if (position == m_cursor)
        return;
    m_cursor = position;
    // Leaving a word ends its typing: it is looked at once the caret rests.
    if (m_enabled && m_text)
        m_settle.start();
    emit cursorPositionChanged();
}

void ComposerSpelling::setMembers(MessageModel *members)
{
    if (members == m_members)
        return;
    for (const auto &c : std::exchange(m_memberConnections, {}))
        disconnect(c);
    m_members = members;
    if (members) {
        // New rows only set a flag, so a burst of messages costs nothing here; the names are
        // gathered again when the next review asks for them.
        const auto stale = [this] { m_skipStale = true; };
        m_memberConnections << connect(members, &QAbstractItemModel::rowsInserted, this, stale)
                            << connect(members, &QAbstractItemModel::modelReset, this, stale);
    }
    m_skipStale = true;
    emit membersChanged();
}

// Returns the cached set of words that are not checked, taken from the signed-in user's name and
// the timeline's author names, and rebuilds it only when marked stale.
const QSet<QString> &ComposerSpelling::skipped()
{
    if (!m_skipStale)
        return m_skip;
    m_skipStale = false;
    m_skip.clear();
    if (Api::username) {
        for (const QString &w : spelling::nameWords(*Api::username))
            m_skip.insert(w);
    }
    if (m_members) {
        QSet<QString> seen;
        for (int row = 1; row < m_members->rowCount(); ++row) {
            const QString name
                = m_members->data(m_members->index(row), MessageModel::AuthorNameRole).toString();
            // An author appears once per message, so a name already seen is not split into words
            // again.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            for (const QString &w : spelling::nameWords(name))
                m_skip.insert(w);
        }
    }
    return m_skip;
}

void ComposerSpelling::onContentsChange(int position, int removed, int added)
{
    if (!m_enabled)
        return;
    // Marks before the edit stay, marks after it move along, a mark the edit touches goes (its word
    // changed); the text itself is looked at only once typing rests.
    const int shift = added - removed;
    QList<Mark> kept;
    kept.reserve(m_marks.size());
    for (const Mark &m : std::as_const(m_marks)) {
        // Both comparisons are strict, so a mark that merely adjoins the edit goes too: typing at
        // 3, right behind a mark from 0 to 3, may lengthen its word. With three characters
        // inserted at 4, a mark from 10 to 15 moves to 13 to 18.
        if (m.end < position)
            kept.append(m);
        else if (m.start > position + removed)
            kept.append({ m.start + shift, m.end + shift });
    }
    if (kept.size() != m_marks.size() || shift != 0)
        setMarks(std::move(kept));
    m_settle.start();
}

void ComposerSpelling::review()
{
    if (!m_enabled || !m_text)
        return;
    if (m_settle.isActive())
        return; // still being typed: the settle timer brings the review
    SpellService &service = SpellService::instance();
    const QString text = m_text->toPlainText();
    const QList<spelling::Word> words = spelling::words(text, skipped());
    QStringList unknown;
    QList<Mark> marks;
    for (const spelling::Word &w : words) {
        // The verdict is looked up and requested under the same form, while the mark keeps the
        // word's place in the text as written.
        const QString form = spelling::lookupForm(QStringView(text).mid(w.start, w.length));
        const auto verdict = service.verdict(form);
        if (!verdict) {
            unknown.append(form);
            continue;
        }
        const int start = int(w.start);
        const int end = int(w.start + w.length);
        // A word with the caret right at its end may still be in the middle of being typed, so it
        // stays unmarked until the caret moves away and setCursorPosition() brings another review.
        if (!*verdict && m_cursor != end)
            marks.append({ start, end });
    }
    setMarks(std::move(marks));
    // Requested after the marks are set: should checked arrive from within this call, the nested
    // review's newer marks are not overwritten by these.
    if (!unknown.isEmpty())
        service.request(unknown);
}

void ComposerSpelling::setMarks(QList<Mark> marks)
{
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second list as the first one has. An unchanged list raises no revision and emits nothing.
    const bool same = marks.size() == m_marks.size()
        && std::equal(marks.begin(), marks.end(), m_marks.begin(),
            [](const Mark &a, const Mark &b) { return a.start == b.start && a.end == b.end; });
    if (same)
        return;
    m_marks = std::move(marks);
    ++m_revision;
    emit marksChanged();
}

int ComposerSpelling::startOf(int mark) const
{
    // An index outside the current list gives -1, so one kept from before the marks changed can
    // still be passed.
    return mark >= 0 && mark < m_marks.size() ? m_marks.at(mark).start : -1;
}

int ComposerSpelling::endOf(int mark) const
{
    return mark >= 0 && mark < m_marks.size() ? m_marks.at(mark).end : -1;
}

QVariantMap ComposerSpelling::markAt(int position) const
{
    if (!m_text)
        return {};
    for (const Mark &m : m_marks) {
        // Both ends count as inside, so a caret right behind the last letter still finds the word;
        // where two marks touch, the earlier one wins.
        if (position >= m.start && position <= m.end) {
            const QString text = m_text->toPlainText();
            if (m.end > text.size())
                return {};
            return { { QStringLiteral("start"), m.start }, { QStringLiteral("end"), m.end },
                { QStringLiteral("word"), text.mid(m.start, m.end - m.start) } };
        }
    }
    return {};
}

void ComposerSpelling::suggest(const QString &word)
{
    // The word is stored before the service is asked, so that even an immediate answer passes the
    // filter in the constructor. The old list is emptied first, so it is not shown for the new
    // word; an empty word just clears it.
    m_suggestionsFor = word;
    m_suggestions.clear();
    emit suggestionsChanged();
    if (!word.isEmpty())
        SpellService::instance().suggest(word);
}

void ComposerSpelling::addToDictionary(const QString &word)
{
    // No mark is touched here; the service's wordsAdded signal runs the review that drops them.
    SpellService::instance().addWord(word);
}

QStringList ComposerSpelling::languageChoices() const
{
    QStringList labels;
    for (const auto choice : spelling::offered(SpellService::systemFolder()))
        labels.append(spelling::label(choice));
    return labels;
}

QString ComposerSpelling::language() const
{
    return spelling::label(SpellService::instance().languages());
}

void ComposerSpelling::chooseLanguage(const QString &label)
{
    // A label that is unknown or not among the languages offered now is ignored. languageChanged
    // is emitted when the service reports the change, not here.
    if (const auto choice = spelling::fromLabel(label); choice && languageChoices().contains(label))
        SpellService::instance().setLanguages(*choice);
}

} // namespace zav
