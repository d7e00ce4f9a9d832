#include "voice/FocusedTextField.h"

#include "core/CancellableTask.h"
#include "core/ConsoleLine.h"
#include "core/Scheduler.h"
#include "core/SerialThreadPool.h"
#include "platform/PrimarySelection.h"
#include "platform/SyntheticInput.h"

#include <QCoroFuture>
#include <QHash>
#include <QtConcurrentRun>

namespace olto {

namespace {

bool isAcceptedTextRole(AccessibleRole role)
{
    return role == AccessibleRole::TextField || role == AccessibleRole::TextArea || role == AccessibleRole::ComboBox;
}

struct RawLookups {
    FocusedElementLookup element;
    std::optional<FocusedSelectionLookup> selection;
};

bool isPasswordRole(const AccessibleElementInfo &element)
{
    return element.roleName == QStringLiteral("password text");
}

} // namespace

QThreadPool &focusLookupPool()
{
    static QThreadPool *pool = SerialThreadPool::create();
    return *pool;
}

FocusedFieldIdentity focusedFieldIdentityFrom(const FocusedElementLookup &lookup)
{
    if (lookup.result != AccessibilityResult::Success || !lookup.element)
        return {};
    return {lookup.element->busName, lookup.element->objectPath, isPasswordRole(*lookup.element)};
}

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

    info.isPasswordField = isPasswordRole(element);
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
        co_return co_await QtConcurrent::run(&focusLookupPool(), [withSelection] {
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
    reading.identity = focusedFieldIdentityFrom(lookups.element);
    if (lookups.selection)
        reading.selectedText = selectedTextFrom(*lookups.selection);
    co_return reading;
}

void simulateCopyKeystroke()
{
    ModifierFlags modifiers = ModifierKey::Control;
    const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow();
    if (window && isTerminalWindow(*window))
        modifiers |= ModifierKey::Shift;
    SyntheticInput::shared().sendKeyCombination(modifiers, Qt::Key_C);
}

PasteMethod pasteMethodFor(const ActiveWindowInfo &window)
{
    static const QHash<QString, PasteMethod> terminals = [] {
        QHash<QString, PasteMethod> table;
        for (const char *name : {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode", "rxvt-unicode", "aterm"})
            table.insert(QLatin1String(name), PasteMethod::shiftInsert);
        for (const char *name :
             {"gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "konsole", "org.kde.konsole",
              "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "tilix", "com.gexperts.tilix", "terminator",
              "kitty", "alacritty", "org.wezfurlong.wezterm", "wezterm", "foot", "st", "st-256color", "terminology",
              "sakura", "guake", "yakuake", "org.kde.yakuake", "tilda", "termite", "deepin-terminal", "kgx",
              "org.gnome.console", "ptyxis", "org.gnome.ptyxis", "cool-retro-term"})
            table.insert(QLatin1String(name), PasteMethod::controlShiftV);
        // Terminals named only in general, or whose paste keys differ between versions.
        for (const char *name : {"eterm", "x-terminal-emulator"})
            table.insert(QLatin1String(name), PasteMethod::typed);
        return table;
    }();
    for (const QString &name : {window.wmClassInstance, window.wmClassName, window.gtkApplicationId,
                                window.kdeDesktopFile}) {
        const auto found = terminals.constFind(name.toLower());
        if (found != terminals.constEnd())
            return *found;
    }
    return PasteMethod::controlV;
}

bool isTerminalWindow(const ActiveWindowInfo &window)
{
    return pasteMethodFor(window) != PasteMethod::controlV;
}

} // namespace olto
