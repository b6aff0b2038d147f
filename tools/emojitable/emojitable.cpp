// Writes the client's emoji table from Unicode's data: the order and groups of emoji-test.txt, the
// Romanian names and keywords of CLDR's annotations (plain and derived) and the English names, keeping
// only the emoji the colour font draws as one glyph. A developer's tool: the table it writes is kept in
// the repository so that neither the CLDR package nor this program is needed to build or run the client.

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QSaveFile>
#include <QTextLayout>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Annotation
{
    QString name;
    QStringList keywords;
};

// CLDR keys its annotations without the emoji presentation selector.
QString key(QString emoji)
{
    return emoji.remove(QChar(0xFE0F));
}

bool readAnnotations(const QString &path, QHash<QString, Annotation> &into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != "annotation"_L1)
            continue;
        const QString cp = key(xml.attributes().value("cp"_L1).toString());
        const bool tts = xml.attributes().value("type"_L1) == "tts"_L1;
        const QString text = xml.readElementText().trimmed();
        Annotation &a = into[cp];
        if (tts) {
            a.name = text;
        } else {
            a.keywords.clear();
            for (const QString &word : text.split(u'|'))
                a.keywords.append(word.trimmed());
        }
    }
    if (xml.hasError()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(xml.errorString()));
        return false;
    }
    return true;
}

// Whether the font shapes `emoji` into a single glyph of its own: a sequence it has no ligature for comes
// out as several glyphs (a family as its members side by side), a character it lacks as glyph 0 or from
// another font. The font maps no presentation selector, and a cluster holding one falls back whole to a
// text font (a black heart for "❤️"), so the client draws its emoji without them, and so they are
// checked.
bool drawnAsOne(const QFont &font, const QString &emoji)
{
    QTextLayout layout(key(emoji), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int visible = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const bool ours = run.rawFont().familyName() == font.family();
        const auto indexes = run.glyphIndexes();
        const auto advances = run.rawFont().advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            if (advances.value(i).x() <= 0)
                continue;
            if (!ours || indexes[i] == 0)
                return false;
            ++visible;
        }
    }
    return visible == 1;
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// The group titles shown in the picker, in emoji-test.txt's order of groups.
const QHash<QString, QString> &groupTitles()
{
    static const QHash<QString, QString> titles {
        { u"Smileys & Emotion"_s, u"Fețe și emoții"_s },
        { u"People & Body"_s, u"Oameni și corp"_s },
        { u"Animals & Nature"_s, u"Animale și natură"_s },
        { u"Food & Drink"_s, u"Mâncare și băutură"_s },
        { u"Travel & Places"_s, u"Călătorii și locuri"_s },
        { u"Activities"_s, u"Activități"_s },
        { u"Objects"_s, u"Obiecte"_s },
        { u"Symbols"_s, u"Simboluri"_s },
        { u"Flags"_s, u"Steaguri"_s },
    };
    return titles;
}

QString clean(QString field)
{
    // The table's separators never occur in Unicode's texts; this keeps a stray one from breaking a line.
    return field.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'|', u'/');
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: %s EMOJI-TEST.TXT CLDR-COMMON-DIR FONT-FILE OUT-TABLE LICENSE-NOTE\n",
            argc > 0 ? argv[0] : "emojitable");
        return 2;
    }
    const QString cldr = args[2];
    QHash<QString, Annotation> ro;
    QHash<QString, Annotation> en;
    if (!readAnnotations(cldr + "/annotations/ro.xml"_L1, ro)
        || !readAnnotations(cldr + "/annotationsDerived/ro.xml"_L1, ro)
        || !readAnnotations(cldr + "/annotations/en.xml"_L1, en)
        || !readAnnotations(cldr + "/annotationsDerived/en.xml"_L1, en))
        return 1;

    const int fontId = QFontDatabase::addApplicationFont(args[3]);
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty()) {
        std::fprintf(stderr, "cannot load the font %s\n", qPrintable(args[3]));
        return 1;
    }
    QFont font(families.first());
    font.setPixelSize(32);

    QFile test(args[1]);
    if (!test.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QString version;
    QStringList lines;
    int kept = 0;
    int undrawn = 0;
    int unnamed = 0;
    bool inGroup = false;
    QTextStream in(&test);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith("# Version:"_L1))
            version = line.mid(10).trimmed();
        if (line.startsWith("# group:"_L1)) {
            const QString group = line.mid(8).trimmed();
            inGroup = groupTitles().contains(group);
            if (inGroup)
                lines.append(u"@\t"_s + groupTitles().value(group));
            continue;
        }
        if (!inGroup || line.startsWith(u'#') || !line.contains("; fully-qualified"_L1))
            continue;
        QString emoji;
        bool toned = false;
        for (const QStringView cp :
            QStringView(line.left(line.indexOf(u';'))).split(u' ', Qt::SkipEmptyParts)) {
            const char32_t c = cp.toUInt(nullptr, 16);
            toned = toned || isSkinTone(c);
            emoji.append(QString::fromUcs4(&c, 1));
        }
        // The picker offers each emoji once; skin tones are a choice of their own.
        if (toned)
            continue;
        if (!drawnAsOne(font, emoji)) {
            ++undrawn;
            continue;
        }
        const Annotation roName = ro.value(key(emoji));
        const Annotation enName = en.value(key(emoji));
        if (roName.name.isEmpty() || enName.name.isEmpty()) {
            ++unnamed;
            continue;
        }
        QStringList keywords;
        for (const QString &word : roName.keywords) {
            if (word != roName.name && !word.isEmpty())
                keywords.append(clean(word));
        }
        lines.append(
            emoji + u'\t' + clean(roName.name) + u'\t' + clean(enName.name) + u'\t' + keywords.join(u'|'));
        ++kept;
    }

    QSaveFile out(args[4]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream text(&out);
    text << "# Generated by tools/emojitable from Unicode emoji " << version
         << " (emoji-test.txt) and CLDR's\n"
         << "# annotations; " << args[5] << "\n"
         << "# Lines: \"@<TAB>group title\", or \"emoji<TAB>Romanian name<TAB>English "
            "name<TAB>keywords|…\".\n";
    for (const QString &line : lines)
        text << line << '\n';
    text.flush();
    if (!out.commit())
        return 1;
    std::fprintf(stderr, "%d emoji kept, %d left out as the font draws them in pieces, %d without names\n",
        kept, undrawn, unnamed);
    return 0;
}
