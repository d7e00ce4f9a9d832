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
    {ProgramReader::sendsItsWords,
     "curl wget wget2 nc ncat netcat socat ssh scp sftp telnet openssl dig nslookup host drill ping ping6 traceroute "
     "tracepath mtr whois rclone yt-dlp youtube-dl firefox chromium chromium-browser google-chrome "
     "google-chrome-stable brave-browser", "net"},
    {ProgramReader::sendsItsInput, "nc ncat netcat socat", "net"},
    {ProgramReader::sendsPipedInput, "ssh sftp telnet openssl kubectl nslookup", "net"},
    {ProgramReader::sendsFilesNamedInValues, "curl gh glab", "net"},
    {ProgramReader::takesSettingLines, "wget wget2", "net"},
    {ProgramReader::copiesAcrossComputers, "scp rsync", "net write"},
    {ProgramReader::runsRemoteFileSession, "sftp", "net write delete"},
    {ProgramReader::takesSshSettings, "ssh scp sftp", "net"},
    {ProgramReader::joinsAddresses, "socat", "net run write"},
    {ProgramReader::callsWebMethods, "gh glab", "net"},
    {ProgramReader::servesFolders, "python python2 python3 pypy pypy3 php ruby", "net"},
    {ProgramReader::servesItsFolder, "http-server", "net"},
    {ProgramReader::runsContainers, "docker podman nerdctl kubectl", "run system"},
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
