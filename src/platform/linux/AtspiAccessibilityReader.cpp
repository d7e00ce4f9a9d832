// libatspi and glib use "signals" as an identifier, so they come before any Qt header.
#include <atspi/atspi.h>

#include "platform/linux/AtspiAccessibilityReader.h"

#include "platform/linux/AtspiBus.h"

#include "platform/linux/AtspiBusNode.h"
#include "platform/linux/AtspiConversions.h"
#include "platform/linux/AtspiFocusLookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <memory>
#include <vector>

namespace olto {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, ObjectUnref>;

// Runs one libatspi call with an error out-parameter; true when it reported no error.
template <typename Call>
bool succeeded(Call call)
{
    GError *error = nullptr;
    call(&error);
    if (!error)
        return true;
    g_error_free(error);
    return false;
}

bool ensureInitialised()
{
    static const bool isReady = [] {
        // 0: connected now, 1: someone in the process already did.
        return atspi_init() <= 1;
    }();
    return isReady;
}

QString takeString(gchar *text)
{
    if (!text)
        return {};
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

} // namespace

AtspiAccessibilityReader::AtspiAccessibilityReader(double callTimeoutSeconds, double maxLookupSeconds)
    : m_callTimeoutSeconds(callTimeoutSeconds), m_maxLookupSeconds(maxLookupSeconds)
{
}

AtspiAccessibilityReader::~AtspiAccessibilityReader() = default;

FocusedElementLookup AtspiAccessibilityReader::focusedElement()
{
    return AtspiFocusLookup::focusedElement(m_callTimeoutSeconds, m_maxLookupSeconds);
}

FocusedSelectionLookup AtspiAccessibilityReader::focusedSelection()
{
    return AtspiFocusLookup::focusedSelection(m_callTimeoutSeconds, m_maxLookupSeconds);
}

std::optional<AccessibleTextState> AtspiAccessibilityReader::textState(const QString &busName,
                                                                       const QString &objectPath)
{
    return AtspiFocusLookup::textState(busName, objectPath, m_callTimeoutSeconds, m_maxLookupSeconds);
}

namespace {

// What the elements of one application share: whether it stopped answering.
struct ApplicationState {
    double callTimeoutSeconds = 0.5;
    bool isUnresponsive = false;
};

class AtspiNode : public AccessibleNode {
public:
    AtspiNode(AccessiblePtr object, std::shared_ptr<ApplicationState> application)
        : m_object(std::move(object)), m_application(std::move(application))
    {
    }

    // Where the element lives on the bus, for readers that talk to the bus themselves.
    QString busName() const
    {
        const AtspiObject *object = ATSPI_OBJECT(m_object.get());
        return object->app && object->app->bus_name ? QString::fromUtf8(object->app->bus_name) : QString();
    }
    QString objectPath() const { return QString::fromUtf8(ATSPI_OBJECT(m_object.get())->path); }
    bool isUnresponsive() const { return m_application->isUnresponsive; }

    // The states as the application has them now. libatspi caches states (asking for them inside
    // its own event handling froze the GUI thread), but an application such as a Qt one does not
    // report every change of "showing", so its cached states can be stale; ask over our own
    // connection instead.
    std::optional<QList<uint>> freshStates()
    {
        if (m_application->isUnresponsive)
            return std::nullopt;
        const QDBusMessage ask = QDBusMessage::createMethodCall(
            busName(), objectPath(), QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        const QDBusMessage reply =
            AtspiBus::connection().call(ask, QDBus::Block, int(m_application->callTimeoutSeconds * 1000));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return AtspiBus::states(reply);
        if (AtspiBus::ranOutOfTime(reply))
            m_application->isUnresponsive = true;
        return std::nullopt;
    }

    QString role() override
    {
        AtspiRole role = ATSPI_ROLE_INVALID;
        if (!call([&](GError **e) { role = atspi_accessible_get_role(m_object.get(), e); }))
            return {};
        bool isMultiLine = false;
        if (role == ATSPI_ROLE_TEXT) {
            if (const std::optional<QList<uint>> states = freshStates())
                isMultiLine = AtspiBus::hasState(*states, ATSPI_STATE_MULTI_LINE);
        }
        const QString name = AtspiConversions::agentRoleName(role, isMultiLine);
        if (!name.isEmpty())
            return name;
        gchar *raw = nullptr;
        call([&](GError **e) { raw = atspi_accessible_get_role_name(m_object.get(), e); });
        return takeString(raw);
    }

    std::optional<QString> label(AccessibleLabel which) override
    {
        if (m_application->isUnresponsive)
            return std::nullopt;
        gchar *raw = nullptr;
        switch (which) {
        case AccessibleLabel::Title:
            if (!call([&](GError **e) { raw = atspi_accessible_get_name(m_object.get(), e); }))
                return std::nullopt;
            return takeString(raw);
        case AccessibleLabel::Description:
            if (!call([&](GError **e) { raw = atspi_accessible_get_description(m_object.get(), e); }))
                return std::nullopt;
            return takeString(raw);
        case AccessibleLabel::Identifier:
            if (!call([&](GError **e) { raw = atspi_accessible_get_accessible_id(m_object.get(), e); }))
                return std::nullopt;
            return takeString(raw);
        case AccessibleLabel::Value:
            return textContents();
        case AccessibleLabel::LabelValue:
            return labelledByName();
        case AccessibleLabel::Help:
            return attribute("help-text");
        case AccessibleLabel::Placeholder:
            return attribute("placeholder-text");
        }
        return std::nullopt;
    }

    bool isHidden() override
    {
        if (m_application->isUnresponsive)
            return false;
        const std::optional<QList<uint>> states = freshStates();
        if (!states)
            return false;
        return !AtspiBus::hasState(*states, ATSPI_STATE_VISIBLE) || !AtspiBus::hasState(*states, ATSPI_STATE_SHOWING);
    }

    GlobalRect extents() override
    {
        if (m_application->isUnresponsive)
            return {};
        std::unique_ptr<AtspiComponent, ObjectUnref> component(atspi_accessible_get_component_iface(m_object.get()));
        if (!component)
            return {};
        AtspiRect *rect = nullptr;
        if (!call([&](GError **e) { rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e); })
            || !rect)
            return {};
        const QRectF devicePixels(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        const QScreen *primary = QGuiApplication::primaryScreen();
        if (!primary)
            return {};
        return AtspiConversions::globalFromScreenExtents(devicePixels, primary->geometry(),
                                                         primary->devicePixelRatio());
    }

    int childCount() override
    {
        int count = 0;
        if (!call([&](GError **e) { count = atspi_accessible_get_child_count(m_object.get(), e); }))
            return 0;
        return std::max(count, 0);
    }

    std::shared_ptr<AccessibleNode> child(int index) override
    {
        AtspiAccessible *raw = nullptr;
        if (!call([&](GError **e) { raw = atspi_accessible_get_child_at_index(m_object.get(), index, e); }) || !raw)
            return nullptr;
        return std::make_shared<AtspiNode>(AccessiblePtr(raw), m_application);
    }

    int press() override
    {
        if (m_application->isUnresponsive)
            return -2;
        std::unique_ptr<AtspiAction, ObjectUnref> action(atspi_accessible_get_action_iface(m_object.get()));
        if (!action)
            return -1;
        int count = 0;
        if (!call([&](GError **e) { count = atspi_action_get_n_actions(action.get(), e); }))
            return -2;
        for (int i = 0; i < count; ++i) {
            gchar *raw = nullptr;
            if (!call([&](GError **e) { raw = atspi_action_get_action_name(action.get(), i, e); }))
                return -2;
            const QString name = takeString(raw).toLower();
            if (name != QLatin1String("press") && name != QLatin1String("click") && name != QLatin1String("activate")
                && name != QLatin1String("toggle"))
                continue;
            gboolean done = false;
            if (!call([&](GError **e) { done = atspi_action_do_action(action.get(), i, e); }) || !done)
                return -2;
            return 0;
        }
        return -1;
    }

    bool grabFocus() override
    {
        if (m_application->isUnresponsive)
            return false;
        std::unique_ptr<AtspiComponent, ObjectUnref> component(atspi_accessible_get_component_iface(m_object.get()));
        gboolean done = false;
        return component && call([&](GError **e) { done = atspi_component_grab_focus(component.get(), e); }) && done;
    }

    bool setText(const QString &text) override
    {
        if (m_application->isUnresponsive)
            return false;
        std::unique_ptr<AtspiEditableText, ObjectUnref> editable(
            atspi_accessible_get_editable_text_iface(m_object.get()));
        if (!editable)
            return false;
        const QByteArray utf8 = text.toUtf8();
        gboolean done = false;
        return call([&](GError **e) { done = atspi_editable_text_set_text_contents(editable.get(), utf8.constData(), e); })
            && done;
    }

private:
    // One call on this application; a failure that took the whole time-out marks it as hung.
    template <typename Call>
    bool call(Call work)
    {
        if (m_application->isUnresponsive)
            return false;
        // The focus lookups shorten the library's timeout as their deadline nears; ours is fixed.
        const int callMs = int(m_application->callTimeoutSeconds * 1000);
        atspi_set_timeout(callMs, callMs);
        QElapsedTimer clock;
        clock.start();
        if (succeeded(work))
            return true;
        if (clock.elapsed() >= qint64(m_application->callTimeoutSeconds * 900))
            m_application->isUnresponsive = true;
        return false;
    }

    std::optional<QString> textContents()
    {
        std::unique_ptr<AtspiText, ObjectUnref> text(atspi_accessible_get_text_iface(m_object.get()));
        if (!text)
            return std::nullopt;
        int count = 0;
        if (!call([&](GError **e) { count = atspi_text_get_character_count(text.get(), e); }))
            return std::nullopt;
        gchar *raw = nullptr;
        if (!call([&](GError **e) { raw = atspi_text_get_text(text.get(), 0, count, e); }))
            return std::nullopt;
        return takeString(raw);
    }

    std::optional<QString> labelledByName()
    {
        GArray *relations = nullptr;
        if (!call([&](GError **e) { relations = atspi_accessible_get_relation_set(m_object.get(), e); }) || !relations)
            return std::nullopt;
        std::optional<QString> name;
        for (guint i = 0; i < relations->len; ++i) {
            AtspiRelation *relation = g_array_index(relations, AtspiRelation *, i);
            if (!name && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY
                && atspi_relation_get_n_targets(relation) > 0) {
                AccessiblePtr target(atspi_relation_get_target(relation, 0));
                gchar *raw = nullptr;
                if (target && call([&](GError **e) { raw = atspi_accessible_get_name(target.get(), e); }))
                    name = takeString(raw);
            }
            g_object_unref(relation);
        }
        g_array_free(relations, TRUE);
        return name;
    }

    std::optional<QString> attribute(const char *key)
    {
        GHashTable *attributes = nullptr;
        if (!call([&](GError **e) { attributes = atspi_accessible_get_attributes(m_object.get(), e); }) || !attributes)
            return std::nullopt;
        std::optional<QString> value;
        if (const auto *raw = static_cast<const gchar *>(g_hash_table_lookup(attributes, key)))
            value = QString::fromUtf8(raw);
        g_hash_table_unref(attributes);
        return value;
    }

    AccessiblePtr m_object;
    std::shared_ptr<ApplicationState> m_application;
};

} // namespace

QList<AccessibleApplication> AtspiAccessibilityReader::applications()
{
    if (!ensureInitialised())
        return {};
    const int callMs = int(m_callTimeoutSeconds * 1000);
    atspi_set_timeout(callMs, callMs);
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    int count = 0;
    if (!succeeded([&](GError **e) { count = atspi_accessible_get_child_count(desktop.get(), e); }))
        return {};
    const qint64 ownPid = QCoreApplication::applicationPid();
    QList<AccessibleApplication> applications;
    for (int i = 0; i < count; ++i) {
        AtspiAccessible *raw = nullptr;
        if (!succeeded([&](GError **e) { raw = atspi_accessible_get_child_at_index(desktop.get(), i, e); }) || !raw)
            continue;
        AccessiblePtr app(raw);
        guint pid = 0;
        // Our own tree is served by the thread that would be waiting for it.
        if (!succeeded([&](GError **e) { pid = atspi_accessible_get_process_id(app.get(), e); })
            || qint64(pid) == ownPid)
            continue;
        // Everything but the states is asked afresh. The library keeps the states it holds up to
        // date from the application's state-change events, and when they are not cached it asks
        // the application for them from inside its event handling, on the GUI thread's main loop:
        // that call waits for the very dispatch it runs in, and the program froze.
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_STATES);
        auto state = std::make_shared<ApplicationState>();
        state->callTimeoutSeconds = m_callTimeoutSeconds;
        auto root = std::make_shared<AtspiNode>(std::move(app), state);
        const QString name = root->label(AccessibleLabel::Title).value_or(QString());
        applications.append({name, qint64(pid), std::move(root)});
    }
    return applications;
}

std::shared_ptr<AccessibleNode>
AtspiAccessibilityReader::treeForWorkerThread(const std::shared_ptr<AccessibleNode> &root)
{
    const auto *node = dynamic_cast<const AtspiNode *>(root.get());
    if (!node)
        return root;
    const QScreen *primary = QGuiApplication::primaryScreen();
    auto bus = std::make_shared<AtspiBusNode::Context>();
    bus->callTimeoutMs = int(std::max(m_callTimeoutSeconds, workerCallTimeoutSeconds) * 1000);
    bus->primaryGeometry = primary ? primary->geometry() : QRect();
    bus->devicePixelRatio = primary ? primary->devicePixelRatio() : 1;
    bus->isUnresponsive = node->isUnresponsive() || !primary;
    return std::make_shared<AtspiBusNode>(node->busName(), node->objectPath(), std::move(bus));
}

} // namespace olto
