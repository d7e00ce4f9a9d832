#include "voice/FocusedTextField.h"

#include "core/CancellableTask.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "core/SerialThreadPool.h"
#include "platform/PrimarySelection.h"
#include "platform/SyntheticInput.h"

#include <QCoroFuture>
#include <QSet>
#include <QtConcurrentRun>

namespace olto {

namespace {

bool isAcceptedTextRole(AccessibleRole role)
{
    return role == AccessibleRole::TextField || role == AccessibleRole::TextArea || role == AccessibleRole::ComboBox;
}

void simulateCommandKeystroke(int key)
{
    ModifierFlags modifiers = ModifierKey::Control;
    const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow();
    if (window && isTerminalWindow(*window))
        modifiers |= ModifierKey::Shift;
    SyntheticInput::shared().sendKeyCombination(modifiers, key);
}

// One thread: a second press queues behind a lookup still waiting for a slow application
// instead of asking the accessibility bus twice at once.
QThreadPool &lookupPool()
{
    static QThreadPool *pool = SerialThreadPool::create();
    return *pool;
}

struct RawLookups {
    FocusedElementLookup element;
    std::optional<FocusedSelectionLookup> selection;
};

} // namespace

FocusedTextInputInfo currentFocusedTextInputInfo()
{
    return focusedTextInputInfoFrom(AccessibilityReader::shared().focusedElement());
}

FocusedTextInputInfo focusedTextInputInfoFrom(const FocusedElementLookup &lookup)
{
    consoleLine(QStringLiteral("⌨️ Dictation AX: focusedElement lookup axResult=") + QString::number(int(lookup.result))
                + QStringLiteral(" gotRef=") + boolText(lookup.element.has_value()));
    if (lookup.result != AccessibilityResult::Success || !lookup.element)
        return {};
    const AccessibleElementInfo &element = *lookup.element;

    const QString role = element.roleName.isEmpty() ? QStringLiteral("unknown") : element.roleName;
    consoleLine(QStringLiteral("⌨️ Dictation AX: focused element role=") + role);

    // Accessibility on Linux states editability as flags: an element is writable when it says it
    // is editable and does not say it is read-only.
    const bool isExplicitlyReadOnly = element.isReadOnly || !element.isEditable;
    FocusedTextInputInfo info;
    info.isTextInput = isAcceptedTextRole(element.role) && !isExplicitlyReadOnly;
    consoleLine(QStringLiteral("⌨️ Dictation AX: isExplicitlyReadOnly=") + boolText(isExplicitlyReadOnly)
                + QStringLiteral(" → isTextInput=") + boolText(info.isTextInput));
    if (!info.isTextInput)
        return info;

    info.isPasswordField = element.roleName == QStringLiteral("password text");
    info.placeholderText = element.placeholderText;
    if (!element.description.isEmpty())
        info.fieldLabel = element.description;
    else if (!element.name.isEmpty())
        info.fieldLabel = element.name;
    return info;
}

std::optional<QString> currentSelectedText()
{
    return selectedTextFrom(AccessibilityReader::shared().focusedSelection());
}

std::optional<QString> selectedTextFrom(const FocusedSelectionLookup &lookup)
{
    std::optional<QString> text;
    if (lookup.hasTextElement) {
        text = lookup.selectedText;
    } else if (const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow()) {
        // PRIMARY keeps whatever was selected last, anywhere and however long ago: it stands in
        // for the selection only when the active application made it.
        text = PrimarySelection::shared().textOwnedBy(*window);
    }
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<FocusedFieldReading> readFocusedField(bool withSelection, double deadlineSeconds, CancelToken token)
{
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    std::function<QCoro::Task<RawLookups>(CancelToken)> lookUp = [withSelection](CancelToken) -> QCoro::Task<RawLookups> {
        co_return co_await QtConcurrent::run(&lookupPool(), [withSelection] {
            AccessibilityReader &reader = AccessibilityReader::shared();
            RawLookups lookups;
            lookups.element = reader.focusedElement();
            if (withSelection)
                lookups.selection = reader.focusedSelection();
            return lookups;
        });
    };
    // An application that has not answered by then is taken as not answering at all, as the
    // bounded lookups themselves would: no field, and for the selection only PRIMARY.
    std::function<QCoro::Task<RawLookups>(CancelToken)> deadline =
        [withSelection, deadlineSeconds](CancelToken timer) -> QCoro::Task<RawLookups> {
        co_await Scheduler::shared().sleep(deadlineSeconds, timer);
        RawLookups failed;
        failed.element.result = AccessibilityResult::Failure;
        if (withSelection)
            failed.selection = FocusedSelectionLookup();
        co_return failed;
    };
    const RawLookups lookups = co_await race<RawLookups>(token, std::move(lookUp), std::move(deadline));
    FocusedFieldReading reading;
    reading.field = focusedTextInputInfoFrom(lookups.element);
    if (lookups.selection)
        reading.selectedText = selectedTextFrom(*lookups.selection);
    co_return reading;
}

void simulateCopyKeystroke()
{
    simulateCommandKeystroke(Qt::Key_C);
}

void simulatePasteKeystroke()
{
    simulateCommandKeystroke(Qt::Key_V);
}

bool isTerminalWindow(const ActiveWindowInfo &window)
{
    static const QSet<QString> terminals = {
        QStringLiteral("xterm"),          QStringLiteral("uxterm"),         QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),           QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),        QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),     QStringLiteral("qterminal"),      QStringLiteral("tilix"),
        QStringLiteral("terminator"),     QStringLiteral("kitty"),          QStringLiteral("alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("wezterm"), QStringLiteral("foot"),
        QStringLiteral("st"),             QStringLiteral("st-256color"),    QStringLiteral("terminology"),
        QStringLiteral("sakura"),         QStringLiteral("guake"),          QStringLiteral("yakuake"),
        QStringLiteral("tilda"),          QStringLiteral("termite"),        QStringLiteral("deepin-terminal"),
        QStringLiteral("kgx"),            QStringLiteral("org.gnome.console"), QStringLiteral("ptyxis"),
        QStringLiteral("org.gnome.ptyxis"), QStringLiteral("cool-retro-term"), QStringLiteral("eterm"),
        QStringLiteral("x-terminal-emulator"),
    };
    return terminals.contains(window.wmClassInstance.toLower()) || terminals.contains(window.wmClassName.toLower());
}

} // namespace olto
