#include "app/AnalyticsEvents.h"

#include "app/OltoAnalytics.h"
#include "app/TextGraphemes.h"
#include "core/BundleConfig.h"

namespace olto {

void trackAppOpened()
{
    const QString version = infoPlistString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    OltoAnalytics::shared().capture(QStringLiteral("app_opened"), {{QStringLiteral("app_version"), version}});
}

void trackAIResponseReceived(const QString &text)
{
    OltoAnalytics::shared().capture(QStringLiteral("ai_response_received"),
                                    {{QStringLiteral("character_count"), TextGraphemes::count(text)}});
}

void trackElementPointed(const std::optional<QString> &elementLabel)
{
    OltoAnalytics::shared().capture(QStringLiteral("element_pointed"),
                                    {{QStringLiteral("element_label"), elementLabel.value_or(QStringLiteral("unknown"))}});
}

void trackResponseError(const QString &error)
{
    trackErrorEvent(error, QStringLiteral("response_error"));
}

void trackTTSError(const QString &error)
{
    trackErrorEvent(error, QStringLiteral("tts_error"));
}

void trackErrorEvent(const QString &error, const QString &eventName)
{
    OltoAnalytics::shared().capture(eventName, {{QStringLiteral("error"), error}});
}

} // namespace olto
