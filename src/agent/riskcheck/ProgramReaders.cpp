#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProgramUses.h"

namespace olto {

namespace {

// clang-format off
constexpr ProgramReaderRow readerRows[] = {
    // Deletions, copies and the files commands write.
    {ProgramReader::deletesOperands, "rm unlink", "delete"},
    {ProgramReader::removesDirectories, "rmdir", "delete"},
    {ProgramReader::erasesOperands, "truncate", "write"},
    {ProgramReader::erasesSecurely, "shred wipe srm", "delete"},
    {ProgramReader::copiesToTarget, "cp install rsync", "write"},
    {ProgramReader::makesFoldersOnRequest, "install", "write"},
    {ProgramReader::linksOnRequest, "cp", "write"},
    {ProgramReader::movesOperands, "mv", "write delete"},
    {ProgramReader::makesLinks, "ln link", "write"},
    {ProgramReader::teesInput, "tee", "write"},
    {ProgramReader::copiesByOperands, "dd", "write"},
    {ProgramReader::findsFiles, "find", "write delete run"},
    {ProgramReader::changesHandedFiles, "rm rmdir unlink shred wipe srm mv truncate chmod chown chgrp chattr setfacl", "delete"},
    {ProgramReader::packsInPlace, "gzip gunzip bzip2 bunzip2 xz unxz lzma pigz", "write delete"},
    {ProgramReader::archiveMembers, "tar bsdtar", "write"},
    {ProgramReader::unpacksIntoFolder, "unzip", "write"},
    {ProgramReader::extractsOnYes, "7z 7za 7zr", "write"},
    {ProgramReader::editsByCommands, "vim vi nvim", "write"},
    {ProgramReader::editsByScript, "sed gsed", "write"},
    {ProgramReader::editsInPlaceByProgram, "perl", ""},
    {ProgramReader::writesSecondOperand, "uniq xxd split", "write"},
    {ProgramReader::writesLastOperand, "convert magick ffmpeg pdfunite pdfseparate pdftoppm pdfimages qpdf lz4", "write"},
    {ProgramReader::writesOperands, "scrot gnome-screenshot import maim spectacle arecord", "write"},
    {ProgramReader::changesFileRanges, "fallocate", "write"},
    {ProgramReader::formatsInPlace, "clang-format ruff", "write"},
    {ProgramReader::rewritesOperands, "mogrify", "write"},
    {ProgramReader::desktopFileLayer, "gio", "write"},
    {ProgramReader::makesKeys, "ssh-keygen", "write"},
    {ProgramReader::appliesPatch, "patch", "write"},
    {ProgramReader::makesEntries, "mkdir mktemp touch", "write"},
    {ProgramReader::namesDownloadAfterUrl, "wget wget2", "write"},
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
