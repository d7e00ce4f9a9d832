#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Archives, compressors and the programs that find files.
const char *archiveProgramRows()
{
    return R"rows(
program tar bsdtar
    powers write delete
    why packs and unpacks archives; extraction is read as a write
    ask --to-command=!built
    ask --checkpoint-action=!built
    ask --use-compress-program=!built
    ask -I=!built
    ask --info-script=!built
    ask --new-volume-script=!built
    ask -F=!built
    ask --rsh-command=!built
    ask --rmt-command=!built
    -f=
    -C=
    -T=
    -X=
    -b=
    -g=
    -N=
    -K=
    -L=
    -V=
    -H=
    --file=
    --directory=
    --files-from=
    --exclude-from=
    --exclude=
    --transform=
    --xform=
    --owner=
    --group=
    --mode=
    --format=
    --newer=
    --after-date=
    --label=
    -c
    -x
    -t
    -r
    -u
    -A
    -d
    -v
    -z
    -j
    -J
    -a
    -p
    -k
    -h
    -O
    -P
    -S
    -W
    -m
    --create
    --extract
    --get
    --list
    --append
    --update
    --diff
    --compare
    --verbose
    --gzip
    --gunzip
    --bzip2
    --xz
    --lzma
    --zstd
    --auto-compress
    --preserve-permissions
    --same-owner
    --no-same-owner
    --keep-old-files
    --skip-old-files
    --keep-newer-files
    --to-stdout
    --absolute-names
    --sparse
    --verify
    --touch
    --dereference
    --strip-components=
    --wildcards
    --no-wildcards
    --anchored
    --exclude-vcs
    --exclude-vcs-ignores
    --exclude-caches
    --one-file-system
    --numeric-owner
    --totals
    --show-transformed-names
    --overwrite
    --recursive
    --no-recursion
    --null
    --sort=
    --mtime=
    --help
    --version
    --remove-files!destroy
    --delete!destroy
program zip
    powers write delete
    why packs archives
    ask -TT=
    ask --unzip-command=
    -b=
    -n=
    -t=
    -tt=
    -x=
    -i=
    -P=
    -O=OUT
    --out=OUT
    -Z=
    -s=
    -sp=
    --password=
    -r
    -q
    -v
    -j
    -u
    -f
    -m!destroy
    -d!destroy
    -D
    -y
    -e
    -0
    -1
    -2
    -3
    -4
    -5
    -6
    -7
    -8
    -9
    -X
    -l
    -T
    -F
    -FS
    -@
    --recurse-paths
    --quiet
    --junk-paths
    --update
    --freshen
    --move!destroy
    --delete!destroy
    --symlinks
    --encrypt
    --test
    --help
    --version
program unzip
    powers write
    why unpacks archives into the folder it is given
    -d=
    -x=
    -P=
program zipinfo
    why lists what an archive holds
    -d=
    -x=
    -P=
    -1
    -2
    -s
    -m
    -h
    -M
    -z
    -T
uses unzip zipinfo
    -l
    -v
    -t
    -q
    -qq
    -o
    -n
    -j
    -a
    -aa
    -C
    -L
    -X
    -Z
    -p
    -c
    -u
    -f
    -1
    -2
    -s
    -m
    -h
    -M
    -z
    -T
program gzip gunzip bzip2 bunzip2 xz unxz lzma pigz
    powers write delete
    why compresses and expands files in place
    -o=
    -p=
program zcat bzcat xzcat
    why prints compressed files, keeping them
    -f
    -q
    -v
    -s
    -T=
    --force
    --quiet
    --verbose
    --small
    --threads=
    --help
    --version
program zstd unzstd zstdcat lz4 brotli
    powers write delete
    why compresses and expands files beside the originals
    -o=
    -p=
    --rm!delete
uses gzip gunzip zcat bzip2 bunzip2 bzcat xz unxz xzcat lzma zstd unzstd zstdcat lz4 pigz brotli
    -S=
    --suffix=
    -T=
    --threads=
    -c
    -d
    -k
    -f
    -l
    -t
    -v
    -q
    -r
    -n
    -N
    -1
    -2
    -3
    -4
    -5
    -6
    -7
    -8
    -9
    -z
    -e
    -T
    --stdout
    --to-stdout
    --decompress
    --uncompress
    --keep
    --force
    --list
    --test
    --verbose
    --quiet
    --recursive
    --fast
    --best
    --rm
    --long[=]
    --ultra
    --threads=
uses zstd unzstd zstdcat
    -o=OUT
uses brotli
    -o=OUT
    --output=OUT
program 7z 7za 7zr
    powers write delete
    why packs and unpacks archives
    sub l~
    sub t~
    sub x
    sub e
    sub a
    -y
    -bd
    -r
    -o=OUT
    -p[=]
    -t[=]
    sub d!destroy
program unrar
    powers write
    why unpacks archives
    sub l~
    sub lb~
    sub v~
    sub t~
    sub x
    sub e
    -y
    -o+!replace
    -o-
    -p[=]
program find
    powers write delete run
    why finds files; -exec and -delete are read by the rules
    ask -fprint=
    ask -fprint0=
    ask -fprintf=
    ask -fls=
    -name=
    -iname=
    -path=
    -ipath=
    -regex=
    -iregex=
    -type=
    -maxdepth=
    -mindepth=
    -mtime=
    -mmin=
    -atime=
    -amin=
    -ctime=
    -cmin=
    -size=
    -user=
    -group=
    -perm=
    -newer=
    -printf=
    -wholename=
    -iwholename=
    -lname=
    -ilname=
    -links=
    -inum=
    -samefile=
    -uid=
    -gid=
    -used=
    -regextype=
    -newermt=
    -fstype=
    -context=
    -D=
    -O=
    -files0-from=
    -L
    -H
    -P
    -print
    -print0
    -ls
    -prune
    -quit
    -depth
    -follow
    -xdev
    -mount
    -empty
    -readable
    -writable
    -executable
    -true
    -false
    -not
    -a
    -and
    -o
    -or
    -delete!destroy
    -exec=CMD
    -execdir=CMD
    -ok=CMD
    -okdir=CMD
    -nouser
    -nogroup
    -noleaf
    -daystart
    -ignore_readdir_race
    -help
    --help
    -version
    --version
program fd fdfind locate mlocate plocate
    powers run
    why finds files
    ask -x=
    ask -X=
    ask --exec=
    ask --exec-batch=
    -e=
    -E=
    -t=
    -d=
    --extension=
    --exclude=
    --type=
    --max-depth=
    -H
    -I
    -u
    -uu
    -s
    -i
    -g
    -F
    -a
    -l
    -L
    -0
    -p
    -c
    -b
    -S=
    -r
    -q
    --hidden
    --no-ignore
    --unrestricted
    --case-sensitive
    --ignore-case
    --glob
    --fixed-strings
    --absolute-path
    --list-details
    --follow
    --print0
    --full-path
    --count
    --basename
    --regex
    --quiet
    --existing
    --size=
    --changed-within=
    --changed-before=
    --color=
    --threads=
    --max-results=
    --min-depth=
    --exact-depth=
    --one-file-system
    --strip-cwd-prefix
    --help
    --version
)rows";
}

} // namespace olto
