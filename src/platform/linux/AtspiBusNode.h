#pragma once

#include "platform/AccessibilityReader.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QRect>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace olto {

// An element of another application on the accessibility bus, read with QtDBus on a connection
// of this class's own, so a walk can run on a worker thread while the GUI thread keeps using
// libatspi. Each element's role, states, name, description, extents and children are asked for
// together, without waiting in between, and a node's children are asked ahead of the walk a
// window at a time, so a tree costs about one round trip per window of siblings instead of one
// per question. All of one tree is read and acted on from one thread at a time.
class AtspiBusNode : public AccessibleNode {
public:
    // What the elements of one tree share.
    struct Context {
        int callTimeoutMs = 500;
        QRect primaryGeometry;          // Qt's logical geometry of the primary display
        double devicePixelRatio = 1;
        // Set when a call ran into its time-out: the application is taken as hung and every
        // later read answers as absent at once.
        std::atomic<bool> isUnresponsive = false;
    };

    AtspiBusNode(QString busName, QString path, std::shared_ptr<Context> context);
    ~AtspiBusNode() override;

    AccessibleElementFacts facts() override;
    QList<std::shared_ptr<AccessibleNode>> children() override;

    QString role() override;
    std::optional<QString> label(AccessibleLabel which) override;
    bool isHidden() override;
    GlobalRect extents() override;
    int childCount() override;
    std::shared_ptr<AccessibleNode> child(int index) override;
    int press() override;
    bool grabFocus() override;
    bool setText(const QString &text) override;

private:
    struct Siblings;
    struct Pending {
        QDBusPendingCall role, states, name, description, extents, children;
    };

    // Sends this element's questions unless they went out already.
    void ask();
    // Waits for the answers and reads them, once.
    const AccessibleElementFacts &answers();
    QList<std::shared_ptr<AccessibleNode>> readChildren();
    // One call answered before the time-out, or none (a call that ran out of time marks the
    // application as hung).
    std::optional<QDBusMessage> callNow(const QString &interface, const QString &method,
                                        const QVariantList &arguments = {});
    std::optional<QString> labelledByName();
    std::optional<QString> attribute(const QString &key);

    QString m_busName;
    QString m_path;
    std::shared_ptr<Context> m_context;
    std::shared_ptr<Siblings> m_siblings; // the children list this node is in, when it is one
    qsizetype m_index = 0;                // its place there
    std::unique_ptr<Pending> m_pending;
    std::optional<AccessibleElementFacts> m_facts;
    std::optional<QList<std::shared_ptr<AccessibleNode>>> m_children;
};

} // namespace olto
