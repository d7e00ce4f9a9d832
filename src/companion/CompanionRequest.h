#pragma once

#include "platform/ActiveWindowReader.h"
#include "platform/CompanionScreenCapture.h"
#include "voice/FocusedTextField.h"
#include "voice/OwnTextField.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace olto {

// One routed request: the user's words and what the chord press found, handed from the routing
// to the pipeline and on to the reply handling.
struct CompanionRequest {
    QString transcript;
    std::optional<QUuid> agentTaskID;             // the saved agent task the request continues
    std::optional<QByteArray> regionImage;        // JPEG of a circled region; no screenshots then
    std::optional<QString> selectedText;          // or, for a follow-up, the last improved text
    std::optional<FocusedTextInputInfo> focusedField;
    FocusedFieldIdentity focusedFieldIdentity; // which element that was
    std::optional<FrontmostApplication> frontmostApplication;
    std::optional<OwnTextField> ownTextField; // the field of ours that had the keyboard at the press
    bool isOwnWindowHoldingKeyboard = false;  // a window of ours had the keyboard at the press
    bool isForcedDictation = false;
    bool isFollowUpImprovement = false;

    // Settled by the pipeline.
    QList<CompanionScreenCapture> screens;
    bool isDictationMode = false;
    bool useScreenCoords = false; // the normal mode

    // What is said into a password field is never written anywhere (see
    // OltoDebugLog::passwordFieldStandIn).
    bool isIntoPasswordField() const { return focusedField && focusedField->isPasswordField; }
    std::optional<QString> frontmostBundleID() const
    {
        return frontmostApplication ? std::optional<QString>(frontmostApplication->appId) : std::nullopt;
    }
};

} // namespace olto
