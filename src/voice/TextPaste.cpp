#include "voice/TextPaste.h"

#include "core/CancellableTask.h"
#include "core/Scheduler.h"
#include "platform/ActiveWindowReader.h"
#include "platform/ClipboardReader.h"
#include "platform/PrimarySelection.h"
#include "platform/SyntheticInput.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <memory>

namespace olto {

namespace {

// A window that has not fetched a secret by then is not going to; the clipboard goes back.
constexpr double maxSecretFetchSeconds = 2.0;
constexpr int pasteKeycode = 55; // the V key's position, for keys held down

// A secret on offer: the text, the mark that password managers set and clipboard managers honour
// by keeping no copy, and a notice of every fetch of the text by another application.
class SecretOffer : public QMimeData {
public:
    explicit SecretOffer(const QString &text)
    {
        setText(text);
        setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    std::function<void()> onTextFetched;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("text/plain") && onTextFetched)
            onTextFetched();
        return QMimeData::retrieveData(mimeType, type);
    }
};

std::unique_ptr<QMimeData> mimeDataOf(const ClipboardContents &contents)
{
    auto data = std::make_unique<QMimeData>();
    for (auto format = contents.cbegin(); format != contents.cend(); ++format)
        data->setData(format.key(), format.value());
    return data;
}

QClipboard *clipboard()
{
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

QCoro::Task<void> pause(double seconds)
{
    try {
        co_await Scheduler::shared().sleep(seconds);
    } catch (...) {
    }
}

// The paste keys of `method` (a method that pastes from CLIPBOARD), held for `holdSeconds`.
QCoro::Task<bool> sendPasteKeys(PasteMethod method, double holdSeconds)
{
    ModifierFlags modifiers = ModifierKey::Control;
    if (method == PasteMethod::controlShiftV)
        modifiers |= ModifierKey::Shift;
    SyntheticInput &input = SyntheticInput::shared();
    if (holdSeconds <= 0)
        co_return input.sendKeyCombination(modifiers, Qt::Key_V);
    if (!input.sendKey(pasteKeycode, modifiers, true))
        co_return false;
    co_await pause(holdSeconds);
    co_return input.sendKey(pasteKeycode, modifiers, false);
}

// A secret on CLIPBOARD for one paste: offered, pasted, and then the clipboard holds what it held
// before, as soon as the window has fetched it (fetches before the keys are a clipboard manager's
// and do not count) or when it has not within the bound. What it held is read first, without
// holding the GUI thread; when its owner did not answer, the clipboard is left empty instead.
QCoro::Task<bool> pasteSecret(QString text, PasteMethod method, PasteOptions options)
{
    if (!clipboard())
        co_return false;
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QFuture<std::optional<ClipboardContents>> reading =
        ClipboardReader::shared().read(ClipboardReader::keptFormats(), ClipboardReader::maxOwnerAnswerSeconds);
    const std::optional<ClipboardContents> before = co_await reading;
    QClipboard *board = clipboard();
    if (!board)
        co_return false;
    auto isPasteSent = std::make_shared<bool>(false);
    OneShot<void> fetched;
    auto *offer = new SecretOffer(text);
    offer->onTextFetched = [isPasteSent, fetched]() mutable {
        if (*isPasteSent)
            fetched.resume();
    };
    const QPointer<QMimeData> offered(offer);
    board->setMimeData(offer, QClipboard::Clipboard);
    co_await pause(options.clipboardSettleSeconds);
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<bool> keys = sendPasteKeys(method, options.keyHoldSeconds);
    const bool isSent = co_await std::move(keys);
    *isPasteSent = true;
    if (isSent) {
        std::function<QCoro::Task<bool>(CancelToken)> fetch = [fetched](CancelToken token) -> QCoro::Task<bool> {
            // The bound's win ends this wait too: a fetch that never comes must not leave it
            // suspended for good, holding its frame.
            QObject guard;
            token.onCancel(&guard, [fetched]() mutable { fetched.fail(std::make_exception_ptr(Cancelled())); });
            try {
                co_await fetched.wait();
            } catch (const Cancelled &) {
                co_return false;
            }
            co_return true;
        };
        std::function<QCoro::Task<bool>(CancelToken)> bound = [](CancelToken token) -> QCoro::Task<bool> {
            try {
                co_await Scheduler::shared().sleep(maxSecretFetchSeconds, token);
            } catch (...) {
            }
            co_return false;
        };
        co_await race<bool>(CancelToken::none(), std::move(fetch), std::move(bound));
    }
    // Whatever the user copied meanwhile stays; only our own offer is taken back.
    board = clipboard();
    if (board && offered && board->mimeData(QClipboard::Clipboard) == offered.data()) {
        if (before && !before->isEmpty())
            board->setMimeData(mimeDataOf(*before).release(), QClipboard::Clipboard);
        else
            board->clear(QClipboard::Clipboard);
    }
    co_return isSent;
}

// The paste itself, into `owner` (the window that holds the keyboard), the way it pastes.
QCoro::Task<PasteResult> pasteIntoKeyboardOwner(QString text, PasteOptions options,
                                                std::optional<ActiveWindowInfo> owner)
{
    if (!owner) {
        // The user finds the words where they can paste them.
        if (!options.isSecret)
            if (QClipboard *board = clipboard())
                board->setText(text, QClipboard::Clipboard);
        co_return PasteResult{PasteOutcome::noKeyboardOwner, text};
    }
    const PasteMethod method = pasteMethodFor(*owner);
    const QString pasted = textForPasteMethod(text, method);
    SyntheticInput &input = SyntheticInput::shared();
    auto result = [&pasted](bool isSent) { return PasteResult{isSent ? PasteOutcome::sent : PasteOutcome::failed, pasted}; };

    if (options.isSecret) {
        // PRIMARY has no owner to give back to once taken, and is read by a middle click anywhere:
        // a secret for a window that pastes from it is typed instead.
        if (method == PasteMethod::shiftInsert || method == PasteMethod::typed)
            co_return result(input.typeText(pasted));
        QCoro::Task<bool> secret = pasteSecret(pasted, method, options);
        co_return result(co_await std::move(secret));
    }

    if (QClipboard *board = clipboard())
        board->setText(pasted, QClipboard::Clipboard);
    switch (method) {
    case PasteMethod::controlV:
    case PasteMethod::controlShiftV: {
        co_await pause(options.clipboardSettleSeconds);
        QCoro::Task<bool> keys = sendPasteKeys(method, options.keyHoldSeconds);
        co_return result(co_await std::move(keys));
    }
    case PasteMethod::shiftInsert:
        if (PrimarySelection::shared().setText(pasted)) {
            co_await pause(options.clipboardSettleSeconds);
            co_return result(input.sendKeyCombination(ModifierKey::Shift, Qt::Key_Insert));
        }
        // Without PRIMARY of our own, Shift+Insert would paste whatever was selected last.
        co_return result(input.typeText(pasted));
    case PasteMethod::typed:
        co_return result(input.typeText(pasted));
    }
    co_return result(false);
}

// Where a paste with a target stands once the field that has the keyboard was read.
struct TargetCheck {
    std::optional<PasteOutcome> refusal; // set when nothing may be sent
    QString text;                        // the text as it goes in
    std::optional<PasteFieldReading> field;
};

QCoro::Task<TargetCheck> checkTarget(QString text, PasteOptions options, std::optional<ActiveWindowInfo> owner)
{
    TargetCheck check{std::nullopt, text, std::nullopt};
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<PasteFieldReading> reading = readPasteField(maxPasteFieldLookupSeconds);
    check.field = co_await std::move(reading);
    const PasteTargetMatch match = matchPasteTarget(
        *options.target, owner ? std::optional<quint64>(owner->windowId) : std::nullopt, check.field->lookup);
    if (match == PasteTargetMatch::changed)
        check.refusal = PasteOutcome::fieldChanged;
    else if (match == PasteTargetMatch::unknown && options.isSecret)
        check.refusal = PasteOutcome::fieldUnconfirmed;
    else if (check.field->text && !options.isSecret)
        check.text = textJoinedAfter(check.field->text->textBeforeInsertion, text);
    co_return check;
}

} // namespace

QString textForPasteMethod(const QString &text, PasteMethod method)
{
    if (method == PasteMethod::controlV)
        return text;
    static const QRegularExpression lineBreaks(QStringLiteral("\\R"));
    return QString(text).replace(lineBreaks, QStringLiteral(" "));
}

QCoro::Task<PasteResult> pasteText(QString text, PasteOptions options)
{
    if (options.target)
        co_await pause(options.focusSettleSeconds);
    const std::optional<ActiveWindowInfo> owner = ActiveWindowReader::shared().keyboardOwner();
    std::optional<PasteFieldReading> field;
    if (options.target && owner) {
        QCoro::Task<TargetCheck> checking = checkTarget(text, options, owner);
        TargetCheck check = co_await std::move(checking);
        if (check.refusal) {
            // The user finds plain words where they can paste them; a secret goes nowhere.
            if (!options.isSecret)
                if (QClipboard *board = clipboard())
                    board->setText(text, QClipboard::Clipboard);
            co_return PasteResult{*check.refusal, text};
        }
        text = check.text;
        field = check.field;
    }
    QCoro::Task<PasteResult> pasting = pasteIntoKeyboardOwner(text, options, owner);
    PasteResult result = co_await std::move(pasting);
    if (result.outcome != PasteOutcome::sent || !field || !field->text || !field->lookup.element)
        co_return result;
    // A read-only view takes the keys and changes nothing: that is not a paste that landed.
    QCoro::Task<bool> landing = waitForTextChange(field->lookup.element->busName, field->lookup.element->objectPath,
                                                  *field->text, maxPasteLandingSeconds);
    if (!co_await std::move(landing))
        result.outcome = PasteOutcome::notInserted;
    co_return result;
}

} // namespace olto
