#include "agent/riskcheck/InlineProgramAnalyzer.h"
#include "agent/riskcheck/SecretContent.h"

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

void Analyzer::copies(const std::optional<Range> &source, const std::optional<Range> &target, bool moves)
{
    const std::optional<QString> sourcePath = source ? pathAt(*source) : std::nullopt;
    if (moves)
        addFile(FileUse::Kind::movesFrom, source);
    else
        addRead(source);
    addFile(moves ? FileUse::Kind::movesTo : FileUse::Kind::copiesTo, target, sourcePath ? baseNameOf(*sourcePath) : QString());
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

void Analyzer::apply(qsizetype i, const CallShape &shape, const QString &owner)
{
    const LazyCall call(*this, i);
    // An argument by its position, the value the method is called on, or a keyword.
    const auto at = [&](int index, QLatin1StringView keyword = {}) -> std::optional<Range> {
        if (index == valueCalledOn)
            return receiverOf(i);
        if (index < 0)
            return std::nullopt;
        return argument(call, index, keyword);
    };
    switch (shape.action) {
    case CallAction::opensSession: {
        const qsizetype close = isSymbolAt(i + 1, u'(') ? closingBracket(m_tokens, i + 1) : -1;
        if (close < 0 || !isSymbolAt(close, u'.'))
            actsUnplaced(owner, false, false);
        break;
    }
    case CallAction::none:
    case CallAction::describesRequest: // judged where it is sent
    case CallAction::givesHome:
    case CallAction::readsEnvironment: // judged with the names that spell paths
    case CallAction::environment:
    case CallAction::givesWorkingFolder:
    case CallAction::makesPath:
    case CallAction::joinsTexts:
    case CallAction::extendsPath: break;
    case CallAction::creates: addFile(FileUse::Kind::creates, at(shape.path, QLatin1StringView("path"))); break;
    case CallAction::writes: addFile(FileUse::Kind::writes, at(shape.path)); break;
    case CallAction::writesOrAppends: {
        bool appends = false;
        if (const std::optional<Range> flags = at(shape.second, QLatin1StringView("flags"))) {
            for (qsizetype k = flags->begin; k < flags->end; ++k)
                appends = appends || (m_tokens[k].kind == Token::Kind::name && m_tokens[k].value.contains(u"APPEND"));
        }
        addFile(appends ? FileUse::Kind::appends : FileUse::Kind::writes, at(shape.path));
        break;
    }
    case CallAction::appends: addFile(FileUse::Kind::appends, at(shape.path)); break;
    case CallAction::logsToFile:
        if (const std::optional<Range> file = keywordArgument(m_tokens, call->arguments, QLatin1StringView("filename"))) {
            bool replaces = false;
            if (const std::optional<Range> mode = keywordArgument(m_tokens, call->arguments, QLatin1StringView("filemode"))) {
                for (qsizetype k = mode->begin; k < mode->end; ++k)
                    replaces = replaces || m_tokens[k].kind != Token::Kind::text || m_tokens[k].value.contains(u'w');
            }
            addFile(replaces ? FileUse::Kind::writes : FileUse::Kind::appends, file);
        }
        break;
    case CallAction::deletes: m_uses.deletes = true; break;
    case CallAction::erases: m_uses.erases = true; break;
    case CallAction::copies:
    case CallAction::moves: {
        const std::optional<Range> source = at(shape.path, QLatin1StringView("src"));
        std::optional<Range> target = at(shape.second, QLatin1StringView("dst"));
        if (!target)
            target = at(shape.second, QLatin1StringView("target"));
        copies(source, target, shape.action == CallAction::moves);
        break;
    }
    case CallAction::copiesTree: {
        addRead(at(shape.path, QLatin1StringView("src")));
        const bool merges = keywordArgument(m_tokens, call->arguments, QLatin1StringView("dirs_exist_ok")).has_value();
        addFile(merges ? FileUse::Kind::copiesTo : FileUse::Kind::creates, at(shape.second, QLatin1StringView("dst")));
        break;
    }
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
    case CallAction::opensHandle: perlOpens(call); break;
    case CallAction::runsText: runsCommand(call, false); break;
    case CallAction::runsWords: runsCommand(call, true); break;
    case CallAction::stops: m_uses.stopsPrograms = true; break;
    case CallAction::setsEnvironment: m_setsEnvironment = true; break;
    case CallAction::buildsCode: m_uses.buildsCode = true; break;
    case CallAction::runs: actsUnplaced(owner, true, false); break;
    case CallAction::acts: actsUnplaced(owner, false, false); break;
    case CallAction::connects: actsUnplaced(owner, false, true); break;
    case CallAction::fetches:
    case CallAction::changes:
    case CallAction::fetchesWithOptions:
    case CallAction::downloads: requests(call, shape); break;
    }
}

void Analyzer::requests(const Call &call, const CallShape &shape)
{
    std::optional<Range> url = argument(call, shape.path, QLatin1StringView("url"));
    if (shape.action == CallAction::changes)
        m_uses.changesRemotely = true;
    // A method named before the address (requests.request('DELETE', url)) or as a keyword.
    changesBy(shape.path > 0 ? argument(call, 0, QLatin1StringView("method"))
                             : keywordArgument(m_tokens, call.arguments, QLatin1StringView("method")));
    // urlopen(Request(url, data)): the request value says what is sent.
    if (url && at(url->begin) && m_tokens[url->begin].kind == Token::Kind::name) {
        qsizetype callee = url->begin;
        while (isSymbolAt(callee + 1, u'.') && at(callee + 2) && m_tokens[callee + 2].kind == Token::Kind::name
               && callee < url->begin + 8)
            callee += 2;
        const CallShape *request = isSymbolAt(callee + 1, u'(')
            ? callShapeOf(m_language, ownerOf(callee), m_tokens[callee].value) : nullptr;
        if (request && request->action == CallAction::describesRequest) {
            const Call described = callAt(callee);
            const std::optional<Range> data = argument(described, request->second, QLatin1StringView("data"));
            sends(data);
            m_uses.changesRemotely = m_uses.changesRemotely || data.has_value();
            changesBy(keywordArgument(m_tokens, described.arguments, QLatin1StringView("method")));
            url = argument(described, request->path, QLatin1StringView("url"));
        }
    }
    fetches(url);
    for (const char *payload : {"data", "json", "files", "content"}) {
        const std::optional<Range> body = keywordArgument(m_tokens, call.arguments, QLatin1StringView(payload));
        sends(body);
        m_uses.changesRemotely = m_uses.changesRemotely || body.has_value();
    }
    switch (shape.action) {
    case CallAction::fetches:
    case CallAction::changes:
        if (shape.second >= 0 && argument(call, shape.second)) {
            sends(argument(call, shape.second));
            m_uses.changesRemotely = true; // urlopen(url, data) posts it
        }
        break;
    case CallAction::downloads:
        if (argument(call, shape.second, QLatin1StringView("filename")))
            addFile(FileUse::Kind::writes, argument(call, shape.second, QLatin1StringView("filename")));
        break;
    case CallAction::fetchesWithOptions:
        if (const std::optional<Range> options = argument(call, shape.second)) {
            if (isSymbolAt(options->begin, u'{')) {
                const QList<Range> keys = splitArguments(m_tokens, {options->begin + 1, options->end - 1});
                const std::optional<Range> body = keywordArgument(m_tokens, keys, QLatin1StringView("body"));
                sends(body);
                m_uses.changesRemotely = m_uses.changesRemotely || body.has_value();
                changesBy(keywordArgument(m_tokens, keys, QLatin1StringView("method")));
                for (const Range &key : keys) {
                    if (key.end - key.begin == 1 && isNameAt(key.begin, u"body"))
                        m_sendsUnknown = m_uses.changesRemotely = true; // { body } shorthand
                    if (key.end - key.begin == 1 && isNameAt(key.begin, u"method"))
                        m_uses.changesRemotely = true; // { method } shorthand: a method made while running
                }
            } else {
                m_sendsUnknown = true;
                m_uses.changesRemotely = true; // options made elsewhere may name any method
            }
        }
        break;
    default: break;
    }
}

// A method given to a request: only GET, HEAD and OPTIONS, written out, read without changing.
void Analyzer::changesBy(const std::optional<Range> &method)
{
    if (!method)
        return;
    const std::optional<QString> text = textAt(*method);
    if (!text || (text->compare(u"GET", Qt::CaseInsensitive) != 0 && text->compare(u"HEAD", Qt::CaseInsensitive) != 0
                  && text->compare(u"OPTIONS", Qt::CaseInsensitive) != 0))
        m_uses.changesRemotely = true;
}

} // namespace olto::inlineprogram
