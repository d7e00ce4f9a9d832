#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Programs that run the command their operands spell, sed and awk, and the programs that copy,
// move, link and make files.
const char *fileProgramRows()
{
    return R"rows(
program xargs
    powers cmd
    why runs its command, which is checked
    -n=
    -L=
    -I=
    -P=
    -s=
    -d=
    -E=
    -a=
    --max-args=
    --max-procs=
    --max-chars=
    --delimiter=
    --arg-file=
    --process-slot-var=
    -0
    -r
    -t
    -p
    -x
    -o
    --null
    --no-run-if-empty
    --verbose
    --interactive
    --exit
    --open-tty
    --help
    --version
program chrt
    powers cmd
    why runs its command at the priority it is given, which is checked
    -T=
    -P=
    -D=
    --sched-runtime=
    --sched-period=
    --sched-deadline=
    -a
    -b
    -d
    -e
    -f
    -i
    -m
    -o
    -R
    -r
    --all-tasks
    --batch
    --deadline
    --ext
    --fifo
    --idle
    --max
    --other
    --reset-on-fork
    --rr
program taskset
    powers cmd
    why runs its command on the processors it is given, which is checked
    -a
    -c
    --all-tasks
    --cpu-list
program unbuffer caffeinate systemd-inhibit
    powers cmd
    why runs its command, which is checked
    -n=
    -c=
    -p=
    -s=
    -k=
    -i=
    -o=
    -e=
    --signal=
    --kill-after=
    --adjustment=
    --what=
    --who=
    --why=
    --mode=
program nice
    powers cmd
    why runs its command, which is checked
    -n=
    --adjustment=
program ionice
    powers cmd
    why runs its command, which is checked
    -c=
    -n=
    -p=
    -P=
    -u=
    --class=
    --classdata=
    --pid=
    --pgid=
    --uid=
program nohup setsid
    powers cmd
    why runs its command, which is checked
program stdbuf
    powers cmd
    why runs its command, which is checked
    -i=
    -o=
    -e=
    --input=
    --output=
    --error=
program timeout
    powers cmd
    why runs its command after a duration, which is checked
    -s=
    -k=
    --signal=
    --kill-after=
program time
    powers cmd
    why runs its command, which is checked
    -f=
    -o=OUT
    --format=
    --output=OUT
    -p
    --portability
uses nice ionice nohup setsid stdbuf timeout time chrt taskset unbuffer caffeinate systemd-inhibit
    -f
    -w
    -v
    -a
    -b
    -d
    -r
    -t
    -P
    --foreground
    --preserve-status
    --verbose
    --all-tasks
    --fork
    --wait
    --help
    --version
    -oL
    -eL
    -o0
    -e0
    -i0
    -iL
program watch
    powers cmd
    why repeats its command, which is checked
    -n=
    -d[=]
    --interval=
    --differences[=]
    -g
    -t
    -b
    -e
    -c
    -x
    -p
    -w
    --chgexit
    --no-title
    --beep
    --errexit
    --color
    --exec
    --precise
    --no-wrap
    --help
    --version
program sed gsed
    powers write
    why edits text; its script is read by the sed reader
    -n
    -e=
    -f=
    -i[=]
    -E
    -r
    -s
    -z
    -u
    -l=
    -b
    --quiet
    --silent
    --expression=
    --file=
    --in-place[=]
    --regexp-extended
    --separate
    --null-data
    --zero-terminated
    --unbuffered
    --line-length=
    --binary
    --posix
    --debug
    --sandbox
    --follow-symlinks
    --help
    --version
program awk gawk mawk nawk
    powers run lang:awk
    why runs the awk program it is given; the program is read
    ask -i=
    ask --include=
    ask -l=
    ask --load=
    ask -E=
    ask --exec=
    -F=
    -v=
    --field-separator=
    --assign=
    -f=
    --file=
    -b
    -c
    -C
    -d[=]
    -D[=]
    -g
    -M
    -N
    -O
    -P
    -p[=]
    -r
    -s
    -S
    -t
    -V
    -W=
    --characters-as-bytes
    --traditional
    --posix
    --re-interval
    --sandbox
    --lint[=]
    --help
    --version
program cp
    powers write
    why copies files; the target is read as a write
    -t=
    -S=
    --target-directory=
    --suffix=
    --backup[=]
    --sparse=
    --reflink=
    --preserve[=]
    --no-preserve=
    -a
    -b
    -d
    -f
    -i
    -H
    -l
    -L
    -n
    -P
    -p
    -R
    -r
    -s
    -T
    -u
    -v
    -x
    --archive
    --force
    --interactive
    --link
    --dereference
    --no-clobber
    --no-dereference
    --parents
    --recursive
    --symbolic-link
    --no-target-directory
    --update[=]
    --verbose
    --one-file-system
    --attributes-only
    --strip-trailing-slashes
    --help
    --version
program mv
    powers write delete
    why moves files; the target is read as a write
    -t=
    -S=
    --target-directory=
    --suffix=
    --backup[=]
    -b
    -f
    -i
    -n
    -T
    -u
    -v
    --force
    --interactive
    --no-clobber
    --no-target-directory
    --update[=]
    --verbose
    --strip-trailing-slashes
    --help
    --version
program install
    powers write
    why copies files; the target is read as a write
    ask --strip-program=
    -t=
    -m=
    -o=
    -g=
    -S=
    --target-directory=
    --mode=
    --owner=
    --group=
    --suffix=
    --backup=
    -b
    -c
    -C
    -d
    -D
    -p
    -s
    -T
    -v
    --compare
    --directory
    --preserve-timestamps
    --strip
    --no-target-directory
    --verbose
    --help
    --version
program ln link
    powers write
    why makes links; links are followed by the plan
    -t=
    -S=
    --target-directory=
    --suffix=
    --backup=
    -b
    -d
    -F
    -f
    -i
    -L
    -n
    -P
    -r
    -s
    -T
    -v
    --force
    --interactive
    --logical
    --no-dereference
    --physical
    --relative
    --symbolic
    --no-target-directory
    --verbose
    --help
    --version
program mkdir mktemp touch
    powers write
    why makes files and folders, replacing nothing
    -m=
    -p=
    --mode=
    -d=
    -r=
    -t=
    --date=
    --reference=
    --suffix=
    --tmpdir=
    -p
    -v
    -a
    -c
    -h
    -u
    -q
    --parents
    --verbose
    --directory
    --dry-run
    --quiet
    --no-create
    --no-dereference
    --help
    --version
program tee
    powers write
    why writes its input; its files are read as writes
    -a
    -i
    -p
    --append
    --ignore-interrupts
    --output-error[=]
    --help
    --version
program dd
    powers write system rules
    why copies data; of= is read as a write
program truncate fallocate
    powers write
    why changes a file's size; read as an erase
    -s=
    -r=
    --size=
    --reference=
    -l=
    -o=
    --length=
    --offset=
    -c
    -o
    -n
    -p
    -d
    -x
    -z
    -v
    --no-create
    --io-blocks
    --keep-size
    --punch-hole
    --dig-holes
    --collapse-range
    --insert-range
    --zero-range
    --posix
    --verbose
    --help
    --version
)rows";
}

} // namespace olto
