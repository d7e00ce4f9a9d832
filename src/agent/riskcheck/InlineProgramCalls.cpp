#include "agent/riskcheck/InlineProgramAnalyzer.h"

namespace olto::inlineprogram {

bool Analyzer::isLiteral(const Range &range) const
{
    for (qsizetype k = range.begin; k < range.end; ++k) {
        const Token &token = m_tokens[k];
        if (token.kind == Token::Kind::text && token.isPlain)
            continue;
        if (token.kind == Token::Kind::number)
            continue;
        if (token.kind == Token::Kind::symbol
            && (token.value == u"{" || token.value == u"}" || token.value == u"[" || token.value == u"]"
                || token.value == u"," || token.value == u":" || token.value == u"=>" || token.value == u"-"))
            continue;
        if (token.kind == Token::Kind::name
            && (token.value == u"True" || token.value == u"False" || token.value == u"None" || token.value == u"true"
                || token.value == u"false" || token.value == u"null" || token.value == u"nil"))
            continue;
        // A table's keys: {a: 1}
        if (token.kind == Token::Kind::name && isSymbolAt(k + 1, u':'))
            continue;
        return false;
    }
    return true;
}

void Analyzer::addUse(const FileUse &use)
{
    if (m_uses.files.size() >= maxUses) {
        m_uses.isNotPlaced = true;
        return;
    }
    const QString key = QString::number(int(use.kind)) + u':' + use.path + u':' + use.sourceName;
    if (!m_seenUses.contains(key)) {
        m_seenUses.insert(key);
        m_uses.files.append(use);
    }
}

void Analyzer::namePath(const QString &path)
{
    if (m_seenPaths.contains(path))
        return;
    if (m_uses.namedPaths.size() >= maxUses) {
        m_uses.isNotPlaced = true;
        return;
    }
    m_seenPaths.insert(path);
    m_uses.namedPaths.append(path);
}

void Analyzer::addFile(FileUse::Kind kind, const std::optional<Range> &range, const QString &sourceName)
{
    const std::optional<QString> path = range ? pathAt(*range) : std::nullopt;
    if (!path || path->isEmpty()) {
        m_uses.isNotPlaced = true;
        return;
    }
    addUse({kind, *path, sourceName, false, false});
    namePath(*path);
}

void Analyzer::copies(const Call &call, bool moves)
{
    const std::optional<Range> source = argument(call, 0, QLatin1StringView("src"));
    const std::optional<QString> sourcePath = source ? pathAt(*source) : std::nullopt;
    if (moves)
        addFile(FileUse::Kind::movesFrom, source);
    else
        addRead(source);
    addFile(moves ? FileUse::Kind::movesTo : FileUse::Kind::copiesTo, argument(call, 1, QLatin1StringView("dst")),
            sourcePath ? baseNameOf(*sourcePath) : QString());
}

void Analyzer::opens(const std::optional<Range> &path, const std::optional<Range> &mode)
{
    OpenMode kind = OpenMode::reads;
    if (mode) {
        const std::optional<QString> text = textAt(*mode);
        if (text) {
            kind = openModeOf(*text);
        } else {
            bool writes = false; // os.open flags, fs.constants
            for (qsizetype k = mode->begin; k < mode->end; ++k) {
                const QString &value = m_tokens[k].value;
                writes = writes || value.contains(u"WRONLY") || value.contains(u"RDWR") || value.contains(u"CREAT")
                    || value.contains(u"TRUNC") || value.contains(u"APPEND");
            }
            kind = writes ? OpenMode::writes : isLiteral(*mode) ? OpenMode::reads : OpenMode::unknown;
        }
    }
    switch (kind) {
    case OpenMode::reads: addRead(path); break;
    case OpenMode::writes: addFile(FileUse::Kind::writes, path); break;
    case OpenMode::appends: addFile(FileUse::Kind::appends, path); break;
    case OpenMode::pipes:
    case OpenMode::unknown: m_uses.isNotPlaced = true; break;
    }
}

void Analyzer::perlOpens(const Call &call)
{
    if (call.positional.size() >= 3) {
        opens(call.positional[2], call.positional[1]);
        return;
    }
    const std::optional<QString> spec = call.positional.size() == 2 ? textAt(call.positional[1]) : std::nullopt;
    if (!spec) {
        m_uses.isNotPlaced = true;
        return;
    }
    QString rest = spec->trimmed();
    qsizetype modeLength = 0;
    while (modeLength < rest.size() && (rest[modeLength] == u'>' || rest[modeLength] == u'<' || rest[modeLength] == u'+'
                                        || rest[modeLength] == u'|' || rest[modeLength] == u'-'))
        ++modeLength;
    const OpenMode mode = openModeOf(rest.left(modeLength).isEmpty() ? QStringView(u"<") : QStringView(rest).left(modeLength));
    const QString path = rest.mid(modeLength).trimmed();
    if (mode == OpenMode::pipes || rest.endsWith(u'|') || path.isEmpty()) {
        m_uses.isNotPlaced = true;
        return;
    }
    if (mode == OpenMode::reads) {
        m_readsFiles = true;
        namePath(path);
        return;
    }
    addUse({mode == OpenMode::appends ? FileUse::Kind::appends : FileUse::Kind::writes, path, QString(), false, false});
    namePath(path);
}

void Analyzer::runsCommand(const Call &call, bool takesWords, const std::optional<Range> &options)
{
    m_runs = true;
    if (call.positional.isEmpty()) {
        m_uses.isNotPlaced = true;
        return;
    }
    QStringList words;
    bool isShellText = false;
    const Range first = call.positional.first();
    const Token &opening = m_tokens[first.begin];
    if (opening.kind == Token::Kind::symbol && (opening.value == u"[" || opening.value == u"%") ) {
        if (!listWords(first, &words))
            return;
    } else if (const std::optional<QString> text = textAt(first)) {
        words.append(*text);
        isShellText = !takesWords || call.positional.size() == 1;
        // spawn('git', ['status']), system('git', 'status')
        for (qsizetype k = 1; k < call.positional.size(); ++k) {
            const Range &more = call.positional[k];
            if (m_tokens[more.begin].kind == Token::Kind::symbol && m_tokens[more.begin].value == u"[") {
                if (!listWords(more, &words))
                    return;
                isShellText = false;
            } else if (const std::optional<QString> word = textAt(more)) {
                words.append(*word);
                isShellText = false;
            } else if (m_tokens[more.begin].kind == Token::Kind::symbol && m_tokens[more.begin].value == u"{") {
                continue; // an options table, read below
            } else {
                m_uses.isNotPlaced = true;
                return;
            }
        }
    } else {
        m_uses.isNotPlaced = true;
        return;
    }
    QString prefix;
    if (!readRunOptions(call, options, &prefix))
        return;
    QString command;
    if (isShellText) {
        command = words.first();
    } else {
        QStringList quoted;
        for (const QString &word : words)
            quoted.append(quotedWord(word));
        command = quoted.join(u' ');
    }
    m_uses.commands.append(prefix + command);
}

bool Analyzer::listWords(const Range &list, QStringList *words)
{
    const qsizetype close = closingBracket(m_tokens, list.begin);
    if (close != list.end) {
        m_uses.isNotPlaced = true;
        return false;
    }
    for (const Range &item : splitArguments(m_tokens, {list.begin + 1, list.end - 1})) {
        const std::optional<QString> word = textAt(item);
        if (!word) {
            m_uses.isNotPlaced = true;
            return false;
        }
        words->append(*word);
    }
    return true;
}

bool Analyzer::readRunOptions(const Call &call, const std::optional<Range> &options, QString *prefix)
{
    QList<Range> arguments = call.arguments;
    if (options)
        arguments = splitArguments(m_tokens, {options->begin + 1, options->end - 1});
    for (const Range &argument : call.positional) {
        if (m_tokens[argument.begin].kind == Token::Kind::symbol && m_tokens[argument.begin].value == u"{"
            && m_language == Language::node)
            arguments = splitArguments(m_tokens, {argument.begin + 1, argument.end - 1});
    }
    for (const char *name : {"env", "executable", "preexec_fn", "shell", "argv0", "uid", "gid", "user", "group"}) {
        const std::optional<Range> value = keywordArgument(m_tokens, arguments, QLatin1StringView(name));
        if (!value)
            continue;
        const QString text = value->end - value->begin == 1 ? m_tokens[value->begin].value : QString();
        if (QLatin1StringView(name) == QLatin1StringView("shell") && (text == u"True" || text == u"true" || text == u"False" || text == u"false"))
            continue;
        m_uses.isNotPlaced = true;
        return false;
    }
    if (const std::optional<Range> cwd = keywordArgument(m_tokens, arguments, QLatin1StringView("cwd"))) {
        const std::optional<QString> path = pathAt(*cwd);
        if (!path) {
            m_uses.isNotPlaced = true;
            return false;
        }
        *prefix = QStringLiteral("cd ") + quotedWord(*path) + QStringLiteral(" && ");
    }
    return true;
}

void Analyzer::apply(qsizetype i, const CallShape &shape)
{
    const LazyCall call(*this, i);
    const auto at = [&](int index, QLatin1StringView keyword = {}) { return argument(call, index, keyword); };
    switch (shape.action) {
    case CallAction::none: break;
    case CallAction::creates: addFile(FileUse::Kind::creates, at(shape.path, QLatin1StringView("path"))); break;
    case CallAction::writes: addFile(FileUse::Kind::writes, at(shape.path)); break;
    case CallAction::appends: addFile(FileUse::Kind::appends, at(shape.path)); break;
    case CallAction::deletes: m_uses.deletes = true; break;
    case CallAction::erases: m_uses.erases = true; break;
    case CallAction::copies: copies(call, false); break;
    case CallAction::moves: copies(call, true); break;
    case CallAction::linksTo: addFile(FileUse::Kind::linksTo, at(shape.path, QLatin1StringView("dst"))); break;
    case CallAction::changesMode: addFile(FileUse::Kind::changesMode, at(shape.path, QLatin1StringView("path"))); break;
    case CallAction::reads: addRead(at(shape.path)); break;
    case CallAction::looks:
        if (const std::optional<Range> path = at(shape.path); path && pathAt(*path))
            namePath(*pathAt(*path));
        break;
    case CallAction::opens: {
        std::optional<Range> mode = at(shape.second, QLatin1StringView("mode"));
        if (!mode)
            mode = at(shape.second, QLatin1StringView("flags"));
        opens(at(shape.path, QLatin1StringView("file")), mode);
        break;
    }
    case CallAction::runsText: runsCommand(call, false); break;
    case CallAction::runsWords: runsCommand(call, true); break;
    }
}

bool Analyzer::explainsPython(qsizetype i, const QString &name, const QString &owner)
{
    const LazyCall call(*this, i);
    if (ownedBy(owner, u"shutil") && name == u"copytree") {
        addRead(argument(call, 0, QLatin1StringView("src")));
        const bool merges = keywordArgument(m_tokens, call->arguments, QLatin1StringView("dirs_exist_ok")).has_value();
        addFile(merges ? FileUse::Kind::copiesTo : FileUse::Kind::creates, argument(call, 1, QLatin1StringView("dst")));
        return true;
    }
    // pathlib: the receiver is the path.
    static const QSet<QString> pathMethods = setOf({"write_text", "write_bytes", "open", "mkdir", "touch", "unlink",
                                                    "rmdir", "rename", "replace", "symlink_to", "hardlink_to", "chmod",
                                                    "lchmod", "read_text", "read_bytes"});
    if (pathMethods.contains(name) && !owner.isEmpty()) {
        const std::optional<Range> receiver = receiverOf(i);
        if (name == u"write_text" || name == u"write_bytes")
            addFile(FileUse::Kind::writes, receiver);
        else if (name == u"open")
            opens(receiver, argument(call, 0, QLatin1StringView("mode")));
        else if (name == u"mkdir" || name == u"touch")
            addFile(FileUse::Kind::creates, receiver);
        else if (name == u"unlink" || name == u"rmdir")
            m_uses.deletes = true;
        else if (name == u"rename" || name == u"replace") {
            addFile(FileUse::Kind::movesFrom, receiver);
            const std::optional<QString> from = receiver ? pathAt(*receiver) : std::nullopt;
            addFile(FileUse::Kind::movesTo, argument(call, 0, QLatin1StringView("target")), from ? baseNameOf(*from) : QString());
        } else if (name == u"symlink_to" || name == u"hardlink_to")
            addFile(FileUse::Kind::linksTo, receiver);
        else if (name == u"chmod" || name == u"lchmod")
            addFile(FileUse::Kind::changesMode, receiver);
        else
            addRead(receiver);
        return true;
    }
    // urllib and requests: a fetch sends nothing but its address; data, json and files do.
    if (name == u"urlopen" || name == u"urlretrieve") {
        std::optional<Range> url = argument(call, 0, QLatin1StringView("url"));
        if (url && isNameAt(url->begin, u"Request")) {
            const Call request = callAt(url->begin);
            sends(argument(request, 1, QLatin1StringView("data")));
            url = argument(request, 0, QLatin1StringView("url"));
        }
        fetches(url);
        if (name == u"urlopen")
            sends(argument(call, 1, QLatin1StringView("data")));
        else if (argument(call, 1, QLatin1StringView("filename")))
            addFile(FileUse::Kind::writes, argument(call, 1, QLatin1StringView("filename")));
        return true;
    }
    if (name == u"Request" && (owner.isEmpty() || ownedBy(owner, u"request") || ownedBy(owner, u"urllib2")))
        return true; // judged where it is opened
    if ((name == u"request" || name == u"error" || name == u"parse") && ownedBy(owner, u"urllib"))
        return true; // parts of the module
    if (name == u"error" && ownedBy(owner, u"request"))
        return true;
    if (ownedBy(owner, u"requests") || ownedBy(owner, u"httpx")) {
        static const QSet<QString> methods = setOf({"get", "head", "options", "post", "put", "patch", "delete", "request"});
        if (methods.contains(name)) {
            const qsizetype urlIndex = name == u"request" ? 1 : 0;
            fetches(argument(call, urlIndex, QLatin1StringView("url")));
            for (const char *payload : {"data", "json", "files", "content"})
                sends(keywordArgument(m_tokens, call->arguments, QLatin1StringView(payload)));
            if (name != u"get" && name != u"head" && name != u"options" && name != u"delete")
                sends(argument(call, urlIndex + 1));
            return true;
        }
        static const QSet<QString> values = setOf({"exceptions", "RequestException", "HTTPError", "codes", "Timeout",
                                                   "ConnectionError"});
        return values.contains(name);
    }
    return false;
}

bool Analyzer::explainsNode(qsizetype i, const QString &name, const QString &owner)
{
    const LazyCall call(*this, i);
    if (name == u"fetch" && owner.isEmpty()) {
        fetches(argument(call, 0));
        if (const std::optional<Range> options = argument(call, 1)) {
            if (isSymbolAt(options->begin, u'{')) {
                const QList<Range> keys = splitArguments(m_tokens, {options->begin + 1, options->end - 1});
                sends(keywordArgument(m_tokens, keys, QLatin1StringView("body")));
                for (const Range &key : keys) {
                    if (key.end - key.begin == 1 && isNameAt(key.begin, u"body"))
                        m_sendsUnknown = true; // { body } shorthand
                }
            } else {
                m_sendsUnknown = true;
            }
        }
        return true;
    }
    if ((ownedBy(owner, u"https") || ownedBy(owner, u"http")) && name == u"get") {
        fetches(argument(call, 0));
        return true;
    }
    if (ownedBy(owner, u"axios")) {
        if (name == u"get" || name == u"head") {
            fetches(argument(call, 0));
            return true;
        }
        if (name == u"post" || name == u"put" || name == u"patch") {
            fetches(argument(call, 0));
            sends(argument(call, 1));
            return true;
        }
    }
    return false;
}

bool Analyzer::explainsRuby(qsizetype i, const QString &name, const QString &owner)
{
    if (owner.section(u'.', -1) == u"HTTP" && (name == u"get" || name == u"get_response" || name == u"get_print")) {
        const LazyCall call(*this, i);
        fetches(isNameAt(i + 2, u"URI") || isNameAt(i + 1, u"URI") ? std::nullopt : argument(call, 0));
        return true;
    }
    if (name == u"FileUtils" || name == u"Open3")
        return isSymbolAt(i + 1, u'.');
    if (name == u"HTTP" || name == u"Net")
        return isSymbolAt(i + 1, u"::");
    return false;
}

bool Analyzer::explainsPhp(qsizetype i, const QString &name, const QString &owner)
{
    if (!owner.isEmpty() || name != u"file_put_contents")
        return false;
    const LazyCall call(*this, i);
    bool appends = false;
    for (const Range &argument : call->arguments) {
        for (qsizetype k = argument.begin; k < argument.end; ++k)
            appends = appends || isNameAt(k, u"FILE_APPEND");
    }
    addFile(appends ? FileUse::Kind::appends : FileUse::Kind::writes, argument(call, 0));
    return true;
}

} // namespace olto::inlineprogram
