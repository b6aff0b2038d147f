#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThread>

#include <optional>

namespace zav {

namespace spelling {

// A word of a text to check, in UTF-16 offsets.
struct Word
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Word &) const = default;
};

// The words of `text` that are worth checking: runs of letters (with an apostrophe or hyphen between
// letters, as in "într-o"), leaving out web addresses, e-mail addresses, @mentions, anything that touches
// a digit, single letters, and words whose case-folded form is in `skip` (the names of the people in the
// room). Emoji and punctuation are never letters, so they never become words.
QList<Word> words(QStringView text, const QSet<QString> &skip = {});

// The words of a display name, case-folded, for the `skip` set of words().
QStringList nameWords(QStringView name);

// The form a word is looked up in: the old cedilla letters (ş ţ), which many keyboards still type, become
// the comma-below letters that the dictionary spells.
QString lookupForm(QStringView word);

// The languages a composer checks in, as its menu offers them.
enum class Languages
{
    Romanian,
    English,
    Both,
    None
};

struct Dictionary
{
    QString aff;
    QString dic;
    bool operator==(const Dictionary &) const = default;
};

// The dictionaries `choice` reads from `folder` (Hunspell's .aff and .dic pairs).
QList<Dictionary> dictionariesFor(Languages choice, const QString &folder);
// The choices whose dictionaries are all in `folder`, in the menu's order; "Fără verificare" always.
QList<Languages> offered(const QString &folder);
QString label(Languages choice);
std::optional<Languages> fromLabel(const QString &label);

} // namespace spelling

class SpellWorker;

// The spelling dictionary, for every composer of the program. Loading it takes seconds and a hard word's
// suggestions take up to a second, so the dictionary lives on a thread of its own: words are sent to be
// checked and their verdicts come back as signals, and the verdicts are kept here so that the text of a
// composer is looked at again without asking twice. Without a dictionary file nothing is ever misspelt.
class SpellService : public QObject
{
    Q_OBJECT

public:
    static SpellService &instance();
    ~SpellService() override;

    // Where the dictionary is read from (the .aff and .dic files); the system's Romanian one unless told
    // otherwise. Changing it drops every verdict and loads the new one on the next request.
    void useDictionary(const QString &affPath, const QString &dicPath);
    static QString systemAffPath();
    static QString systemDicPath();
    static QString systemFolder();

    // The signed-in user's choice of languages (Romanian unless they chose), kept for them between runs.
    // Choosing reloads the dictionaries, unless a test has named its own with useDictionary().
    spelling::Languages languages() const;
    void setLanguages(spelling::Languages choice);
    // Back to the system's dictionaries of the user's choice after useDictionary().
    void useSystemDictionaries();
    // The user's own words, one a line, readable by the owner only.
    static QString personalListPath();

    // The dictionary is loaded and checks words.
    bool available() const { return m_available; }
    // The verdict on `word` (in its lookup form) if it has come back: true when spelt right.
    std::optional<bool> verdict(const QString &lookupForm) const;
    // Asks for the verdicts of the words not yet known; checked() follows.
    void request(const QStringList &lookupForms);
    // Up to five corrections of `word`; suggested() follows.
    void suggest(const QString &word);
    // Adds `word` to the personal list: spelt right from now on, here and in later runs.
    void addWord(const QString &word);
    // Nothing given to the worker is still out: for tests and benchmarks, which wait on it.
    bool idle() const { return m_pending == 0; }

    static constexpr int kMaxSuggestions = 5;

signals:
    void availableChanged();
    // New verdicts have come back.
    void checked();
    void suggested(const QString &word, const QStringList &suggestions);
    // The personal list grew: words thought misspelt may now be right.
    void wordsAdded();

    // To the worker.
    void loadRequested(const QList<zav::spelling::Dictionary> &dictionaries, const QStringList &personal);
    void languagesChanged();
    void checkRequested(const QStringList &words);
    void suggestRequested(const QString &word);
    void addRequested(const QString &word);

private:
    explicit SpellService(QObject *parent);
    void start();
    void stop();
    void ensureLoaded();
    QStringList readPersonal() const;

    void use(const QList<spelling::Dictionary> &dictionaries);
    static QString choiceFile(qint64 userId);

    QList<spelling::Dictionary> m_dictionaries;
    // A test named the dictionary files: the user's choice does not replace them.
    bool m_named = false;
    QThread m_thread;
    SpellWorker *m_worker = nullptr;
    QObject *m_inbox = nullptr;
    bool m_loadRequested = false;
    bool m_available = false;
    int m_pending = 0;
    QHash<QString, bool> m_verdicts;
    QSet<QString> m_asked;
};

} // namespace zav
