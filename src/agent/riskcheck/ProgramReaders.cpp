#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProgramUses.h"

namespace olto {

namespace {

// clang-format off
constexpr ProgramReaderRow readerRows[] = {
    // Deletions, copies and the files commands write.
    {ProgramReader::deletesOperands, "rm unlink", "delete"},
    {ProgramReader::removesDirectories, "rmdir", "delete"},
    // Services, power, signals, packages, the firewall, the network and what runs later.
    {ProgramReader::administratorWrapper, "sudo doas su pkexec", "system"},
    // Code, interpreters, wrappers, builtins and the environment.
    {ProgramReader::runsShellFile, "source .", "run"},
    {ProgramReader::evaluatesText, "eval", "run"},
    // Secrets and projects.
};
// clang-format on

} // namespace

std::span<const ProgramReaderRow> programReaderRows()
{
    return readerRows;
}

} // namespace olto
