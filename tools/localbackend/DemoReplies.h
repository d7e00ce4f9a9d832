#pragma once

#include "localbackend/LocalBackend.h"

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

namespace localbackend {

// Scripted conversations that show each kind of reply Olto handles, so a development run (and a
// reviewer) sees what the product is for without a microphone or a model: each speech session
// "hears" the phrase of the next demo (or always the one chosen), and a "/chat" request that
// carries a demo's phrase gets that demo's turn, placed on the screenshot the request carries.
class DemoReplies {
public:
    struct Demo {
        QString name;        // for `olto-localbackend --demo NAME` and `scripts/run --demo NAME`
        QString phrase;      // what the speech service hears
        QString description; // what the demo shows, for the list printed by scripts/run
    };
    static const QList<Demo> &demos();
    static std::optional<Demo> find(const QString &name);

    // Empty: every call of `next` plays the following demo of the list, from the first.
    explicit DemoReplies(const QString &onlyDemo = QString()) : m_onlyDemo(onlyDemo) {}
    Demo next();

    // The turn answering a "/chat" request body: the demo whose phrase the request's latest
    // spoken text carries, at the step given by the tool results after it. A dictation request
    // (Olto's dictation system prompt) gets only the text to type: the dictation demo's tidied
    // words, or else the user's words as heard (never a screenshot's caption). None when the
    // request is no demo's and no dictation.
    static std::optional<LocalBackend::ChatTurn> reply(const QJsonObject &request);

    // The pixel size of a base64 PNG or JPEG; none when the bytes are neither or cut short.
    static std::optional<QSize> imageSize(const QByteArray &base64);

private:
    QString m_onlyDemo;
    qsizetype m_nextIndex = 0;
};

} // namespace localbackend
