// libFuzzer target: the reply-tag readers on arbitrary model replies (tags, numbers, labels,
// Unicode, truncated tags). Each must return, in time linear in the reply, without crashing.
#include "companion/CompanionReplyTags.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using olto::CompanionReplyTags;
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // In the order the reply handling runs them.
    const auto pointing = CompanionReplyTags::parsePointingTags(reply);
    const auto drawing = CompanionReplyTags::parseAnnotationTags(pointing.spokenText);
    const QString spoken = CompanionReplyTags::stripControlTags(drawing.remainingText);
    // Every reader only removes text.
    if (pointing.spokenText.size() > reply.size() || drawing.remainingText.size() > pointing.spokenText.size()
        || spoken.size() > drawing.remainingText.size())
        std::abort();
    for (const auto &tag : pointing.tags) {
        if (!tag.coordinate)
            std::abort();
    }

    CompanionReplyTags::stripControlTags(reply);
    for (const char *prefix : {"[REMEMBER-APP:", "[REMEMBER:", "[FORGET:", "[RESUME:", "[MISSION:"})
        CompanionReplyTags::extractTagValues(QString::fromLatin1(prefix), reply);
    CompanionReplyTags::parseImprovedTextReply(reply);
    return 0;
}
