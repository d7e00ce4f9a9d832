#include "agent/riskcheck/CommandPlan.h"

#include "agent/riskcheck/SecretContent.h"
#include "agent/riskcheck/SecretFolderLook.h"
#include "agent/riskcheck/SecretStores.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace olto::riskcheck {

namespace {

// The flags a search's words give, letters and long names alike ("-rn" gives r and n; a letter
// that takes a value ends its cluster, as getopt reads it).
struct SearchFlags {
    QSet<QChar> letters;
    QSet<QString> longNames;
    bool has(QChar letter, QStringView longName) const
    {
        for (const QString &name : longNames) {
            if (name.size() >= 3 && longName.startsWith(name))
                return true; // an unambiguous beginning, as getopt_long takes it
        }
        return letters.contains(letter);
    }
};

SearchFlags searchFlags(const CommandView &view)
{
    SearchFlags flags;
    for (const ShellWord *word : view.arguments) {
        const QString &text = word->text;
        if (text == u"--")
            break;
        if (text.startsWith(u"--")) {
            flags.longNames.insert(text.mid(2).section(u'=', 0, 0));
            continue;
        }
        if (!isShortOptionCluster(text))
            continue;
        for (qsizetype k = 1; k < text.size(); ++k) {
            flags.letters.insert(text[k]);
            if (view.program && optionIs(*view.program, QStringLiteral("-") + text[k], &ProgramOption::takesValue))
                break;
        }
    }
    return flags;
}

// A pattern that matches only its own text: no character a basic or extended expression reads.
// Alternatives ("TODO|FIXME", "TODO\|FIXME") are each such a text.
std::optional<QStringList> literalAlternatives(const QString &pattern, bool isFixed)
{
    if (isFixed)
        return pattern.split(u'\n');
    QString text = pattern;
    text.replace(QStringLiteral("\\|"), QStringLiteral("|"));
    static const QRegularExpression special(QStringLiteral("[.\\[\\]()*+?{}^$\\\\]"));
    if (text.isEmpty() || text.contains(special))
        return std::nullopt;
    return text.split(u'|');
}

// What a search looks for, as texts it matches exactly; none when it cannot be told (an
// expression, a pattern file, an expansion).
std::optional<QStringList> searchedTexts(const CommandView &view, const SearchFlags &flags)
{
    const bool isFixed = flags.has(u'F', u"fixed-strings");
    QStringList texts;
    bool patternGiven = false;
    QList<qsizetype> operandIndexes;
    const QList<FoundOption> options = ProgramTable::scanOptions(*view.program, wordTexts(view.arguments), &operandIndexes);
    for (const FoundOption &option : options) {
        if (option.spelling == u"-f" || option.spelling == u"--file")
            return std::nullopt;
        if (option.spelling == u"-e" || option.spelling == u"--regexp") {
            const std::optional<QStringList> found = literalAlternatives(option.value, isFixed);
            if (!found)
                return std::nullopt;
            texts += *found;
            patternGiven = true;
        }
    }
    if (!patternGiven) {
        if (operandIndexes.isEmpty())
            return std::nullopt;
        const ShellWord &word = *view.arguments[operandIndexes.first()];
        if (word.hasExpansion || !word.innerListIDs.isEmpty())
            return std::nullopt;
        const std::optional<QStringList> found = literalAlternatives(word.text, isFixed);
        if (!found)
            return std::nullopt;
        texts += *found;
    }
    if (texts.contains(QString()))
        return std::nullopt; // an empty text matches every line
    return texts;
}

// Whether one of the texts stands in a line of the file's start, without case; a file longer
// than what is looked at may hold it further in.
bool mayPrintLineOf(const QString &path, const QStringList &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > SecretContent::maxBytesLooked)
        return true;
    const QString content = QString::fromUtf8(file.read(SecretContent::maxBytesLooked));
    return std::any_of(texts.begin(), texts.end(),
                       [&content](const QString &text) { return content.contains(text, Qt::CaseInsensitive); });
}

} // namespace

// A search that prints the names of the files it matched, how many lines matched or only
// whether one did (`grep -c`, `rg -l`, `grep -q`): none of a file's text.
bool showsNoFileContent(const CommandView &view)
{
    // The first field of NAME=VALUE lines is the name (cut -d= -f1 .env), never the value.
    if (view.isReadBy(ProgramReader::cutsFields)) {
        QString delimiter;
        QString fields;
        for (const FoundOption &option : view.use.options) {
            if (option.spelling == u"-d" || option.spelling == u"--delimiter")
                delimiter = option.value;
            else if (option.spelling == u"-f" || option.spelling == u"--fields")
                fields = option.value;
            else if (option.spelling != u"-s" && option.spelling != u"--only-delimited")
                return false;
        }
        return delimiter == u"=" && fields == u"1";
    }
    if (!view.isReadBy(ProgramReader::searchesText))
        return false;
    const SearchFlags flags = searchFlags(view);
    return flags.has(u'l', u"files-with-matches") || flags.has(u'L', u"files-without-match")
        || flags.has(u'c', u"count") || flags.has(u'q', u"quiet") || flags.longNames.contains(QStringLiteral("silent"));
}

// Whether a recursive read of a folder would print a file of it that holds a secret: a search
// whose literal text stands in no such file prints none of them; a walk past the bound of looks
// is not known, and the whole command asks for that.
bool printsSecretBelow(const CommandView &view, const QString &folder, const ProtectedPaths &paths)
{
    if (!QFileInfo(folder).isDir())
        return false;
    const bool isSearch = view.isReadBy(ProgramReader::searchesText);
    if (isSearch && showsNoFileContent(view))
        return false;
    const SearchFlags flags = isSearch ? searchFlags(view) : SearchFlags();
    const bool skipsHidden = view.isReadBy(ProgramReader::skipsHiddenFiles) && !flags.has(u'.', u"hidden")
        && !flags.has(u'u', u"unrestricted") && !flags.has(u'\0', u"no-ignore");
    const SecretFolderLook::Found found = SecretFolderLook::look(folder, paths.home(), skipsHidden);
    if (!found.isComplete)
        return true;
    if (found.secretFiles.isEmpty())
        return false;
    // Context lines, inverted matches and whole-file output print more than the matched text.
    if (!isSearch || flags.has(u'v', u"invert-match") || flags.has(u'A', u"after-context")
        || flags.has(u'B', u"before-context") || flags.has(u'C', u"context"))
        return true;
    const std::optional<QStringList> texts = searchedTexts(view, flags);
    if (!texts)
        return true;
    return std::any_of(found.secretFiles.begin(), found.secretFiles.end(),
                       [&texts](const QString &path) { return mayPrintLineOf(path, *texts); });
}

} // namespace olto::riskcheck
