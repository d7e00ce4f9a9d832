// libatspi and glib use "signals" as an identifier, so they come before any Qt header.
#include <atspi/atspi.h>

#include "platform/linux/AtspiAccessibilityReader.h"

#include "platform/linux/AtspiBusNode.h"
#include "platform/linux/AtspiConversions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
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

// A press reads the focus on a worker thread while the GUI thread may list applications: the
// library's time-out is process-wide and its caches are not made for two callers at once, so one
// lookup runs at a time.
QMutex g_lookupMutex;

bool ensureInitialised()
{
    static const bool isReady = [] {
        // 0: connected now, 1: someone in the process already did.
        return atspi_init() <= 1;
    }();
    return isReady;
}

// The time one lookup may take, from its first D-Bus call to its last. Before each call the
// library's timeout is set to what is left (at most the per-call limit), so a slow application
// cannot stretch the lookup past its budget call by call.
class LookupDeadline {
public:
    LookupDeadline(double callTimeoutSeconds, double maxLookupSeconds)
        : m_callMs(qint64(callTimeoutSeconds * 1000)), m_maxMs(qint64(maxLookupSeconds * 1000))
    {
        m_clock.start();
    }

    bool hasPassed() const { return m_clock.elapsed() >= m_maxMs; }

    // Sets the timeout of the next call; false when no time is left for one.
    bool arm() const
    {
        const qint64 left = m_maxMs - m_clock.elapsed();
        if (left <= 0)
            return false;
        const int ms = int(std::max<qint64>(1, std::min(m_callMs, left)));
        atspi_set_timeout(ms, ms);
        return true;
    }

    // Runs one libatspi call with an error out-parameter within the deadline; true when it ran
    // in time and reported no error.
    template <typename Call>
    bool call(Call work) const
    {
        return arm() && succeeded(work);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_callMs;
    qint64 m_maxMs;
};

// One bounded search for the focused element: a visit budget and a deadline over the whole walk.
class FocusSearch {
public:
    explicit FocusSearch(const LookupDeadline &deadline) : m_deadline(deadline) {}

    bool isOver() const { return m_deadline.hasPassed() || m_visits > maxVisits; }
    bool hasTimedOut() const { return m_didTimeOut; }

    AccessiblePtr find(AtspiAccessible *desktop)
    {
        const qint64 ownPid = QCoreApplication::applicationPid();
        int appCount = 0;
        if (!m_deadline.call([&](GError **e) { appCount = atspi_accessible_get_child_count(desktop, e); })) {
            m_didTimeOut = true;
            return {};
        }
        for (int i = 0; i < appCount && !isOver(); ++i) {
            AtspiAccessible *raw = nullptr;
            if (!m_deadline.call([&](GError **e) { raw = atspi_accessible_get_child_at_index(desktop, i, e); }) || !raw)
                continue;
            AccessiblePtr app(raw);
            guint pid = 0;
            if (!m_deadline.call([&](GError **e) { pid = atspi_accessible_get_process_id(app.get(), e); })) {
                m_didTimeOut = true; // that application does not answer: leave it
                continue;
            }
            if (qint64(pid) == ownPid)
                continue;
            // Cached states follow events we do not listen to, so always ask the application.
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            // State sets swallow errors, so ask the application once in a way that reports them:
            // one that does not answer is left after a single timeout.
            if (!m_deadline.call([&](GError **e) { atspi_accessible_get_role(app.get(), e); })) {
                m_didTimeOut = true;
                continue;
            }
            if (AccessiblePtr found = findInApplication(app.get()))
                return found;
        }
        return {};
    }

private:
    static constexpr int maxVisits = 4000;

    AccessiblePtr findInApplication(AtspiAccessible *app)
    {
        int windowCount = 0;
        if (!m_deadline.call([&](GError **e) { windowCount = atspi_accessible_get_child_count(app, e); })) {
            m_didTimeOut = true;
            return {};
        }
        for (int i = 0; i < windowCount && !isOver(); ++i) {
            AtspiAccessible *raw = nullptr;
            if (!m_deadline.call([&](GError **e) { raw = atspi_accessible_get_child_at_index(app, i, e); }) || !raw)
                continue;
            AccessiblePtr window(raw);
            // Only the active window holds the keyboard focus; other windows may keep a stale one.
            if (!hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            if (AccessiblePtr found = findBelow(std::move(window)))
                return found;
        }
        return {};
    }

    AccessiblePtr findBelow(AccessiblePtr node)
    {
        ++m_visits;
        if (!m_deadline.arm())
            return {};
        AtspiStateSet *states = atspi_accessible_get_state_set(node.get());
        if (!states)
            return {};
        const bool isFocused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool isShowing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        // Tables and lists that manage their descendants can be huge; their focus is not a field.
        const bool managesDescendants = atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
        g_object_unref(states);
        if (isFocused && (managesDescendants || takesTextItself(node.get())))
            return node;
        if (!isFocused && (!isShowing || managesDescendants))
            return {};
        int childCount = 0;
        if (!m_deadline.call([&](GError **e) { childCount = atspi_accessible_get_child_count(node.get(), e); })) {
            m_didTimeOut = true;
            return isFocused ? std::move(node) : AccessiblePtr();
        }
        for (int i = 0; i < childCount && !isOver(); ++i) {
            AtspiAccessible *raw = nullptr;
            if (!m_deadline.call([&](GError **e) { raw = atspi_accessible_get_child_at_index(node.get(), i, e); }) || !raw)
                continue;
            if (AccessiblePtr found = findBelow(AccessiblePtr(raw)))
                return found;
        }
        // Composite controls (an editable combo box) report the focus on themselves and on the
        // part that takes the keys; that part is the one the user types into.
        return isFocused ? std::move(node) : AccessiblePtr();
    }

    // A focused text control is the answer even when parts of it (a scroll area's viewport) say
    // they are focused too.
    bool takesTextItself(AtspiAccessible *object) const
    {
        AtspiRole role = ATSPI_ROLE_INVALID;
        if (!m_deadline.call([&](GError **e) { role = atspi_accessible_get_role(object, e); }))
            return true;
        return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT
            || role == ATSPI_ROLE_DOCUMENT_TEXT || role == ATSPI_ROLE_TERMINAL || role == ATSPI_ROLE_PARAGRAPH;
    }

    bool hasState(AtspiAccessible *object, AtspiStateType state) const
    {
        if (!m_deadline.arm())
            return false;
        AtspiStateSet *states = atspi_accessible_get_state_set(object);
        if (!states)
            return false;
        const bool has = atspi_state_set_contains(states, state);
        g_object_unref(states);
        return has;
    }

    const LookupDeadline &m_deadline;
    int m_visits = 0;
    bool m_didTimeOut = false;
};

QString takeString(gchar *text)
{
    if (!text)
        return {};
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

AccessibleRole roleOf(AtspiRole role, bool isSingleLine)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return AccessibleRole::TextField;
    case ATSPI_ROLE_TEXT:
        return isSingleLine ? AccessibleRole::TextField : AccessibleRole::TextArea;
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return AccessibleRole::TextArea;
    case ATSPI_ROLE_COMBO_BOX:
        return AccessibleRole::ComboBox;
    default:
        return AccessibleRole::Other;
    }
}

struct FocusResult {
    AccessibilityResult result = AccessibilityResult::NotAvailable;
    AccessiblePtr element;
};

FocusResult findFocused(const LookupDeadline &deadline)
{
    if (!ensureInitialised())
        return {};
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return {};
    FocusSearch search(deadline);
    AccessiblePtr found = search.find(desktop.get());
    if (found)
        return {AccessibilityResult::Success, std::move(found)};
    return {search.hasTimedOut() || search.isOver() ? AccessibilityResult::Failure
                                                    : AccessibilityResult::NoFocusedElement,
            {}};
}

} // namespace

AtspiAccessibilityReader::AtspiAccessibilityReader(double callTimeoutSeconds, double maxLookupSeconds)
    : m_callTimeoutSeconds(callTimeoutSeconds), m_maxLookupSeconds(maxLookupSeconds)
{
}

AtspiAccessibilityReader::~AtspiAccessibilityReader() = default;

FocusedElementLookup AtspiAccessibilityReader::focusedElement()
{
    const QMutexLocker lock(&g_lookupMutex);
    const LookupDeadline deadline(m_callTimeoutSeconds, m_maxLookupSeconds);
    FocusResult focus = findFocused(deadline);
    if (!focus.element)
        return {focus.result, std::nullopt};
    AtspiAccessible *object = focus.element.get();

    AccessibleElementInfo info;
    AtspiRole role = ATSPI_ROLE_INVALID;
    if (!deadline.call([&](GError **e) { role = atspi_accessible_get_role(object, e); }))
        return {AccessibilityResult::Failure, std::nullopt};
    GError *error = nullptr;
    if (!deadline.arm())
        return {AccessibilityResult::Failure, std::nullopt};
    info.roleName = takeString(atspi_accessible_get_role_name(object, &error));
    if (error)
        g_error_free(error), error = nullptr;

    if (!deadline.arm())
        return {AccessibilityResult::Failure, std::nullopt};
    if (AtspiStateSet *states = atspi_accessible_get_state_set(object)) {
        info.isEditable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        info.isReadOnly = atspi_state_set_contains(states, ATSPI_STATE_READ_ONLY);
        info.role = roleOf(role, atspi_state_set_contains(states, ATSPI_STATE_SINGLE_LINE));
        g_object_unref(states);
    }

    if (!deadline.arm())
        return {AccessibilityResult::Failure, std::nullopt};
    if (GHashTable *attributes = atspi_accessible_get_attributes(object, &error)) {
        if (const auto *placeholder = static_cast<const gchar *>(g_hash_table_lookup(attributes, "placeholder-text")))
            info.placeholderText = QString::fromUtf8(placeholder);
        g_hash_table_unref(attributes);
    }
    if (error)
        g_error_free(error), error = nullptr;
    if (!deadline.arm())
        return {AccessibilityResult::Failure, std::nullopt};
    info.description = takeString(atspi_accessible_get_description(object, &error));
    if (error)
        g_error_free(error), error = nullptr;
    if (!deadline.arm())
        return {AccessibilityResult::Failure, std::nullopt};
    info.name = takeString(atspi_accessible_get_name(object, &error));
    if (error)
        g_error_free(error), error = nullptr;
    return {AccessibilityResult::Success, std::move(info)};
}

FocusedSelectionLookup AtspiAccessibilityReader::focusedSelection()
{
    const QMutexLocker lock(&g_lookupMutex);
    const LookupDeadline deadline(m_callTimeoutSeconds, m_maxLookupSeconds);
    FocusResult focus = findFocused(deadline);
    if (!focus.element)
        return {};
    std::unique_ptr<AtspiText, ObjectUnref> text(atspi_accessible_get_text_iface(focus.element.get()));
    if (!text)
        return {};
    int selectionCount = 0;
    if (!deadline.call([&](GError **e) { selectionCount = atspi_text_get_n_selections(text.get(), e); }))
        return {};
    FocusedSelectionLookup lookup;
    lookup.hasTextElement = true;
    if (selectionCount <= 0)
        return lookup;
    AtspiRange *range = nullptr;
    if (!deadline.call([&](GError **e) { range = atspi_text_get_selection(text.get(), 0, e); }) || !range)
        return {};
    const int start = range->start_offset, end = range->end_offset;
    g_free(range);
    if (end <= start)
        return lookup;
    gchar *selected = nullptr;
    if (!deadline.call([&](GError **e) { selected = atspi_text_get_text(text.get(), start, end, e); }))
        return {};
    lookup.selectedText = takeString(selected);
    return lookup;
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

    QString role() override
    {
        AtspiRole role = ATSPI_ROLE_INVALID;
        if (!call([&](GError **e) { role = atspi_accessible_get_role(m_object.get(), e); }))
            return {};
        bool isMultiLine = false;
        if (role == ATSPI_ROLE_TEXT) {
            if (AtspiStateSet *states = atspi_accessible_get_state_set(m_object.get())) {
                isMultiLine = atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
                g_object_unref(states);
            }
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
        AtspiStateSet *states = atspi_accessible_get_state_set(m_object.get());
        if (!states)
            return false;
        const bool hidden = !atspi_state_set_contains(states, ATSPI_STATE_VISIBLE)
            || !atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
        return hidden;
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
    const QMutexLocker lock(&g_lookupMutex);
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
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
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
