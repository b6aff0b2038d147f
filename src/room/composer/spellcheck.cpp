/*
 * Cuts text into words and has Hunspell judge them on a separate thread, so that loading and
 * checking do not hold up the caller. SpellService keeps the verdicts, SpellWorker owns the
 * dictionaries, and requests and answers pass between them as queued signals. A caller looks a
 * word up with verdict(), sends unknown ones with request() and looks again after checked(). The
 * first request also triggers the load. Changing the dictionaries ends the thread, drops the
 * verdicts and starts a new worker.
 */
#include "spellcheck.h"

#include "api.h"
#include "filestore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <hunspell.hxx>

#include <algorithm>
#include <memory>
#include <vector>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace spelling {

namespace {

// Combining marks count, so a letter written as a base and a separate accent does not split its
// word.
bool isLetter(QChar c)
{
    return c.isLetter() || c.isMark();
}

bool isJoiner(QChar c)
{
    return c == u'-' || c == u'\'' || c == u'\u2019';
}

// Longer runs are no words a person types; the dictionary has limits of its own on them, too.
constexpr qsizetype kMaxWord = 60;

// Appends the words of one chunk without spaces; offset is the chunk's place in the whole text.
// For a chunk "într-o," at offset 10, the run passes the hyphen, stops at the comma and gives
// start 10, length 6.
void addWords(QStringView chunk, qsizetype offset, const QSet<QString> &skip, QList<Word> &out)
{
    qsizetype i = 0;
    while (i < chunk.size()) {
        if (!isLetter(chunk.at(i))) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype end = i;
        // A joiner belongs to the word only between letters, so a closing quote or a trailing
        // hyphen stays out. The step of 2 takes the joiner and the letter after it, which has just
        // been checked.
        while (end < chunk.size()) {
            if (isLetter(chunk.at(end)))
                ++end;
            else if (isJoiner(chunk.at(end)) && end + 1 < chunk.size() && isLetter(chunk.at(end + 1)))
                end += 2;
            else
                break;
        }
        i = end;
        // A run that touches a digit, like the mp of mp3, is left out, as is one right after an @.
        const bool nextToDigit
            = (start > 0 && chunk.at(start - 1).isDigit()) || (end < chunk.size() && chunk.at(end).isDigit());
        const bool mention = start > 0 && chunk.at(start - 1) == u'@';
        const qsizetype length = end - start;
        if (nextToDigit || mention || length < 2 || length > kMaxWord)
            continue;
        const QStringView word = chunk.mid(start, length);
        // The skip set must hold case-folded words, as nameWords() returns them: Ana and ANA are
        // both looked up as ana.
        if (!skip.isEmpty() && skip.contains(word.toString().toCaseFolded()))
            continue;
        out.append({ offset + start, length });
    }
}

// An @ after the first character drops the whole chunk, while one at the start, as in @ana, leaves
// the chunk to addWords(), which drops only the name after it.
bool isAddress(QStringView chunk)
{
    return chunk.contains(u"://") || chunk.startsWith(u"www.", Qt::CaseInsensitive)
        || chunk.indexOf(u'@') > 0;
}

} // namespace

QList<Word> words(QStringView text, const QSet<QString> &skip)
{
    QList<Word> found;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QStringView chunk = text.mid(i, end - i);
        if (!isAddress(chunk))
            addWords(chunk, i, skip, found);
        i = end;
    }
    return found;
}

QStringList nameWords(QStringView name)
{
    QStringList out;
    qsizetype i = 0;
    while (i < name.size()) {
        if (!isLetter(name.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < name.size() && isLetter(name.at(end)))
            ++end;
        out.append(name.mid(i, end - i).toString().toCaseFolded());
        i = end;
    }
    return out;
}

// Maps the cedilla forms of the Romanian letters to the comma-below ones, so U+015F becomes
// U+0219, and the curly apostrophe to the plain one. Verdicts are kept under this form: request()
// and verdict() take words already converted, while suggest() and addWord() take them as typed.
QString lookupForm(QStringView word)
{
    QString out = word.toString();
    for (QChar &c : out) {
        switch (c.unicode()) {
        case 0x015E:
            c = QChar(0x0218);
            break;
        case 0x015F:
            c = QChar(0x0219);
            break;
        case 0x0162:
            c = QChar(0x021A);
            break;
        case 0x0163:
            c = QChar(0x021B);
            break;
        case 0x2019:
            c = u'\'';
            break;
        default:
            break;
        }
    }
    return out;
}

QList<Dictionary> dictionariesFor(Languages choice, const QString &folder)
{
    const Dictionary ro { folder + "/ro_RO.aff"_L1, folder + "/ro_RO.dic"_L1 };
    const Dictionary en { folder + "/en_US.aff"_L1, folder + "/en_US.dic"_L1 };
    switch (choice) {
    case Languages::Romanian:
        return { ro };
    case Languages::English:
        return { en };
    case Languages::Both:
        // The order matters to SpellWorker::suggest(), which puts the first dictionary's proposal
        // ahead at each rank.
        return { ro, en };
    case Languages::None:
        break;
    }
    return {};
}

QList<Languages> offered(const QString &folder)
{
    QList<Languages> out;
    for (const Languages choice : { Languages::Romanian, Languages::English, Languages::Both }) {
        const auto needed = dictionariesFor(choice, folder);
        if (std::all_of(needed.begin(), needed.end(), [](const Dictionary &d) {
                return QFileInfo(d.aff).isReadable() && QFileInfo(d.dic).isReadable();
            }))
            out.append(choice);
    }
    out.append(Languages::None);
    return out;
}

// These texts are also what setLanguages() stores and fromLabel() reads back. If one is changed, a
// choice stored under the old text is no longer recognised and languages() falls back to Romanian.
QString label(Languages choice)
{
    switch (choice) {
    case Languages::Romanian:
        return u"Verificare: română"_s;
    case Languages::English:
        return u"Verificare: engleză"_s;
    case Languages::Both:
        return u"Verificare: română și engleză"_s;
    case Languages::None:
        break;
    }
    return u"Fără verificare"_s;
}

std::optional<Languages> fromLabel(const QString &text)
{
    for (const Languages choice :
        { Languages::Romanian, Languages::English, Languages::Both, Languages::None }) {
        if (label(choice) == text)
            return choice;
    }
    return std::nullopt;
}

} // namespace spelling

// Lives on the service's thread and is the only one to touch the dictionary.
class SpellWorker : public QObject
{
    Q_OBJECT

public:
    // Personal words go in last because remember() reaches only dictionaries already loaded.
    // Hunspell keeps such additions in memory alone, so each load needs the full list.
    void load(const QList<spelling::Dictionary> &dictionaries, const QStringList &personal)
    {
        m_dictionaries.clear();
        for (const auto &d : dictionaries) {
            if (!QFileInfo(d.aff).isReadable() || !QFileInfo(d.dic).isReadable())
                continue;
            auto dictionary = std::make_unique<Hunspell>(
                QFile::encodeName(d.aff).constData(), QFile::encodeName(d.dic).constData());
            // The system's dictionaries are UTF-8; one in another encoding would read our words wrongly.
            if (dictionary->get_dict_encoding() == "UTF-8")
                m_dictionaries.push_back(std::move(dictionary));
        }
        // Part of the load, answered by `loaded` alone: `added` answers one addWord each.
        for (const QString &word : personal)
            remember(word);
        emit loaded(!m_dictionaries.empty());
    }

    // With no dictionary loaded every word passes, so nothing is reported as misspelt. Words go to
    // Hunspell as they come, so they must already be in lookup form.
    void check(const QStringList &words)
    {
        QHash<QString, bool> verdicts;
        // A word any of the languages knows is spelt right.
        for (const QString &word : words) {
            const std::string form = word.toStdString();
            verdicts.insert(word,
                m_dictionaries.empty()
                    || std::any_of(m_dictionaries.begin(), m_dictionaries.end(),
                        [&](const auto &d) { return d->spell(form); }));
        }
        emit checked(verdicts);
    }

    void suggest(const QString &word)
    {
        // Each language's best first, in turn.
        std::vector<std::vector<std::string>> lists;
        for (const auto &d : m_dictionaries)
            lists.push_back(d->suggest(spelling::lookupForm(word).toStdString()));
        QStringList out;
        // From the lists "a, b" and "c, a", rank 0 gives a and c, rank 1 gives b and drops the
        // repeated a. A rank that no list reaches ends the loop before the maximum.
        for (size_t rank = 0; out.size() < SpellService::kMaxSuggestions; ++rank) {
            bool any = false;
            for (const auto &list : lists) {
                if (rank >= list.size())
                    continue;
                any = true;
                const QString s = QString::fromStdString(list[rank]);
                if (!out.contains(s) && out.size() < SpellService::kMaxSuggestions)
                    out.append(s);
            }
            if (!any)
                break;
        }
        // Sent back with the word as it was asked, not its lookup form, so that the asker can
        // match it.
        emit suggested(word, out);
    }

    void add(const QString &word)
    {
        remember(word);
        emit added();
    }

signals:
    void loaded(bool available);
    void checked(const QHash<QString, bool> &verdicts);
    void suggested(const QString &word, const QStringList &suggestions);
    void added();

private:
    void remember(const QString &word)
    {
        for (const auto &d : m_dictionaries)
            d->add(spelling::lookupForm(word).toStdString());
    }

    std::vector<std::unique_ptr<Hunspell>> m_dictionaries;
};

namespace {

QPointer<SpellService> s_instance;

} // namespace

SpellService &SpellService::instance()
{
    if (!s_instance)
        s_instance = new SpellService(QCoreApplication::instance());
    return *s_instance;
}

SpellService::SpellService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<spelling::Dictionary>>();
    m_thread.setObjectName(u"spelling"_s);
    start();
}

SpellService::~SpellService()
{
    stop();
}

QString SpellService::systemAffPath()
{
    return u"/usr/share/hunspell/ro_RO.aff"_s;
}

QString SpellService::systemDicPath()
{
    return u"/usr/share/hunspell/ro_RO.dic"_s;
}

QString SpellService::systemFolder()
{
    return u"/usr/share/hunspell"_s;
}

QString SpellService::choiceFile(qint64 userId)
{
    return filestore::location(u"spelling/languages-%1"_s.arg(userId));
}

// No signed-in user, no stored choice and an unknown label all give Romanian.
spelling::Languages SpellService::languages() const
{
    if (Api::userId) {
        if (const auto stored = filestore::read(choiceFile(*Api::userId))) {
            if (const auto choice = spelling::fromLabel(QString::fromUtf8(*stored)))
                return *choice;
        }
    }
    return spelling::Languages::Romanian;
}

void SpellService::setLanguages(spelling::Languages choice)
{
    if (!Api::userId || choice == languages())
        return;
    filestore::write(choiceFile(*Api::userId), spelling::label(choice).toUtf8());
    // Dictionaries named through useDictionary() stay in use; the choice is then only stored.
    if (!m_named)
        use(spelling::dictionariesFor(choice, systemFolder()));
    emit languagesChanged();
}

void SpellService::useSystemDictionaries()
{
    m_named = false;
    use(spelling::dictionariesFor(languages(), systemFolder()));
}

QString SpellService::personalListPath()
{
    return filestore::location(u"spelling/words.txt"_s);
}

void SpellService::start()
{
    m_worker = new SpellWorker;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &SpellService::loadRequested, m_worker, &SpellWorker::load);
    connect(this, &SpellService::checkRequested, m_worker, &SpellWorker::check);
    connect(this, &SpellService::suggestRequested, m_worker, &SpellWorker::suggest);
    connect(this, &SpellService::addRequested, m_worker, &SpellWorker::add);
    // Answers come to a receiver of this worker's own: when the worker is replaced, answers of the old one
    // still on their way are dropped with it.
    m_inbox = new QObject(this);
    // Each request raises m_pending by one and each answer lowers it by one, so a worker slot must
    // send exactly one answer.
    connect(m_worker, &SpellWorker::loaded, m_inbox, [this](bool available) {
        --m_pending;
        if (std::exchange(m_available, available) != available)
            emit availableChanged();
    });
    connect(m_worker, &SpellWorker::checked, m_inbox, [this](const QHash<QString, bool> &verdicts) {
        --m_pending;
        for (auto it = verdicts.begin(); it != verdicts.end(); ++it) {
            m_verdicts.insert(it.key(), it.value());
            m_asked.remove(it.key());
        }
        emit checked();
    });
    connect(m_worker, &SpellWorker::suggested, m_inbox, [this](const QString &word, const QStringList &list) {
        --m_pending;
        emit suggested(word, list);
    });
    connect(m_worker, &SpellWorker::added, m_inbox, [this] { --m_pending; });
    m_thread.start(QThread::LowPriority);
}

// The order counts: once wait() returns the worker can post no more answers, and deleting the
// inbox drops those already posted. Only then does 0 hold for m_pending. Clearing m_loadRequested
// lets the next worker get a load of its own. The caller is blocked until the worker's current
// slot returns.
void SpellService::stop()
{
    m_thread.quit();
    m_thread.wait();
    delete m_inbox;
    m_worker = nullptr;
    m_pending = 0;
    m_loadRequested = false;
}

void SpellService::useDictionary(const QString &affPath, const QString &dicPath)
{
    m_named = true;
    use({ { affPath, dicPath } });
}

void SpellService::use(const QList<spelling::Dictionary> &dictionaries)
{
    stop();
    m_dictionaries = dictionaries;
    // m_asked must go along with m_verdicts: questions put to the old worker get no answer, and a
    // word left there would not be asked again. The new dictionaries are loaded later, by the next
    // ensureLoaded().
    m_verdicts.clear();
    m_asked.clear();
    if (std::exchange(m_available, false))
        emit availableChanged();
    start();
}

// Sends one load per started worker. Callers run it before emitting their own request; queued
// signals reach the worker in order, so the load is done before the word is handled.
void SpellService::ensureLoaded()
{
    if (std::exchange(m_loadRequested, true))
        return;
    ++m_pending;
    // The signed-in user's languages, read when the dictionaries are first needed.
    if (!m_named && m_dictionaries.isEmpty() && languages() != spelling::Languages::None)
        m_dictionaries = spelling::dictionariesFor(languages(), systemFolder());
    emit loadRequested(m_dictionaries, readPersonal());
}

// An empty result means not known yet, which is different from false, misspelt.
std::optional<bool> SpellService::verdict(const QString &lookupForm) const
{
    const auto it = m_verdicts.constFind(lookupForm);
    if (it == m_verdicts.constEnd())
        return std::nullopt;
    return *it;
}

void SpellService::request(const QStringList &lookupForms)
{
    QStringList ask;
    // m_asked holds the words on their way, so one repeated in this list or in a later call is not
    // sent twice.
    for (const QString &word : lookupForms) {
        if (!m_verdicts.contains(word) && !m_asked.contains(word)) {
            m_asked.insert(word);
            ask.append(word);
        }
    }
    if (ask.isEmpty())
        return;
    // Loaded on the first word to check: a room that is only read never pays for the dictionary.
    ensureLoaded();
    ++m_pending;
    emit checkRequested(ask);
}

void SpellService::suggest(const QString &word)
{
    ensureLoaded();
    ++m_pending;
    emit suggestRequested(word);
}

QStringList SpellService::readPersonal() const
{
    const auto content = filestore::read(personalListPath());
    if (!content)
        return {};
    QStringList words;
    for (const QByteArray &line : content->split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

void SpellService::addWord(const QString &word)
{
    const QString clean = word.trimmed();
    // The personal list has one word to a line, so a word with a line break would be read back as
    // two.
    if (clean.isEmpty() || clean.contains(u'\n'))
        return;
    QStringList words = readPersonal();
    if (!words.contains(clean)) {
        words.append(clean);
        filestore::write(personalListPath(), (words.join(u'\n') + u'\n').toUtf8());
    }
    // Set before wordsAdded goes out, so that listeners already find the word right without
    // waiting for the worker.
    m_verdicts.insert(spelling::lookupForm(clean), true);
    ensureLoaded();
    ++m_pending;
    emit addRequested(clean);
    emit wordsAdded();
}

} // namespace zav

#include "spellcheck.moc"
