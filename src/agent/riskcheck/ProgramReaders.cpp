#include "agent/riskcheck/ProgramTable.h"
#include "agent/riskcheck/ProgramRows.h"

namespace olto {

namespace {

// clang-format off
constexpr ProgramReaderRow readerRows[] = {
    // Deletions, copies and the files commands write.
    {ProgramReader::deletesOperands, "rm unlink", "delete"},
    {ProgramReader::removesDirectories, "rmdir", "delete"},
    {ProgramReader::erasesOperands, "truncate", "write"},
    {ProgramReader::erasesSecurely, "shred wipe srm", "delete"},
    {ProgramReader::copiesToTarget, "cp install", "write"},
    {ProgramReader::makesFoldersOnRequest, "install", "write"},
    {ProgramReader::movesOperands, "mv", "write delete"},
    {ProgramReader::teesInput, "tee", "write"},
    {ProgramReader::copiesByOperands, "dd", "write"},
    {ProgramReader::findsFiles, "find", "write delete run"},
    {ProgramReader::changesHandedFiles, "rm rmdir unlink shred wipe srm mv truncate chmod chown chgrp chattr setfacl", "delete"},
    {ProgramReader::packsInPlace, "gzip gunzip bzip2 bunzip2 xz unxz lzma pigz", "write delete"},
    {ProgramReader::archiveMembers, "tar bsdtar", "write"},
    {ProgramReader::unpacksIntoFolder, "unzip", "write"},
    {ProgramReader::extractsOnYes, "7z 7za 7zr", "write"},
    {ProgramReader::unpacksIntoLastFolder, "unrar", "write"},
    {ProgramReader::editsByCommands, "vim vi nvim view gvim", "write"},
    {ProgramReader::editsByScript, "sed gsed", "write"},
    {ProgramReader::editsInPlaceByProgram, "perl", ""},
    {ProgramReader::writesSecondOperand, "uniq xxd split pdftotext lame", "write"},
    {ProgramReader::writesLastOperand, "convert magick ffmpeg pdfunite pdfseparate pdftoppm pdfimages qpdf lz4 sox", "write"},
    {ProgramReader::writesOperands, "scrot gnome-screenshot import maim spectacle arecord script", "write"},
    {ProgramReader::changesFileRanges, "fallocate", "write"},
    {ProgramReader::formatsInPlace, "clang-format ruff gofmt", "write"},
    {ProgramReader::rewritesOperands, "mogrify strip", "write"},
    {ProgramReader::desktopFileLayer, "gio", "write"},
    {ProgramReader::appliesPatch, "patch", "write"},
    {ProgramReader::makesEntries, "mkdir mktemp touch", "write"},
    {ProgramReader::namesDownloadAfterUrl, "wget wget2", "write"},
    {ProgramReader::writesNumberedPieces, "csplit", "write"},
    {ProgramReader::makesBundles, "git", "write"},
    // Services, power, signals, packages, the firewall, the network and what runs later.
    {ProgramReader::controlsPower, "shutdown reboot poweroff halt init telinit gnome-session-quit xfce4-session-logout lxqt-leave mate-session-save", "system"},
    {ProgramReader::callsBus, "dbus-send busctl qdbus qdbus6 gdbus", "system"},
    {ProgramReader::controlsServices, "service", "system"},
    {ProgramReader::sendsSignals, "kill", "system"},
    {ProgramReader::stopsByName, "killall killall5 pkill skill xkill", "system"},
    {ProgramReader::changesAcls, "setfacl", "system"},
    {ProgramReader::changesAttributes, "chattr", "system"},
    {ProgramReader::erasesDisks,
     "dd mkfs mke2fs mkfs.bfs mkfs.btrfs mkfs.cramfs mkfs.exfat mkfs.ext2 mkfs.ext3 mkfs.ext4 mkfs.f2fs "
     "mkfs.fat mkfs.minix mkfs.msdos mkfs.ntfs mkfs.vfat mkfs.xfs mkdosfs mkntfs mkswap wipefs fdisk "
     "cfdisk sfdisk gdisk sgdisk parted blkdiscard diskutil", "system"},
    {ProgramReader::erasesDisks, "shred", "delete"},
    {ProgramReader::mountsVolumes, "mount umount swapon swapoff losetup", "system"},
    {ProgramReader::makesLinks, "ln link", "write"},
    {ProgramReader::copiesAsLinks, "cp", "write"},
    {ProgramReader::bindsFolders, "mount", "system"},
    {ProgramReader::installsCrontab, "crontab", "later"},
    {ProgramReader::schedulesCommands, "at batch", "later"},
    {ProgramReader::cancelsJobs, "atrm", "later"},
    {ProgramReader::buildsPackages, "yay paru", "run"},
    {ProgramReader::removesGlobalPackages, "npm", "delete"},
    {ProgramReader::readsDesktopKeys, "gsettings dconf", "later"},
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
    {ProgramReader::takesSshSettings, "ssh scp sftp", "net run"},
    {ProgramReader::joinsAddresses, "socat", "net run write"},
    {ProgramReader::callsWebMethods, "gh glab", "net"},
    {ProgramReader::sendsWebRequests, "curl wget wget2 http https xh xhs gh glab", "net"},
    {ProgramReader::takesRemoteShell, "rsync", "run"},
    {ProgramReader::servesFolders, "python python2 python3 pypy pypy3 php ruby", "net"},
    {ProgramReader::servesItsFolder, "http-server", "net"},
    {ProgramReader::runsContainers, "docker podman nerdctl kubectl", "run system"},
    // Code, interpreters, wrappers, builtins and the environment.
    {ProgramReader::runsShellFile, "source .", "run"},
    {ProgramReader::evaluatesText, "eval", "run"},
    {ProgramReader::runsProgramText, "python python2 python3 pypy pypy3 perl ruby irb node nodejs deno bun php lua luajit", "run net"},
    {ProgramReader::wrapsCommand, "sudo doas env nohup exec command builtin xargs time nice timeout setsid coproc", "cmd"},
    {ProgramReader::takesOperandFirst, "timeout chrt taskset", "cmd"},
    {ProgramReader::feedsArguments, "xargs", "cmd"},
    {ProgramReader::splitsCommandText, "env", "cmd"},
    {ProgramReader::looksUpCommand, "command", ""},
    {ProgramReader::handsCommandOption, "su runuser sg script flock", "run"},
    {ProgramReader::repeatsCommandWords, "watch parallel xterm tmux screen sg", "run"},
    {ProgramReader::runsRemoteCommand, "ssh", "run"},
    {ProgramReader::trapsCommand, "trap", "run"},
    {ProgramReader::definesAlias, "alias", "run"},
    {ProgramReader::runsHashedPath, "hash", "run"},
    {ProgramReader::editsByInput, "ed red ex", "write run"},
    {ProgramReader::runsEditorCommands, "vim vi nvim view gvim nano emacs", "write run"},
    {ProgramReader::runsSql, "sqlite3", "write run"},
    {ProgramReader::buildsProject, "make gmake cmake ctest cpack ninja meson cargo rustc rustup rustfmt clippy-driver go gofmt "
                                   "npm pnpm yarn npx pnpx bunx pip pip3 pipx uv poetry pdm hatch conda mamba micromamba "
                                   "mvn gradle gradlew ./gradlew ruff clang-format", "write run net"},
    {ProgramReader::installsPackages, "pip pip3 pipx uv poetry pdm hatch conda mamba micromamba npm pnpm yarn npx pnpx bunx flatpak", "net run"},
    {ProgramReader::changesNetworkByWords, "nmcli ip iw ifconfig route", "system"},
    {ProgramReader::downloadsFiles, "curl wget", ""},
    {ProgramReader::unreadShell, "rbash ash mksh lksh pdksh oksh tcsh csh yash posh elvish xonsh nu pwsh sash busybox toybox", "run"},
    {ProgramReader::takesWordsAsData, "echo printf grep egrep fgrep zgrep rg ag ack man info whatis apropos help type which "
                                       "whereis cat head tail wc ls stat file du basename dirname realpath readlink test [ [[ "
                                       "true false : cd mkdir touch jq", ""},
    {ProgramReader::printsItsWords, "echo printf", ""},
    {ProgramReader::printsEndlessly, "yes", ""},
    {ProgramReader::opensInChosenProgram, "xdg-open gio-open open see", ""},
    {ProgramReader::changesFolder, "cd pushd popd", ""},
    {ProgramReader::returnsToFolder, "popd", ""},
    {ProgramReader::setsShellOptions, "set", ""},
    {ProgramReader::declaresVariables, "export declare typeset local readonly", ""},
    {ProgramReader::exportsVariables, "export", ""},
    {ProgramReader::loopsOverWords, "for", ""},
    {ProgramReader::fillsVariables, "read mapfile readarray getopts select printf", ""},
    {ProgramReader::evaluatesArguments, "let read", ""},
    {ProgramReader::testsVariables, "test [ [[", ""},
    {ProgramReader::comparesArithmetically, "[[", ""},
    {ProgramReader::assignsByOption, "printf", ""},
    {ProgramReader::readsLinesIntoArray, "mapfile readarray", ""},
    {ProgramReader::completesWords, "compgen", ""},
    {ProgramReader::takesVariableOperands, "make gmake", "run"},
    {ProgramReader::takesVariableOptions, "cmake", "run"},
    // Secrets and projects.
    {ProgramReader::printsFiles,
     "cat tac nl head tail more less most bat batcat grep egrep fgrep zgrep rg ag ack sort uniq cut paste "
     "join comm column fold fmt pr expand unexpand rev od hexdump xxd strings base64 base32 basenc iconv "
     "shuf diff diff3 sdiff colordiff jq yq gojq sed gsed awk gawk mawk nawk zcat bzcat xzcat zstdcat", ""},
    {ProgramReader::takesProgramFirst, "grep egrep fgrep zgrep rg ag ack fd fdfind sed gsed awk gawk mawk nawk jq yq gojq", ""},
    {ProgramReader::searchesText, "grep egrep fgrep zgrep rg ag ack", ""},
    {ProgramReader::searchesFolders, "rg ag ack", ""},
    {ProgramReader::skipsHiddenFiles, "rg ag", ""},
    {ProgramReader::listsFileNames, "find fd fdfind ls", ""},
    {ProgramReader::followsExpression, "find", ""},
    {ProgramReader::looksOnlyAtNames,
     "ls stat file du test [ [[ realpath readlink basename dirname mkdir touch cd ssh ssh-add ssh-keygen wc tree find echo printf rm shred unlink "
     "sum cksum md5sum sha1sum sha224sum sha256sum sha384sum sha512sum b2sum b3sum", ""},
    {ProgramReader::copiesOperands, "cp rsync scp rclone", ""},
    {ProgramReader::packsOperands, "tar bsdtar", ""},
    {ProgramReader::packsIntoFirstOperand, "zip 7z 7za", ""},
    {ProgramReader::fetchesUrls, "curl", ""},
    {ProgramReader::changesModes, "chmod", ""},
    {ProgramReader::changesOwners, "chown chgrp setfacl", ""},
    {ProgramReader::showsStoredEntries, "pass", ""},
    {ProgramReader::showsCredentials, "gh glab kubectl helm", ""},
    {ProgramReader::cutsFields, "cut", ""},
    {ProgramReader::takesCodegenOptions, "rustc", "run"},
    {ProgramReader::runsDebuggerCommands, "gdb", "run"},
    {ProgramReader::writesKeyFiles, "ssh-keygen", "write"},
    {ProgramReader::repositorySettings, "git", "run later"},
    {ProgramReader::repositoryPushes, "git", "net delete"},
    {ProgramReader::restoresFiles, "git", "delete"},
    {ProgramReader::listsRepositoryFiles, "git", ""},
    {ProgramReader::takesMessages, "git", ""},
    {ProgramReader::runsProjectFiles,
     "make gmake cmake ctest ninja meson mvn gradle gradlew ./gradlew pytest py.test tox nox npx pnpx bunx mypy ruff black "
     "isort flake8 pylint pyright eslint prettier tsc jest vitest mocha java dotnet zig ldd swift swiftc", "run write"},
    {ProgramReader::runsProjectScripts, "npm pnpm yarn bun cargo go uv poetry pdm hatch deno", "run write"},
};
// clang-format on

} // namespace

std::span<const ProgramReaderRow> programReaderRows()
{
    return readerRows;
}

} // namespace olto
