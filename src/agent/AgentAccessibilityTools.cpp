#include "agent/AgentAccessibilityTools.h"

#include "agent/AgentComputerTools.h"
#include "agent/AgentToolInput.h"
#include "agent/OltoAgentToolExecutor.h"
#include "platform/ActiveWindowReader.h"
#include "platform/SyntheticInput.h"

#include "core/SerialThreadPool.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace olto::AgentAccessibilityTools {

using AgentComputerTools::pause;

namespace {

AgentToolExecutionResult result(const QString &toolUseID, const QString &text, bool isError = false)
{
    return AgentToolExecutionResult{toolUseID, text, std::nullopt, isError};
}

const QSet<QString> &listedRoles()
{
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),    QStringLiteral("AXCheckBox"),    QStringLiteral("AXRadioButton"),
        QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),    QStringLiteral("AXSearchField"),
        QStringLiteral("AXComboBox"),  QStringLiteral("AXPopUpButton"), QStringLiteral("AXMenuButton"),
        QStringLiteral("AXSlider"),    QStringLiteral("AXMenuItem"),    QStringLiteral("AXLink"),
        QStringLiteral("AXTab"),       QStringLiteral("AXImage"),       QStringLiteral("AXStaticText"),
        QStringLiteral("AXHeading"),   QStringLiteral("AXGroup"),       QStringLiteral("AXToolbar"),
        QStringLiteral("AXCell"),
    };
    return roles;
}

bool isTextFieldRole(const QString &role)
{
    return role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea")
        || role == QLatin1String("AXSearchField");
}

// Substring test under which the empty text is contained in nothing.
bool containsText(const QString &text, const QString &part)
{
    return !part.isEmpty() && text.contains(part);
}

// An element whose children are being visited, and the next one to ask for.
struct WalkFrame {
    std::shared_ptr<AccessibleNode> node;
    int depth = 0;
    int childCount = 0;
    int next = 0;
};

// The next element of a depth-first walk: the next child of the innermost element that has one
// left. False when the walk is over. A child that cannot be read is passed over.
bool nextElement(QList<WalkFrame> &stack, std::shared_ptr<AccessibleNode> &node, int &depth)
{
    while (!stack.isEmpty()) {
        WalkFrame &frame = stack.last();
        if (frame.next >= frame.childCount) {
            stack.removeLast();
            continue;
        }
        node = frame.node->child(frame.next++);
        depth = frame.depth + 1;
        if (node)
            return true;
    }
    return false;
}

// Raises its flag when it goes, for work on another thread to see.
struct StopOnDestruction {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    ~StopOnDestruction() { *flag = true; }
};

// Walks run one at a time on a thread of their own, which keeps its bus connection between calls.
QThreadPool &walkPool()
{
    static QThreadPool *pool = SerialThreadPool::create();
    return *pool;
}

// The tree of `root` as the walk thread reads it; none without a root.
std::shared_ptr<AccessibleNode> walkTree(const std::shared_ptr<AccessibleNode> &root)
{
    return root ? AccessibilityReader::shared().treeForWorkerThread(root) : nullptr;
}

// For work on the walk thread: true once its call is abandoned or it has taken `maxWalkSeconds`
// from this call on (made on that thread, when the work starts).
std::function<bool()> walkStopTest(std::shared_ptr<std::atomic<bool>> abandoned)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [abandoned = std::move(abandoned), clock] {
        return abandoned->load() || clock->elapsed() >= qint64(maxWalkSeconds * 1000);
    };
}

bool isUsableFrame(const GlobalRect &frame)
{
    return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width)
        && std::isfinite(frame.height) && frame.width > 0 && frame.height > 0;
}

GlobalPoint centreOf(const GlobalRect &frame)
{
    // y grows upwards in global points, so the centre is half the height above the bottom edge.
    return GlobalPoint{frame.x + frame.width * 0.5, frame.y + frame.height * 0.5};
}

PixelSpace pixelSpaceOf(const OltoAgentToolExecutor *executor)
{
    if (!executor)
        return PixelSpace{AgentComputerTools::primaryDisplayFrame(), 1, 1};
    return PixelSpace{executor->capturedDisplayFrame().value_or(AgentComputerTools::primaryDisplayFrame()),
                      executor->lastScreenshotScaleX(), executor->lastScreenshotScaleY()};
}

// Which application a call is about: one named in part, or the one of the active window.
struct ResolvedApplication {
    std::shared_ptr<AccessibleNode> root; // none when there is no such application on the bus
    QString displayName;
    std::optional<QString> failure; // get_ui's error text when it must stop
};

ResolvedApplication resolveApplication(const std::optional<QString> &app)
{
    const QList<AccessibleApplication> applications = AccessibilityReader::shared().applications();
    if (app && !app->isEmpty()) {
        const QString wanted = app->toLower();
        for (const AccessibleApplication &candidate : applications) {
            if (!candidate.name.isEmpty() && containsText(candidate.name.toLower(), wanted))
                return {candidate.root, candidate.name, std::nullopt};
        }
        return {nullptr, QString(), QStringLiteral("App '") + *app + QStringLiteral("' is not running.")};
    }
    const std::optional<ActiveWindowInfo> window = ActiveWindowReader::shared().activeWindow();
    if (!window)
        return {nullptr, QString(), QStringLiteral("No frontmost application.")};
    if (window->processId > 0) {
        for (const AccessibleApplication &candidate : applications) {
            if (candidate.processId == window->processId)
                return {candidate.root, candidate.name.isEmpty() ? QStringLiteral("unknown") : candidate.name,
                        std::nullopt};
        }
    }
    // The active window's process is not on the bus: named after its window class.
    QString name = !window->wmClassName.isEmpty() ? window->wmClassName : window->wmClassInstance;
    if (name.isEmpty())
        name = QStringLiteral("unknown");
    return {nullptr, name, std::nullopt};
}

QString noElementsText(const QString &displayName)
{
    return QStringLiteral("No accessible UI elements found in '") + displayName
        + QStringLiteral("'. The app may not expose accessibility data, or may need accessibility permission. Try "
                         "using the computer screenshot tool instead.");
}

QString notFoundText(const QString &name)
{
    return QStringLiteral("Could not find element '") + name
        + QStringLiteral("'. Try get_ui to see available elements, or use computer left_click with coordinates.");
}

QString elementLine(const QString &role, const QString &label, const GlobalRect &frame, const PixelSpace &space)
{
    using AgentToolInput::truncatedText;
    const PixelPoint centre = space.pixelFrom(centreOf(frame));
    QString line = QLatin1Char('[') + QString(role).remove(QStringLiteral("AX")) + QLatin1Char(']');
    if (!label.isEmpty())
        line += QStringLiteral(" \"") + label + QLatin1Char('"');
    return line + QStringLiteral(" at (") + truncatedText(centre.x) + QStringLiteral(", ") + truncatedText(centre.y)
        + QStringLiteral(") size ") + truncatedText(frame.width / space.scaleX) + QStringLiteral("×")
        + truncatedText(frame.height / space.scaleY);
}

} // namespace

PixelPoint PixelSpace::pixelFrom(GlobalPoint point) const
{
    const LocalPoint local = ScreenGeometry::localFromGlobal(point, display);
    return PixelPoint{local.x / scaleX, local.y / scaleY};
}

QStringList walkUIElements(const std::shared_ptr<AccessibleNode> &root, const std::optional<QString> &filter,
                           const PixelSpace &space, const std::function<bool()> &shouldStop)
{
    QStringList lines;
    if (!root)
        return lines;
    // Depth first, an element before its children; the stack holds the children still to visit.
    struct Frame {
        QList<std::shared_ptr<AccessibleNode>> children;
        qsizetype next = 0;
        int depth = 0;
    };
    QList<Frame> stack;
    std::shared_ptr<AccessibleNode> node = root;
    int depth = 0;
    while (node && lines.size() < maxLines && !shouldStop()) {
        const AccessibleElementFacts facts = node->facts();
        bool walksChildren = true;
        if (listedRoles().contains(facts.role)) {
            QString label = facts.title.value_or(QString());
            if (label.isEmpty())
                label = node->label(AccessibleLabel::Value).value_or(QString());
            if (label.isEmpty())
                label = facts.description.value_or(QString());
            if (facts.isHidden || !(facts.extents.width > 0) || !(facts.extents.height > 0))
                walksChildren = false;
            else if (!filter || containsText((facts.role + QLatin1Char(' ') + label).toLower(), *filter))
                lines.append(elementLine(facts.role, label, facts.extents, space));
        }
        // Children deeper than the limit would be passed over on entry, so they are not read.
        if (walksChildren && depth < maxWalkDepth)
            stack.append(Frame{node->children(), 0, depth + 1});
        node = nullptr;
        while (!node && !stack.isEmpty()) {
            Frame &frame = stack.last();
            if (frame.next < frame.children.size()) {
                node = frame.children.at(frame.next++);
                depth = frame.depth;
            } else {
                stack.removeLast();
            }
        }
    }
    return lines;
}

QCoro::Task<QStringList> describeUIElements(std::shared_ptr<AccessibleNode> root, std::optional<QString> filter,
                                            PixelSpace space)
{
    if (!root)
        co_return QStringList();
    const std::shared_ptr<AccessibleNode> tree = walkTree(root);
    // The walk stops early when this call is abandoned (its frame destroyed), or once it has taken
    // its time.
    const StopOnDestruction abandoned;
    QFuture<QStringList> walk = QtConcurrent::run(&walkPool(), [tree, filter, space, stop = abandoned.flag] {
        return walkUIElements(tree, filter, space, walkStopTest(stop));
    });
    QStringList lines = co_await walk;
    co_return lines;
}

std::shared_ptr<AccessibleNode> findElement(const std::shared_ptr<AccessibleNode> &root, const QString &query,
                                            bool preferTextFields, const std::function<bool()> &shouldStop)
{
    if (!root || query.isEmpty())
        return nullptr;
    static const AccessibleLabel labels[] = {AccessibleLabel::Title,      AccessibleLabel::Description,
                                             AccessibleLabel::Value,      AccessibleLabel::LabelValue,
                                             AccessibleLabel::Identifier, AccessibleLabel::Help,
                                             AccessibleLabel::Placeholder};
    std::shared_ptr<AccessibleNode> best;
    int bestScore = std::numeric_limits<int>::max();
    QList<WalkFrame> stack;
    std::shared_ptr<AccessibleNode> node = root;
    int depth = 0;
    while (!shouldStop()) {
        if (!node) {
            if (!nextElement(stack, node, depth))
                break;
            continue;
        }
        if (depth > maxSearchDepth) {
            node = nullptr;
            continue;
        }
        int rank = 3; // 0 equal, 1 starts with, 2 contains, 3 no match
        for (AccessibleLabel which : labels) {
            const std::optional<QString> text = node->label(which);
            if (!text)
                continue;
            const QString lower = text->toLower();
            if (lower == query)
                rank = 0;
            else if (lower.startsWith(query))
                rank = std::min(rank, 1);
            else if (containsText(lower, query))
                rank = std::min(rank, 2);
            if (rank == 0)
                break;
        }
        if (rank < 3) {
            const int score = (preferTextFields && !isTextFieldRole(node->role()) ? 3 : 0) + rank;
            if (score < bestScore) {
                best = node;
                bestScore = score;
            }
        }
        stack.append(WalkFrame{node, depth, node->childCount(), 0});
        node = nullptr;
    }
    return best;
}

QCoro::Task<AgentToolExecutionResult> getUI(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                            QJsonObject input)
{
    const std::optional<QString> app = AgentToolInput::text(input, u"app");
    std::optional<QString> filter = AgentToolInput::text(input, u"filter");
    if (filter)
        filter = filter->toLower();
    const ResolvedApplication resolved = resolveApplication(app);
    if (resolved.failure)
        co_return result(toolUseID, *resolved.failure, true);
    const QStringList lines = co_await describeUIElements(resolved.root, filter, pixelSpaceOf(executor.data()));
    if (lines.isEmpty())
        co_return result(toolUseID, noElementsText(resolved.displayName));
    co_return result(toolUseID, QStringLiteral("UI elements in '") + resolved.displayName + QStringLiteral("' (")
                                    + QString::number(lines.size())
                                    + QStringLiteral(" found). Coordinates are exact screen points — use these "
                                                     "directly for left_click:\n\n")
                                    + lines.join(QLatin1Char('\n')));
}

QCoro::Task<AgentToolExecutionResult> axClick(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                              QJsonObject input)
{
    const std::optional<QString> name = AgentToolInput::nonEmptyText(input, u"name");
    if (!name)
        co_return result(toolUseID, QStringLiteral("Missing 'name'."), true);
    const ResolvedApplication resolved = resolveApplication(AgentToolInput::text(input, u"app"));
    // Found and pressed on the walk thread; the frame is read there too when the press failed.
    struct Pressed {
        bool isFound = false;
        int code = 0;
        GlobalRect frame;
    };
    const StopOnDestruction abandoned;
    QFuture<Pressed> pressing = QtConcurrent::run(
        &walkPool(), [tree = walkTree(resolved.root), query = name->toLower(), stop = abandoned.flag] {
            const std::function<bool()> shouldStop = walkStopTest(stop);
            const std::shared_ptr<AccessibleNode> element = findElement(tree, query, false, shouldStop);
            // An abandoned call presses nothing.
            if (!element || shouldStop())
                return Pressed{};
            const int code = element->press();
            return Pressed{true, code, code == 0 ? GlobalRect{} : element->extents()};
        });
    const Pressed pressed = co_await pressing;
    if (!pressed.isFound)
        co_return result(toolUseID, notFoundText(*name), true);

    const int code = pressed.code;
    if (code == 0) {
        co_await pause(0.1);
        co_return result(toolUseID, QStringLiteral("Clicked '") + *name + QStringLiteral("' via AXPress."));
    }
    // No press action: a click at the element's centre, never at a place it does not have.
    const QString pressFailed =
        QStringLiteral("AXPress returned ") + QString::number(code) + QStringLiteral(" for '") + *name + QStringLiteral("'.");
    const GlobalRect frame = pressed.frame;
    if (!isUsableFrame(frame))
        co_return result(toolUseID, pressFailed, true);
    const GlobalPoint centre = centreOf(frame);
    SyntheticInput &synthetic = SyntheticInput::shared();
    if (!synthetic.movePointer(centre) || !synthetic.sendButton(1, true))
        co_return result(toolUseID, pressFailed, true);
    co_await pause(0.05);
    if (!SyntheticInput::shared().sendButton(1, false))
        co_return result(toolUseID, AgentComputerTools::releaseFailedText(QStringLiteral("clicking '") + *name + u'\''),
                         true);
    const PixelPoint pixel = pixelSpaceOf(executor.data()).pixelFrom(centre);
    co_return result(toolUseID, QStringLiteral("Clicked '") + *name + QStringLiteral("' at (")
                                    + AgentToolInput::truncatedText(pixel.x) + QStringLiteral(", ")
                                    + AgentToolInput::truncatedText(pixel.y) + QStringLiteral(")."));
}

QCoro::Task<AgentToolExecutionResult> axType(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                             QJsonObject input)
{
    Q_UNUSED(executor);
    const std::optional<QString> field = AgentToolInput::nonEmptyText(input, u"field_name");
    const std::optional<QString> text = AgentToolInput::text(input, u"text");
    if (!field || !text)
        co_return result(toolUseID, QStringLiteral("Missing 'field_name' or 'text'."), true);
    const ResolvedApplication resolved = resolveApplication(AgentToolInput::text(input, u"app"));
    // Found and focused on the walk thread, then given its text there: the element is only ever
    // used on that thread.
    const StopOnDestruction abandoned;
    QFuture<std::shared_ptr<AccessibleNode>> finding = QtConcurrent::run(
        &walkPool(), [tree = walkTree(resolved.root), query = field->toLower(), stop = abandoned.flag] {
            const std::function<bool()> shouldStop = walkStopTest(stop);
            std::shared_ptr<AccessibleNode> found = findElement(tree, query, true, shouldStop);
            if (!found || shouldStop())
                return std::shared_ptr<AccessibleNode>();
            found->grabFocus();
            return found;
        });
    std::shared_ptr<AccessibleNode> element = co_await finding;
    if (!element)
        co_return result(toolUseID,
                         QStringLiteral("Could not find text field '") + *field
                             + QStringLiteral("'. Try get_ui to see available fields."),
                         true);
    co_await pause(0.05);
    QFuture<bool> setting = QtConcurrent::run(&walkPool(), [element = std::move(element), text = *text]() mutable {
        const bool done = element->setText(text);
        element.reset();
        return done;
    });
    const bool isSet = co_await setting;
    if (isSet)
        co_return result(toolUseID, QStringLiteral("Set '") + *field + QStringLiteral("' to \"")
                                        + AgentComputerTools::typedPreview(*text) + QStringLiteral("\"."));

    QCoro::Task<AgentComputerTools::TypedText> pasting = AgentComputerTools::pasteText(*text);
    const AgentComputerTools::TypedText typed = co_await std::move(pasting);
    if (typed.failure)
        co_return result(toolUseID, *typed.failure, true);
    co_return result(toolUseID, QStringLiteral("Typed into '") + *field + QStringLiteral("': \"")
                                    + AgentComputerTools::typedPreview(typed.text) + QStringLiteral("\" (via paste fallback)."));
}

void install(OltoAgentToolExecutor &executor)
{
    QPointer<OltoAgentToolExecutor> guarded(&executor);
    executor.setHandler(QStringLiteral("get_ui"), [guarded](AgentParsedToolCall call, CancelToken) {
        return getUI(guarded, call.toolUseID, call.inputJSON);
    });
    executor.setHandler(QStringLiteral("ax_click"), [guarded](AgentParsedToolCall call, CancelToken) {
        return axClick(guarded, call.toolUseID, call.inputJSON);
    });
    executor.setHandler(QStringLiteral("ax_type"), [guarded](AgentParsedToolCall call, CancelToken) {
        return axType(guarded, call.toolUseID, call.inputJSON);
    });
}

} // namespace olto::AgentAccessibilityTools
