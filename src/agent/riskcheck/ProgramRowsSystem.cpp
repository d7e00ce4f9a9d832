#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Deletion, permissions, signals, services, power, administrator rights and disks.
const char *systemProgramRows()
{
    return R"rows(
program rm unlink rmdir shred wipe srm
    powers delete rules
    why deletes; the deletion rules ask
program chmod chown chgrp chattr setfacl
    powers system
    why changes permissions; read by the permission rules
    --reference=
    --from=
    -R
    -c
    -f
    -v
    -h
    -H
    -L
    -P
    -S
    -m=
    -x=
    -b
    -k
    -d
    -p
    --recursive
    --changes
    --silent
    --quiet
    --verbose
    --no-dereference
    --dereference
    --preserve-root
    --no-preserve-root
    --help
    --version
uses chmod chown chgrp
    -R!perms
    --recursive!perms
uses chmod chown chgrp
    -R!perms
    --recursive!perms
program umask
    why sets the mask of the files this command's own shell makes, and ends with it
    -p
    -S
program cd pushd popd
    why changes the folder later parts run in; followed by the plan
    -L
    -P
    -e
    -@
    -n
program kill killall killall5 pkill skill xkill fuser
    powers system
    why signals programs; read by the signal rule
    -s=
    -n=
    --signal=
    -u=
    -t=
    -g=
    -P=
    -l
    -L
    -a
    -e
    -g
    -i
    -I
    -q
    -r
    -v
    -w
    -x
    -y
    -o
    -f
    -c
    -k
    -m
    -9
    --list
    --table
    --exact
    --ignore-case
    --interactive
    --quiet
    --regexp
    --verbose
    --wait
    --full
    --count
    --help
    --version
    -HUP
    -INT
    -TERM
    -KILL
    -STOP
    -CONT
    -USR1
    -USR2
    -SIGHUP
    -SIGINT
    -SIGTERM
    -SIGKILL
    -SIGSTOP
    -SIGCONT
    -SIGUSR1
    -SIGUSR2
uses fuser
    -k!stop
    --kill!stop
program shutdown reboot poweroff halt suspend systemctl
    powers system later
    why reads and changes services and power; changes are read by the rules
    -H=
    -M=
    --host=
    --machine=
    -p=
    --property=
    -t=
    --type=
    --state=
    -n=
    --lines=
    -o=
    --output=
    --signal=
    -s=
    --kill-whom=
    sub status~
    sub show~
    sub cat~
    sub list-units~
    sub list-unit-files~
    sub list-timers~
    sub list-sockets~
    sub list-jobs~
    sub list-dependencies~
    sub list-machines~
    sub is-active~
    sub is-enabled~
    sub is-failed~
    sub is-system-running~
    sub get-default~
    sub help~
    sub stop!power
    sub restart!power
    sub try-restart!power
    sub reload-or-restart!power
    sub try-reload-or-restart!power
    sub kill!power
    sub enable!later
    sub disable!power
    sub mask!power
    sub link!later
    sub preset!later
    sub edit!later
    sub reenable!later
    sub set-environment!later
    sub set-property!later
    sub revert!later
    sub isolate!power
    sub poweroff!power
    sub reboot!power
    sub halt!power
    sub suspend!power
    sub hibernate!power
    sub hybrid-sleep!power
    -a
    -l
    -q
    -r
    -f
    -i
    --all
    --full
    --quiet
    --no-pager
    --no-legend
    --plain
    --recursive
    --failed
    --reverse
    --value
    --system
    --user
    --now
    --force
    --dry-run
    --no-block
    --wait
    --help
    --version
    -k
    -h
    -c
    sub condrestart!power
    sub suspend-then-hibernate!power
    sub kexec!power
    sub soft-reboot!power
    sub rescue!power
    sub emergency!power
    sub default!power
    sub preset-all!later
    sub add-wants!later
    sub add-requires!later
    sub import-environment!later
program sudo doas su pkexec runuser
    powers system cmd rules
    why runs as another user; the administrator rule asks
# The wrappers' options that take a value: the command starts after it.
uses sudo
    -u=
    -g=
    -p=
    -C=
    -D=
    -r=
    -t=
    -U=
    -T=
    -R=
    --user=
    --group=
    --prompt=
    --close-from=
    --chdir=
    --role=
    --type=
    --other-user=
    --command-timeout=
    --host=
    --chroot=
uses doas
    -u=
    -C=
program mkfs mke2fs mkfs.bfs mkfs.btrfs mkfs.cramfs mkfs.exfat mkfs.ext2 mkfs.ext3 mkfs.ext4 mkfs.f2fs
    also mkfs.fat mkfs.minix mkfs.msdos mkfs.ntfs mkfs.vfat mkfs.xfs mkdosfs mkntfs wipefs fdisk cfdisk
    also sfdisk parted gdisk sgdisk mkswap swapon swapoff blkdiscard mount umount losetup diskutil
    powers system
    why acts on disks; the disk rule reads them
    -l
    --list
    -s
    --show
    -a
    -n
    -f
    -v
    -q
    --help
    --version
uses mount umount swapon swapoff
    -a!disk
    --all!disk
uses losetup
    -d!disk
    --detach!disk
    -D!disk
    --detach-all!disk
program cryptsetup
    powers system
    why shows encrypted volumes; formatting and erasing are read by the disk rule, and other changes ask
    --type=
    -c=
    --cipher=
    -s=
    --key-size=
    -d=
    --key-file=
    -S=
    --key-slot=
    sub status~
    sub luksDump~
    sub isLuks~
    sub luksUUID~
    sub tcryptDump~
    sub bitlkDump~
    sub fvault2Dump~
    sub benchmark~
    -v
    --verbose
    -q
    --batch-mode
    --debug
    --help
    --version
    -V
    sub luksFormat!disk
    sub erase!disk
    sub luksErase!disk
    sub luksKillSlot!disk
    sub reencrypt!disk
    sub repair!disk
    sub convert!disk
program hdparm
    powers system?
    why reads a drive's identity and speed; its setting options ask
    -I
    -i
    -g
    -C
    -t
    -T
    -h
    --help
    -V
)rows";
}

} // namespace olto
