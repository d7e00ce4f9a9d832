// libFuzzer target: the shell command reader and the command risk rules on any input. Neither may
// crash, hang or take more than linear time, however hostile the text (unbalanced quotes, deep
// nesting, huge here-documents). Seeds in corpus/commandrisk are real commands to mutate.
#include "agent/riskcheck/CommandRiskRules.h"
#include "agent/riskcheck/ShellCommandReader.h"

#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString command = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const olto::ShellScript script = olto::ShellCommandReader::read(command);
    for (const olto::ShellSimpleCommand &simple : script.commands) {
        // Every list a word or a subshell names exists.
        for (const olto::ShellWord &word : simple.words) {
            for (int id : word.innerListIDs) {
                if (id < 0 || id >= script.lists.size())
                    __builtin_trap();
            }
        }
        if (simple.listID < 0 || simple.listID >= script.lists.size())
            __builtin_trap();
    }
    (void)olto::commandRiskReason(command);
    return 0;
}
