#include "spellcheck.h"

#include "filestore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <hunspell.hxx>

#include <memory>

namespace zav {

using namespace Qt::Literals::StringLiterals;

namespace spelling {

namespace {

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
        while (end < chunk.size()) {
            if (isLetter(chunk.at(end)))
                ++end;
            else if (isJoiner(chunk.at(end)) && end + 1 < chunk.size() && isLetter(chunk.at(end + 1)))
                end += 2;
            else
                break;
        }
        i = end;
        const bool nextToDigit
            = (start > 0 && chunk.at(start - 1).isDigit()) || (end < chunk.size() && chunk.at(end).isDigit());
        const bool mention = start > 0 && chunk.at(start - 1) == u'@';
        const qsizetype length = end - start;
        if (nextToDigit || mention || length < 2 || length > kMaxWord)
            continue;
        const QStringView word = chunk.mid(start, length);
        if (!skip.isEmpty() && skip.contains(word.toString().toCaseFolded()))
            continue;
        out.append({ offset + start, length });
    }
}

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

} // namespace spelling

// Lives on the service's thread and is the only one to touch the dictionary.
class SpellWorker : public QObject
{
    Q_OBJECT

public:
    void load(const QString &affPath, const QString &dicPath, const QStringList &personal)
    {
        m_dictionary.reset();
        if (QFileInfo(affPath).isReadable() && QFileInfo(dicPath).isReadable()) {
            m_dictionary = std::make_unique<Hunspell>(
                QFile::encodeName(affPath).constData(), QFile::encodeName(dicPath).constData());
            // The system's dictionaries are UTF-8; one in another encoding would read our words wrongly.
            if (m_dictionary->get_dict_encoding() != "UTF-8")
                m_dictionary.reset();
        }
        // Part of the load, answered by `loaded` alone: `added` answers one addWord each.
        for (const QString &word : personal)
            remember(word);
        emit loaded(m_dictionary != nullptr);
    }

    void check(const QStringList &words)
    {
        QHash<QString, bool> verdicts;
        for (const QString &word : words)
            verdicts.insert(word, !m_dictionary || m_dictionary->spell(word.toStdString()));
        emit checked(verdicts);
    }

    void suggest(const QString &word)
    {
        QStringList out;
        if (m_dictionary) {
            for (const std::string &s : m_dictionary->suggest(spelling::lookupForm(word).toStdString())) {
                out.append(QString::fromStdString(s));
                if (out.size() == SpellService::kMaxSuggestions)
                    break;
            }
        }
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
        if (m_dictionary)
            m_dictionary->add(spelling::lookupForm(word).toStdString());
    }

    std::unique_ptr<Hunspell> m_dictionary;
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
    , m_aff(systemAffPath())
    , m_dic(systemDicPath())
{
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
    stop();
    m_aff = affPath;
    m_dic = dicPath;
    m_verdicts.clear();
    m_asked.clear();
    if (std::exchange(m_available, false))
        emit availableChanged();
    start();
}

void SpellService::ensureLoaded()
{
    if (std::exchange(m_loadRequested, true))
        return;
    ++m_pending;
    emit loadRequested(m_aff, m_dic, readPersonal());
}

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
    if (clean.isEmpty() || clean.contains(u'\n'))
        return;
    QStringList words = readPersonal();
    if (!words.contains(clean)) {
        words.append(clean);
        filestore::write(personalListPath(), (words.join(u'\n') + u'\n').toUtf8());
    }
    m_verdicts.insert(spelling::lookupForm(clean), true);
    ensureLoaded();
    ++m_pending;
    emit addRequested(clean);
    emit wordsAdded();
}

} // namespace zav

#include "spellcheck.moc"
