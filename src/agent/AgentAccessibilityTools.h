#pragma once

#include "agent/AgentToolExecutionResult.h"
#include "core/ScreenGeometry.h"
#include "platform/AccessibilityReader.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace olto {

class OltoAgentToolExecutor;

// The accessibility tools: `get_ui` lists an application's visible elements, `ax_click` presses
// one found by its label and `ax_type` sets a text field's text. The trees come from
// `AccessibilityReader` afresh on every call. The walk of `get_ui`, the element search of the other
// two and their press, focus and text calls run on one worker thread, bounded by `maxWalkSeconds`,
// so a large tree or a slow application never stalls the program. Positions are given in the pixel space
// of the last screenshot, the one the computer tool's clicks read, so a listed centre clicked
// with left_click lands on the element.
namespace AgentAccessibilityTools {

constexpr int maxWalkDepth = 14;
constexpr int maxLines = 200;
constexpr int maxSearchDepth = 19;
// A walk or search that takes longer (an application answering slowly, a huge tree) returns what
// it has.
constexpr double maxWalkSeconds = 10;

// Installs the "get_ui", "ax_click" and "ax_type" handlers on `executor`.
void install(OltoAgentToolExecutor &executor);

QCoro::Task<AgentToolExecutionResult> getUI(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                            QJsonObject input);
QCoro::Task<AgentToolExecutionResult> axClick(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                              QJsonObject input);
QCoro::Task<AgentToolExecutionResult> axType(QPointer<OltoAgentToolExecutor> executor, QString toolUseID,
                                             QJsonObject input);

// The screenshot pixel space positions are written in: the display it showed and its points per
// pixel (the primary display at 1.0 before any screenshot).
struct PixelSpace {
    GlobalRect display;
    double scaleX = 1;
    double scaleY = 1;
    PixelPoint pixelFrom(GlobalPoint point) const;
};

// The lines of `get_ui` for the tree under `root`: depth first, an element's line before its
// children's, listed roles only, hidden and zero-size elements skipped with their subtrees, at
// most `maxLines`. A filter (lower-cased) keeps the lines whose lower-cased role, a space and label
// contain it; it never removes children. Read on a worker thread from the reader's
// `treeForWorkerThread`; stops early when the call is abandoned or takes `maxWalkSeconds`.
QCoro::Task<QStringList> describeUIElements(std::shared_ptr<AccessibleNode> root, std::optional<QString> filter,
                                            PixelSpace space);
// The same walk, synchronous on the calling thread, until `shouldStop` says so.
QStringList walkUIElements(const std::shared_ptr<AccessibleNode> &root, const std::optional<QString> &filter,
                           const PixelSpace &space, const std::function<bool()> &shouldStop);
// The element whose label best matches `query` (lower-cased): one of the seven labels equal to it
// (ignoring case) before one starting with it before one containing it, ties in depth-first order;
// with `preferTextFields` any text field before any other role. Synchronous on the calling thread,
// until `shouldStop` says so (the best match so far is then the answer).
std::shared_ptr<AccessibleNode> findElement(const std::shared_ptr<AccessibleNode> &root, const QString &query,
                                            bool preferTextFields, const std::function<bool()> &shouldStop);

} // namespace AgentAccessibilityTools

} // namespace olto
