#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olto {

class CompanionManager;

// The improved-text banner the panel shows instead of any page while an improved text waits:
// the text itself (plain text, never markup) and its dismissal. GUI thread only.
class ImprovedTextBannerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel root.")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString pasteShortcut READ pasteShortcut CONSTANT)
    Q_PROPERTY(QString pasteHint READ pasteHint CONSTANT)

public:
    explicit ImprovedTextBannerViewModel(CompanionManager *companionManager, QObject *parent = nullptr);

    // The waiting text; empty also when none waits (the banner is not shown then).
    QString text() const;
    QString title() const { return QStringLiteral("Improved text"); }
    QString pasteShortcut() const { return QStringLiteral("Ctrl+V to paste"); }
    QString pasteHint() const { return QStringLiteral("Press Ctrl+V in your writing app to paste the improved text."); }

    // Drops the shown and the last improved text (the clipboard keeps its copy) and hides the
    // panel, unless the agent waits for an answer there.
    Q_INVOKABLE void dismissImprovedText();

signals:
    void textChanged();

private:
    QPointer<CompanionManager> m_companionManager;
};

} // namespace olto
