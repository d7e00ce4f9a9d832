// libatspi and glib use "signals" as an identifier, so they come before any Qt header.
#include <atspi/atspi.h>

#include "platform/linux/AtspiAccessibilityReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

} // namespace olto
