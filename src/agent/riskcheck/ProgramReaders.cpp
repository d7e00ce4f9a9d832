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
    {ProgramReader::controlsPower, "shutdown reboot poweroff halt init telinit gnome-session-quit xfce4-session-logout lxqt-leave mate-session-save", "system"},
    {ProgramReader::callsBus, "dbus-send busctl qdbus qdbus6 gdbus", "system"},
    {ProgramReader::controlsServices, "service", "system"},
    {ProgramReader::sendsSignals, "kill", "system"},
    {ProgramReader::stopsByName, "killall killall5 pkill skill xkill", "system"},
    {ProgramReader::changesModes, "chmod", "system"},
    {ProgramReader::changesOwners, "chown chgrp", "system"},
    {ProgramReader::changesAcls, "setfacl", "system"},
    {ProgramReader::changesAttributes, "chattr", "system"},
    {ProgramReader::opensFirewall, "iptables ip6tables firewall-cmd", "system"},
    {ProgramReader::erasesDisks, "dd mkfs mke2fs mkfs.bfs mkfs.btrfs mkfs.cramfs mkfs.exfat mkfs.ext2 mkfs.ext3 mkfs.ext4 mkfs.f2fs mkfs.fat mkfs.minix mkfs.msdos mkfs.ntfs mkfs.vfat mkfs.xfs mkdosfs mkntfs mkswap wipefs fdisk cfdisk sfdisk gdisk sgdisk parted blkdiscard diskutil", "system"},
    {ProgramReader::erasesDisks, "shred", "delete"},
    {ProgramReader::mountsVolumes, "mount umount swapon swapoff losetup", "system"},
    {ProgramReader::makesLinks, "ln link", "write"},
    {ProgramReader::copiesAsLinks, "cp", "write"},
    {ProgramReader::bindsFolders, "mount", "system"},
    {ProgramReader::installsCrontab, "crontab", "later"},
    {ProgramReader::schedulesCommands, "at batch", "later"},
    {ProgramReader::cancelsJobs, "atrm", "later"},
    {ProgramReader::buildsPackages, "yay paru", "run"},
    {ProgramReader::readsDesktopKeys, "gsettings dconf", "later"},
    {ProgramReader::replacesKeyFile, "ssh-keygen", "write"},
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
