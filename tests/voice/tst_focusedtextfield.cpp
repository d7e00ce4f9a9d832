#include "core/ConsoleLine.h"
#include "support/FakeAccessibilityReader.h"
#include "platform/linux/X11PrimarySelection.h"
#include "support/FakeActiveWindowReader.h"
#include "support/FakePrimarySelection.h"
#include "voice/FocusedTextField.h"

#include <QTest>

using namespace olto;
using namespace olto::test;

Q_DECLARE_METATYPE(olto::AccessibleRole)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(olto::ActiveWindowInfo)

namespace {
AccessibleElementInfo element(AccessibleRole role, const QString &roleName, bool isEditable = true, bool isReadOnly = false)
{
    AccessibleElementInfo info;
    info.role = role;
    info.roleName = roleName;
    info.isEditable = isEditable;
    info.isReadOnly = isReadOnly;
    return info;
}
const std::optional<QString> absent;
} // namespace

class TestFocusedTextField : public QObject {
    Q_OBJECT
private slots:
    void textInputByRoleAndState_data()
    {
        QTest::addColumn<AccessibleRole>("role");
        QTest::addColumn<bool>("isEditable");
        QTest::addColumn<bool>("isReadOnly");
        QTest::addColumn<bool>("isTextInput");
        QTest::newRow("text field") << AccessibleRole::TextField << true << false << true;
        QTest::newRow("text area") << AccessibleRole::TextArea << true << false << true;
        QTest::newRow("editable combo box") << AccessibleRole::ComboBox << true << false << true;
        QTest::newRow("text area marked read-only") << AccessibleRole::TextArea << true << true << false;
        QTest::newRow("text area not editable") << AccessibleRole::TextArea << false << false << false;
        QTest::newRow("combo box not editable") << AccessibleRole::ComboBox << false << false << false;
        QTest::newRow("button") << AccessibleRole::Other << true << false << false;
    }
    void textInputByRoleAndState()
    {
        QFETCH(AccessibleRole, role);
        QFETCH(bool, isEditable);
        QFETCH(bool, isReadOnly);
        QFETCH(bool, isTextInput);
        FakeAccessibilityReader reader;
        AccessibleElementInfo info = element(role, QStringLiteral("r"), isEditable, isReadOnly);
        info.placeholderText = QStringLiteral("Ask");
        info.description = QStringLiteral("Search");
        reader.focus(info);
        ConsoleCapture console;
        const FocusedTextInputInfo result = currentFocusedTextInputInfo();
        QCOMPARE(result.isTextInput, isTextInput);
        // The texts come only with a text input.
        QCOMPARE(result.placeholderText, isTextInput ? std::optional<QString>(QStringLiteral("Ask")) : absent);
        QCOMPARE(result.fieldLabel, isTextInput ? std::optional<QString>(QStringLiteral("Search")) : absent);
    }

    void textsAsReported_data()
    {
        QTest::addColumn<std::optional<QString>>("placeholder");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("expectedPlaceholder");
        QTest::addColumn<std::optional<QString>>("expectedLabel");
        QTest::newRow("empty placeholder stays empty")
            << std::optional<QString>(QString()) << "Notes" << "" << std::optional<QString>(QString())
            << std::optional<QString>("Notes");
        QTest::newRow("untrimmed placeholder") << std::optional<QString>(" Ask me ") << "" << ""
                                               << std::optional<QString>(" Ask me ") << absent;
        QTest::newRow("label when no description") << absent << "" << "To:" << absent << std::optional<QString>("To:");
        QTest::newRow("description before label")
            << absent << "Recipient address" << "To:" << absent << std::optional<QString>("Recipient address");
    }
    void textsAsReported()
    {
        QFETCH(std::optional<QString>, placeholder);
        QFETCH(QString, description);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, expectedPlaceholder);
        QFETCH(std::optional<QString>, expectedLabel);
        FakeAccessibilityReader reader;
        AccessibleElementInfo info = element(AccessibleRole::TextField, QStringLiteral("entry"));
        info.placeholderText = placeholder;
        info.description = description;
        info.name = name;
        reader.focus(info);
        ConsoleCapture console;
        const FocusedTextInputInfo result = currentFocusedTextInputInfo();
        QVERIFY(result.isTextInput);
        QCOMPARE(result.placeholderText, expectedPlaceholder);
        QCOMPARE(result.fieldLabel, expectedLabel);
    }

    void consoleLines()
    {
        FakeAccessibilityReader reader;
        reader.focus(element(AccessibleRole::TextArea, QStringLiteral("text"), true, true));
        ConsoleCapture console;
        currentFocusedTextInputInfo();
        QCOMPARE(console.lines(), (QStringList{
                                      "⌨️ Dictation AX: focusedElement lookup axResult=0 gotRef=true",
                                      "⌨️ Dictation AX: focused element role=text",
                                      "⌨️ Dictation AX: isExplicitlyReadOnly=true → isTextInput=false",
                                  }));

        console.clear();
        reader.focus(element(AccessibleRole::Other, QString()));
        currentFocusedTextInputInfo();
        QCOMPARE(console.lines().value(1), QStringLiteral("⌨️ Dictation AX: focused element role=unknown"));
    }

    void failedLookupIsNotATextInput_data()
    {
        QTest::addColumn<int>("result");
        QTest::newRow("no accessibility bus") << int(AccessibilityResult::NotAvailable);
        QTest::newRow("nothing focused") << int(AccessibilityResult::NoFocusedElement);
        QTest::newRow("application not answering") << int(AccessibilityResult::Failure);
    }
    void failedLookupIsNotATextInput()
    {
        QFETCH(int, result);
        FakeAccessibilityReader reader;
        reader.element = {AccessibilityResult(result), std::nullopt};
        ConsoleCapture console;
        QCOMPARE(currentFocusedTextInputInfo(), FocusedTextInputInfo{});
        QCOMPARE(console.lines(),
                 QStringList{QStringLiteral("⌨️ Dictation AX: focusedElement lookup axResult=%1 gotRef=false").arg(result)});
    }

    void selectedText_data()
    {
        QTest::addColumn<bool>("hasTextElement");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<std::optional<QString>>("primary");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<bool>("hasActiveWindow");
        QTest::addColumn<bool>("isPrimaryFromActiveApplication");
        QTest::newRow("selection as read") << true << "brave" << absent << std::optional<QString>("brave") << true << true;
        QTest::newRow("spaces and newline kept") << true << "  two words\n" << absent
                                                 << std::optional<QString>("  two words\n") << true << true;
        QTest::newRow("blank selection") << true << " \n\t " << absent << absent << true << true;
        QTest::newRow("no selection ignores primary") << true << "" << std::optional<QString>("old") << absent << true << true;
        QTest::newRow("no text element uses primary") << false << "" << std::optional<QString>(" from primary ")
                                                      << std::optional<QString>(" from primary ") << true << true;
        QTest::newRow("primary of another application") << false << "" << std::optional<QString>("selected long ago")
                                                        << absent << true << false;
        QTest::newRow("no active window ignores primary") << false << "" << std::optional<QString>("stray") << absent
                                                          << false << true;
        QTest::newRow("blank primary") << false << "" << std::optional<QString>("  ") << absent << true << true;
        QTest::newRow("nothing anywhere") << false << "" << absent << absent << true << true;
    }
    void selectedText()
    {
        QFETCH(bool, hasTextElement);
        QFETCH(QString, selected);
        QFETCH(std::optional<QString>, primary);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, hasActiveWindow);
        QFETCH(bool, isPrimaryFromActiveApplication);
        FakeAccessibilityReader reader;
        FakePrimarySelection primarySelection;
        FakeActiveWindowReader windows;
        if (hasActiveWindow)
            windows.window = ActiveWindowInfo{42, QStringLiteral("gedit"), QStringLiteral("Gedit"), 7};
        reader.selection = {hasTextElement, selected};
        primarySelection.value = primary;
        primarySelection.isOwnedByActiveApplication = isPrimaryFromActiveApplication;
        ConsoleCapture console;
        QCOMPARE(currentSelectedText(), expected);
        QVERIFY(console.lines().isEmpty());
    }

    // Whose PRIMARY counts: the owner window and the active window share the client's id bits,
    // or the owner says it belongs to the active window's process.
    void primaryOwnerBelongsToTheActiveApplication_data()
    {
        QTest::addColumn<quint64>("owner");
        QTest::addColumn<qint64>("ownerProcessId");
        QTest::addColumn<quint64>("activeWindow");
        QTest::addColumn<qint64>("activeProcessId");
        QTest::addColumn<bool>("expected");
        QTest::newRow("same client") << quint64(0x00600004) << qint64(0) << quint64(0x00600021) << qint64(7) << true;
        QTest::newRow("another client") << quint64(0x00800004) << qint64(0) << quint64(0x00600021) << qint64(7) << false;
        QTest::newRow("another client of the same process") << quint64(0x00800004) << qint64(7) << quint64(0x00600021)
                                                             << qint64(7) << true;
        QTest::newRow("neither tells its process") << quint64(0x00800004) << qint64(0) << quint64(0x00600021) << qint64(0)
                                                   << false;
        QTest::newRow("no owner") << quint64(0) << qint64(0) << quint64(0x00600021) << qint64(7) << false;
        QTest::newRow("no active window") << quint64(0x00600004) << qint64(0) << quint64(0) << qint64(0) << false;
    }
    void primaryOwnerBelongsToTheActiveApplication()
    {
        QFETCH(quint64, owner);
        QFETCH(qint64, ownerProcessId);
        QFETCH(quint64, activeWindow);
        QFETCH(qint64, activeProcessId);
        QFETCH(bool, expected);
        const ActiveWindowInfo active{activeWindow, QStringLiteral("gedit"), QStringLiteral("Gedit"), activeProcessId};
        QCOMPARE(X11PrimarySelection::isSameApplication(owner, ownerProcessId, active, 0x001fffff), expected);
    }
};

QTEST_GUILESS_MAIN(TestFocusedTextField)
#include "tst_focusedtextfield.moc"
