#include "voice/PasteTarget.h"

#include "core/CancellableTask.h"
#include "core/Scheduler.h"

#include <QCoroFuture>
#include <QtConcurrentRun>

namespace olto {

namespace {

// The code point that ends `text`, or that starts it; 0 for an empty text.
char32_t lastCodePoint(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QChar last = text.back();
    if (last.isLowSurrogate() && text.size() > 1 && text.at(text.size() - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(text.size() - 2), last);
    return last.unicode();
}

char32_t firstCodePoint(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.front();
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

// Written without spaces between words, or the punctuation of such writing (the CJK symbols and
// the full-width forms).
bool isWrittenWithoutSpaces(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
        return true;
    default:
        break;
    }
    return (c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef);
}

// What the next words never follow with a space: an opening bracket or quote, a dash or slash.
bool opensOrJoins(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Open:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return c == U'/' || c == U'¿' || c == U'¡';
    }
}

// What never comes after a space: closing brackets and the marks that end a clause.
bool closesOrEnds(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Close:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        return c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?' || c == U'%'
            || c == U'…';
    }
}

} // namespace

QCoro::Task<PasteFieldReading> readPasteField(double deadlineSeconds)
{
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    std::function<QCoro::Task<PasteFieldReading>(CancelToken)> lookUp = [](CancelToken) -> QCoro::Task<PasteFieldReading> {
        QFuture<PasteFieldReading> looking = QtConcurrent::run(&focusLookupPool(), [] {
            AccessibilityReader &reader = AccessibilityReader::shared();
            PasteFieldReading reading;
            reading.lookup = reader.focusedElement();
            if (reading.lookup.result == AccessibilityResult::Success && reading.lookup.element)
                reading.text = reader.textState(reading.lookup.element->busName, reading.lookup.element->objectPath);
            return reading;
        });
        co_return co_await looking;
    };
    std::function<QCoro::Task<PasteFieldReading>(CancelToken)> deadline =
        [deadlineSeconds](CancelToken timer) -> QCoro::Task<PasteFieldReading> {
        co_await Scheduler::shared().sleep(deadlineSeconds, timer);
        PasteFieldReading failed;
        failed.lookup.result = AccessibilityResult::Failure;
        co_return failed;
    };
    co_return co_await race<PasteFieldReading>(CancelToken::none(), std::move(lookUp), std::move(deadline));
}

PasteTargetMatch matchPasteTarget(const PasteTarget &target, std::optional<quint64> keyboardOwner,
                                  const FocusedElementLookup &now)
{
    if (target.windowId != 0 && keyboardOwner && *keyboardOwner != target.windowId)
        return PasteTargetMatch::changed;
    const bool isNowRead = now.result == AccessibilityResult::Success && now.element;
    const FocusedFieldIdentity current = focusedFieldIdentityFrom(now);
    if (target.field.isKnown()) {
        if (!isNowRead || !current.isKnown())
            return PasteTargetMatch::unknown;
        return target.field.isSameElement(current) ? PasteTargetMatch::same : PasteTargetMatch::changed;
    }
    // Nothing was known of the element at the press: the window decides, but plain words never go
    // into a password entry.
    if (isNowRead && current.isPasswordField && !target.field.isPasswordField)
        return PasteTargetMatch::changed;
    return PasteTargetMatch::same;
}

QString textJoinedAfter(const QString &before, const QString &text)
{
    const char32_t last = lastCodePoint(before);
    const char32_t first = firstCodePoint(text);
    if (!last || !first)
        return text;
    if (QChar::isSpace(last) || QChar::isSpace(first))
        return text;
    if (isWrittenWithoutSpaces(last) || isWrittenWithoutSpaces(first))
        return text;
    if (opensOrJoins(last) || closesOrEnds(first))
        return text;
    return QLatin1Char(' ') + text;
}

QCoro::Task<bool> waitForTextChange(QString busName, QString objectPath, AccessibleTextState before,
                                    double boundSeconds, double intervalSeconds)
{
    Scheduler &scheduler = Scheduler::shared();
    const double end = scheduler.now() + boundSeconds;
    for (;;) {
        // Each look is itself bounded by the reader's time-outs.
        // Named first: temporaries inside a co_await expression are not safe with this compiler.
        QFuture<std::optional<AccessibleTextState>> looking = QtConcurrent::run(&focusLookupPool(), [busName, objectPath] {
            return AccessibilityReader::shared().textState(busName, objectPath);
        });
        const std::optional<AccessibleTextState> now = co_await looking;
        if (!now || *now != before)
            co_return true;
        if (scheduler.now() >= end)
            co_return false;
        try {
            co_await scheduler.sleep(std::min(intervalSeconds, std::max(0.0, end - scheduler.now())));
        } catch (...) {
        }
    }
}

} // namespace olto
