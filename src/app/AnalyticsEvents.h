#pragma once

#include <QString>
#include <optional>

namespace olto {

// The usage events that go through the shared analytics client. Fire-and-forget, main thread.

// "app_opened" with "app_version": the bundle's short version string, or "unknown".
void trackAppOpened();
// "ai_response_received" with "character_count": user-perceived characters of the reply.
void trackAIResponseReceived(const QString &text);
// "element_pointed" with "element_label": the label, "unknown" when there is none.
void trackElementPointed(const std::optional<QString> &elementLabel);
// "response_error" with "error".
void trackResponseError(const QString &error);
// "tts_error" with "error".
void trackTTSError(const QString &error);
// `eventName` with "error".
void trackErrorEvent(const QString &error, const QString &eventName);

} // namespace olto
