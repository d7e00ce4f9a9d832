#pragma once

#include "platform/CompanionScreenCapture.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace olto {

class OltoMemory;
class OltoSessionState;
class OltoSkillStore;

// What the language model is told, and the small text tests that shape a request. Everything here
// is a pure function of its arguments (and of the stores behind `PromptContextSources`), runs on
// the GUI thread and never fails.
namespace CompanionPrompts {

// The system prompt of the normal mode: its sections joined by one empty line, no newline at the
// end.
const QString &companionSystemPrompt();

// The dictation system prompt for the focused field; a value that is missing or only whitespace
// is left out of the field's description.
QString buildDictationPrompt(const std::optional<QString> &placeholderText, const std::optional<QString> &fieldLabel);

// The improve-text system prompt, before the context additions. `textToImprove` is the selection,
// or for a follow-up the improved text still shown in the panel; both texts go in as they are.
QString buildImproveTextPrompt(const QString &textToImprove, const QString &transcript, bool isFollowUp);

// Where the context additions come from; the companion fills it from its stores
// (OltoMemory::promptText, OltoSkillStore::promptSection and activeSkills, OltoSessionState::
// promptLine). A missing function counts as an empty text or a zero.
struct PromptContextSources {
    std::function<QString(const std::optional<QString> &frontmostBundleID)> memoryText;
    std::function<int()> rememberedItemCount; // every remembered item, not only those in the text
    std::function<QString()> skillsSection;
    std::function<int()> activeSkillCount;
    std::function<QString()> resumeLine;
};

// The sources backed by the companion's stores; a store that is gone gives nothing.
PromptContextSources promptContextSources(OltoMemory *memory, OltoSkillStore *skills, OltoSessionState *session);

// The improve-text and normal modes' prompt with remembered facts, active skills, the resume line
// and the date paragraph appended in that order; writes a [route] line for each of the first three
// that is added. `now` is taken once per request.
QString appendPromptContext(const QString &systemPrompt, const std::optional<QString> &frontmostBundleID,
                            const PromptContextSources &sources, const QDateTime &now = QDateTime::currentDateTime());

// "right now it is …": `now` written in `zone` with `locale`'s day and month names.
QString datePromptParagraph(const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                            const QLocale &locale = QLocale::system());

// The phrase lists, lower case, in the order they are tested.
const QStringList &improveTextPhrases();
const QStringList &showMePhrases();
const QStringList &walkthroughPhrases();
const QStringList &screenPhrases();

// Whether the lower-cased transcript contains one of the list's phrases (a plain substring
// search; canonically equivalent characters count as equal).
bool isTextImprovementRequest(const QString &transcript);
bool isShowMeRequest(const QString &transcript);
bool isWalkthroughRequest(const QString &transcript);

// The captures that go with a request: all of them when the transcript names another or every
// screen, otherwise the pointer's (or the first) alone.
QList<CompanionScreenCapture> selectScreensForRequest(const QList<CompanionScreenCapture> &captures,
                                                      const QString &transcript);

// The caption sent with a screenshot, and the one sent with a circled region.
QString imageCaption(const CompanionScreenCapture &capture);
QString regionImageCaption();

} // namespace CompanionPrompts

} // namespace olto
