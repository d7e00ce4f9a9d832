#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace olto {

class CompanionManager;

// The compact home's permissions card: one row per permission the companion needs (Microphone,
// Accessibility, Screen Recording, and Screen Content while Screen Recording is granted), each
// granted or offering its grant action. The rows show the companion's published flags only; the
// actions start the desktop's own way of granting and return at once, and the row changes when
// the companion's next poll notices. A grant with nothing to open leaves a line in its row that
// says what to do instead, until the row is granted. GUI thread only.
class PermissionsChecklistViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home view model.")
    // Each row: "key" ("microphone", "accessibility", "screenRecording", "screenContent"),
    // "symbol", "title", "hint" (empty: a title only), "isGranted", "hasFindApp".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString grantText READ grantText CONSTANT)
    Q_PROPERTY(QString findAppText READ findAppText CONSTANT)
    Q_PROPERTY(QString grantedText READ grantedText CONSTANT)

public:
    explicit PermissionsChecklistViewModel(CompanionManager *companionManager, QObject *parent = nullptr);

    QVariantList rows() const;
    QString heading() const { return QStringLiteral("PERMISSIONS"); }
    QString grantText() const { return QStringLiteral("Grant"); }
    QString findAppText() const { return QStringLiteral("Find App"); }
    QString grantedText() const { return QStringLiteral("Granted"); }
    // The hint under "Screen Recording".
    static QString screenRecordingHint(bool isGranted);
    // What a row says after a Grant press that had nothing to open.
    static QString microphoneNote();
    static QString accessibilityNote();
    // What the Accessibility row says when only another kind of session can give it.
    static QString accessibilityNeedsX11Note();
    static QString screenRecordingNote();

    // The row's grant button: dispatches to the action below by the row's key.
    Q_INVOKABLE void grant(const QString &key);
    // No per-app microphone grant exists here: the desktop's sound settings, where an input is chosen.
    Q_INVOKABLE void grantMicrophone();
    // Nothing when the check already passes; outside an X11 session every press says what the
    // session needs; otherwise the first press of the run switches the accessibility bus on,
    // every later one opens the accessibility settings.
    Q_INVOKABLE void grantAccessibility();
    // Shows the program in the file manager, then opens the accessibility settings.
    Q_INVOKABLE void findAppInAccessibilitySettings();
    // Capture already works: only remembered. Otherwise the first press "asks" (nothing to ask on
    // X11), later ones "open the pane" (nothing to open either).
    Q_INVOKABLE void grantScreenRecording();
    // Runs the companion's screen-content probe unless one is already running.
    Q_INVOKABLE void grantScreenContent();

    // Process-wide: set by the first press of a run, never stored, cleared only by a restart.
    static bool hasShownAccessibilityPrompt();
    static bool hasShownScreenRecordingPrompt();
    // Tests: a fresh run.
    static void resetPromptFlagsForTesting();

signals:
    void rowsChanged();

private:
    void showNote(const QString &key, const QString &note);

    QPointer<CompanionManager> m_companionManager;
    // Row key → the line shown in place of the row's hint.
    QHash<QString, QString> m_notes;
};

} // namespace olto
