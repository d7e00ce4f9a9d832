#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Programs that only read and print: a row marked strict lists its quiet options and any other
// asks; the other rows still tolerate their options, and only their hooks ask.
const char *readingProgramRows()
{
    return R"rows(
# Programs that only read and print.
program ls dir vdir exa eza
    powers strict
    why lists folders
    -I=
    -T=
    -w=
    --ignore=
    --hide=
    --format=
    --sort=
    --time-style=
    --color[=]
    --colour[=]
    -a
    -A
    -b
    -B
    -c
    -C
    -d
    -D
    -f
    -F
    -g
    -G
    -h
    -H
    -i
    -k
    -l
    -L
    -m
    -n
    -N
    -o
    -p
    -q
    -Q
    -r
    -R
    -s
    -S
    -t
    -u
    -U
    -v
    -x
    -X
    -Z
    -1
    --all
    --almost-all
    --author
    --escape
    --block-size=
    --ignore-backups
    --directory
    --dired
    --classify[=]
    --file-type
    --full-time
    --group-directories-first
    --no-group
    --human-readable
    --si
    --dereference-command-line
    --dereference-command-line-symlink-to-dir
    --hyperlink[=]
    --indicator-style=
    --inode
    --kibibytes
    --dereference
    --literal
    --numeric-uid-gid
    --hide-control-chars
    --show-control-chars
    --quote-name
    --quoting-style=
    --reverse
    --recursive
    --size
    --time=
    --tabsize=
    --width=
    --context
    --zero
    --help
    --version
    --long
    --oneline
    --tree
    --level=
    --icons[=]
    --git
    --header
    --grid
    --only-dirs
    --only-files
    --no-permissions
    --no-user
    --no-time
    --no-filesize
    --git-ignore
    --group
    --links
    --modified
    --accessed
    --created
    --extended
program wc sum cksum md5sum sha1sum sha224sum sha256sum sha384sum sha512sum b2sum b3sum
    why counts and hashes files
    powers strict
    -l
    -w
    -c
    -m
    -L
    --lines
    --words
    --bytes
    --chars
    --max-line-length
    --files0-from=
    --total=
    -b
    -t
    -z
    -w
    --check
    --binary
    --text
    --tag
    --quiet
    --status
    --strict
    --warn
    --ignore-missing
    --zero
    -r
    -s
    --sysv
    -a=
    --algorithm=
    --untagged
    --base64
    --raw
    --length=
    --no-names
    --num-threads=
    --help
    --version
program echo
    powers optsfirst optsknown
    why prints its words and runs nothing
    -n
    -e
    -E
program printf
    powers optsfirst
    why prints its words and runs nothing; a name -v assigns is read by the rules
    -v=
program true false yes arch logname users groups whoami sleep expr
    powers optsfirst
    why prints, waits or tests and runs nothing
    --help
    --version
program test [ [[
    powers optsfirst
    why tests files, texts and numbers and runs nothing; -v is read by the rules
    -a
    -b
    -c
    -d
    -e
    -f
    -g
    -h
    -k
    -p
    -r
    -s
    -t
    -u
    -w
    -x
    -G
    -L
    -N
    -O
    -R
    -S
    -n
    -z
    -o
    -v
program printenv
    why prints the environment
    -0
    --null
    --help
    --version
program bc
    why calculates
    -l
    -q
    -s
    -w
    --mathlib
    --quiet
    --standard
    --warn
    --help
    --version
program lsb_release
    why prints the system's release
    -a
    -i
    -d
    -r
    -c
    -s
    -v
    --all
    --id
    --description
    --release
    --codename
    --short
    --help
program fc-list fc-match
    why lists fonts
    -v
    -q
    -b
    -s
    -a
    -f=
    --verbose
    --quiet
    --brief
    --sort
    --all
    --format=
    --help
    --version
program upower
    why reads the state of the batteries and power supplies
    -e
    -i=
    -d
    -v
    --enumerate
    --show-info=
    --dump
    --version
    --help
program shellcheck
    why reads shell scripts and prints what it finds
    -a
    -x
    -V
    -C[=]
    -e=
    -f=
    -i=
    -o=
    -s=
    -S=
    -W=
    -P=
    --check-sourced
    --external-sources
    --color[=]
    --exclude=
    --include=
    --enable=
    --format=
    --severity=
    --shell=
    --source-path=
    --wiki-link-count=
    --norc
    --list-optional
    --help
    --version
program seq
    why prints numbers
    -w
    -s=
    -f=
    --equal-width
    --separator=
    --format=
    --help
    --version
program basename
    why prints a path's last part
    -a
    -z
    -s=
    --multiple
    --zero
    --suffix=
    --help
    --version
program dirname
    why prints a path's folder
    -z
    --zero
    --help
    --version
program realpath readlink
    why prints where a path leads
    -e
    -f
    -m
    -n
    -q
    -s
    -v
    -z
    -L
    -P
    --canonicalize
    --canonicalize-existing
    --canonicalize-missing
    --no-newline
    --quiet
    --silent
    --verbose
    --strip
    --no-symlinks
    --logical
    --physical
    --zero
    --relative-to=
    --relative-base=
    --help
    --version
program pwd
    why prints the folder it runs in
    -L
    -P
program date
    why prints a date; setting the clock (-s) asks
    -d=
    -f=
    -r=
    -I[=]
    -R
    -u
    --date=
    --file=
    --reference=
    --iso-8601[=]
    --rfc-email
    --rfc-3339=
    --utc
    --universal
    --debug
    --help
    --version
program cal
    why prints a calendar
    -1
    -3
    -j
    -m
    -s
    -M
    -S
    -w
    -y
    -Y
    -n=
    --months=
    --monday
    --sunday
    --julian
    --year
    --twelve
    --week[=]
    --help
    --version
program id
    why prints who the user is
    -a
    -g
    -G
    -n
    -r
    -u
    -z
    --group
    --groups
    --name
    --real
    --user
    --zero
    --help
    --version
program hostname
    powers nooperands
    why prints the computer's name; giving it a name asks
    -a
    -A
    -d
    -f
    -i
    -I
    -s
    --alias
    --all-fqdns
    --domain
    --fqdn
    --long
    --ip-address
    --all-ip-addresses
    --short
    --help
    --version
program uname
    why prints what system it runs on
    -a
    -s
    -n
    -r
    -v
    -m
    -p
    -i
    -o
    --all
    --kernel-name
    --nodename
    --kernel-release
    --kernel-version
    --machine
    --processor
    --hardware-platform
    --operating-system
    --help
    --version
program nproc
    why prints how many processors there are
    --all
    --ignore=
    --help
    --version
program getconf
    why prints system settings
    -a
program locale
    why prints the language settings
    -a
    -m
    -k
    -c
    -v
    --all-locales
    --charmaps
    --keyword-name
    --category-name
    --verbose
    --help
    --version
program tty
    why prints the terminal it reads from
    -s
    --silent
    --quiet
    --help
    --version
program who w
    why lists who is logged in
    -a
    -b
    -d
    -f
    -h
    -H
    -i
    -l
    -m
    -o
    -p
    -q
    -r
    -s
    -t
    -T
    -u
    -w
    --all
    --boot
    --dead
    --heading
    --ip
    --login
    --lookup
    --count
    --short
    --no-header
    --from
    --help
    --version
program tput
    why prints terminal settings and codes
    -S
    -V
    -x
    -T=
program stty
    why prints terminal settings; changing them asks
    -a
    -g
    -F=
    --all
    --save
    --file=
    --help
    --version
program clear reset
    why clears the terminal
    -x
    -q
    -Q
    -V
    -T=
program sort
    powers write
    why sorts text; -o is read as a write
    ask --compress-program=
    -o=OUT
    --output=OUT
    -k=
    -t=
    -S=
    -T=
    --key=
    --field-separator=
    --buffer-size=
    --temporary-directory=
    --parallel=
    -b
    -d
    -f
    -g
    -h
    -i
    -M
    -n
    -R
    -r
    -s
    -u
    -V
    -z
    -c
    -C
    -m
    --ignore-leading-blanks
    --dictionary-order
    --ignore-case
    --general-numeric-sort
    --human-numeric-sort
    --ignore-nonprinting
    --month-sort
    --numeric-sort
    --random-sort
    --reverse
    --stable
    --unique
    --version-sort
    --zero-terminated
    --check
    --merge
    --debug
    --help
    --version
program cut paste join comm column fold fmt pr expand unexpand rev tr od hexdump xxd strings base64
    also base32 basenc iconv numfmt tsort look shuf split csplit
    powers write
    why transforms text; files it writes are read as writes
    -f=
    -s=
    -w=
    -d=
    -c=
    -t=
    -b=
    -l=
    -n=
    -a=
    -o=OUT
    --output=OUT
    -i=
    --prefix=
    --suffix=
    -e=
    --echo=
    -c
    -d
    -D
    -u
    -i
    -z
    -s
    -r
    -x
    -v
    -q
    -n
    -N
    -p
    -A=
    -j=
    -g=
    -H
    -h
    -L
    -1
    -2
    -3
    -e
    -C
    -E
    --count
    --repeated
    --unique
    --ignore-case
    --zero-terminated
    --only-delimited
    --complement
    --delimiter=
    --fields=
    --characters=
    --bytes=
    --separator=
    --serial
    --table
    --output-separator=
    --width=
    --spaces
    --help
    --version
    --decode
    --wrap=
    --ignore-garbage
    --from=
    --to=
    --field=
    --header[=]
    --invalid=
    --round=
    --squeeze
    --delete
    --truncate-set1
    --address-radix=
    --format=
    --skip-bytes=
    --read-bytes=
    --output-duplicates
    --plain
    --revert
    --bits
    --autoskip
    --uppercase
    --include
    --list
    --echo
    --repeat
    --head-count=
    --input-range=
    --random-source=
    iconv:-c
    iconv:-l
    iconv:--list
uses csplit
    -f=OUT
    --prefix=OUT
# Programs that read and print, with a use that writes or runs code: they list their quiet options,
# and any other asks.
program tree
    powers write?
    why lists folders; -o writes its listing to a file
    -a
    -d
    -l
    -f
    -x
    -L=
    -P=
    -I=
    --gitignore
    -s
    -h
    --si
    --du
    -D
    -t
    -c
    -u
    -r
    -v
    -U
    -F
    -C
    -n
    -A
    -S
    -i
    -q
    -N
    -Q
    -p
    -g
    --noreport
    --dirsfirst
    --filesfirst
    --filelimit=
    --charset=
    --timefmt=
    --prune
    --matchdirs
    --ignore-case
    --sort=
    -J
    -X
    -H=
    --help
    --version

program uniq
    powers write
    why drops repeated lines; its second operand is the file it writes
    -c
    --count
    -d
    --repeated
    -D
    --all-repeated[=]
    --group[=]
    -f=
    --skip-fields=
    -i
    --ignore-case
    -s=
    --skip-chars=
    -u
    --unique
    -w=
    --check-chars=
    -z
    --zero-terminated
    --help
    --version

program atop
    powers write?
    why shows the system's load; -w writes a log file
    -a
    -1
    -c
    -m
    -d
    -n
    -s
    -v
    -C
    -M
    -D
    -N
    -A
    -g
    -f
    -x
    -u
    -p
    -j
    -o
    -l
    -y
    -Y
    -e
    -E
    -P=
    -r=
    -b=
    -S
    -R
    -L=
    -V
    --help

program neofetch fastfetch
    powers run?
    why prints facts about the system; a config file it is given is code it runs
    --off
    --stdout
    -L
    --logo
    --ascii_distro=
    --disable=
    --backend=
    --source=
    --title_fqdn=
    --color_blocks=
    --json
    --pipe
    -l=
    --help
    --version
    -v
    -h

program yq
    powers write?
    why filters YAML; -i rewrites the file it reads
    -r
    --raw-output
    -o=
    --output-format=
    -p=
    --input-format=
    -I=
    --indent=
    -C
    --colors
    -M
    --no-colors
    -e
    --exit-status
    -n
    --null-input
    -N
    --no-doc
    -P
    --prettyPrint
    -j
    --tojson
    -y
    --yaml-output
    -c
    --compact-output
    -S
    --sort-keys
    --arg=
    --argjson=
    -V
    --version
    -h
    --help

program clang-tidy
    powers write?
    why checks C and C++ sources; --fix rewrites them
    -p=
    --checks=
    -checks=
    --config-file=
    -config-file=
    --config=
    -config=
    --quiet
    -quiet
    --header-filter=
    -header-filter=
    --warnings-as-errors=
    -warnings-as-errors=
    --list-checks
    -list-checks
    --explain-config
    -explain-config
    --extra-arg=
    -extra-arg=
    --extra-arg-before=
    -extra-arg-before=
    --use-color
    -use-color
    --system-headers
    -system-headers
    --help
    --version
program diff diff3 sdiff cmp colordiff delta patchutils
    why compares files
    powers strict
    -u
    -c
    -q
    -s
    -r
    -N
    -a
    -b
    -w
    -B
    -i
    -E
    -Z
    -y
    -p
    -t
    -T
    -d
    -e
    -n
    -l
    -3
    -m
    -A
    -W=
    --width=
    -D=
    --ifdef=
    -F=
    --show-function-line=
    --line-format=
    --old-line-format=
    --new-line-format=
    --unchanged-line-format=
    --old-group-format=
    --new-group-format=
    --changed-group-format=
    --unchanged-group-format=
    --unified[=]
    --context[=]
    --brief
    --report-identical-files
    --recursive
    --new-file
    --unidirectional-new-file
    --text
    --ignore-space-change
    --ignore-all-space
    --ignore-blank-lines
    --ignore-case
    --ignore-tab-expansion
    --ignore-trailing-space
    --ignore-matching-lines=
    --side-by-side
    --left-column
    --suppress-common-lines
    --show-c-function
    --expand-tabs
    --initial-tab
    --minimal
    --speed-large-files
    --strip-trailing-cr
    --no-dereference
    --color[=]
    --palette=
    --normal
    --ed
    --rcs
    --starting-file=
    --from-file=
    --to-file=
    --horizon-lines=
    --suppress-blank-empty
    --tabsize=
    --help
    --version
    --verbose
    --print-bytes
    --silent
    --quiet
    --ignore-initial=
    --bytes=
    --side-by-side
    --line-numbers
    --dark
    --light
    --syntax-theme=
    --navigate
    ask --diff-program=
    -U=
    -C=
    --label=
    -x=
    --exclude=
    -X=
    --exclude-from=
    -I=
program man info
    powers run? write
    why shows manuals; a pager or browser it is given runs
    -s=
    -S=
    -M=
    -L=
    -m=
    -C=
    -R=
    -E=
    --sections=
    --manpath=
    --locale=
    -n=
    --node=
    -f=
    --file=
    -d=
    --directory=
    -k
    -f
    -a
    -w
    -W
    -K
    -h
    -V
    --apropos
    --whatis
    --all
    --where
    --path
    --help
    --version
    --output=OUT
    -o=OUT
    --subnodes
    --show-options
    -O
program which
    why looks up programs
    -a
    -s
program whereis
    why looks up programs and manuals
    -b
    -m
    -s
    -u
    -l
    -f
    -B=
    -M=
    -S=
program type
    why looks up programs
    -a
    -f
    -p
    -P
    -t
program command
    powers optsfirst
    why looks up a program, or runs the command after it, which is read
    -v
    -V
    -p
program hash
    why lists the programs the shell remembers; -p is read by the rules
    -d
    -l
    -r
    -t
program apropos whatis
    why looks up manuals
    -a
    -d
    -e
    -l
    -r
    -v
    -w
    -s=
    -L=
    -m=
    -M=
    -C=
    --and
    --debug
    --exact
    --long
    --regex
    --verbose
    --wildcard
    --section=
    --sections=
    --locale=
    --systems=
    --manpath=
    --config-file=
    --help
    --version
program tldr
    why prints a short manual
    -l
    -u
    -v
    -h
    -p=
    -L=
    --list
    --update
    --version
    --help
    --platform=
    --language=
program help
    why prints a built-in's manual
    -d
    -m
    -s
program jq gojq jless fx
    why filters JSON (reads the files it is given)
    powers strict
    -r
    -j
    -a
    -c
    -n
    -e
    -s
    -S
    -C
    -M
    -R
    --raw-output
    --join-output
    --ascii-output
    --compact-output
    --null-input
    --exit-status
    --slurp
    --sort-keys
    --color-output
    --monochrome-output
    --raw-input
    --tab
    --seq
    --stream
    --stream-errors
    --raw-output0
    --args
    --jsonargs
    --help
    --version
    -h
    -V
    --arg=
    --argjson=
    --slurpfile=
    --rawfile=
    -f=
    --from-file=
    --indent=
    -L=
program env
    powers cmd
    why prints the environment or runs its command, which is checked
    -u=
    --unset=
    -C=
    --chdir=
    -i
    -0
    -v
    --ignore-environment
    --null
    --debug
    --help
    --version
    -S=
    --split-string=
program hostnamectl
    powers system
    why shows the computer's names; renaming it asks
    sub status~
    --static
    --transient
    --pretty
    --json=
    --no-pager
    --help
    --version
uses hostnamectl
    sub set-hostname!destroy
program loginctl timedatectl localectl resolvectl busctl
    powers system
    why reads system facts; the changes it lists are read by the rules
    -H=
    -M=
    -p=
    --property=
    -s=
    --signal=
    --user
    --system
    sub list-sessions~
    sub list-users~
    sub list-seats~
    sub show-session~
    sub show-user~
    sub show-seat~
    sub session-status~
    sub user-status~
    sub seat-status~
    sub status~
    sub show~
    sub list-timezones~
    sub timesync-status~
    sub show-timesync~
    sub list-locales~
    sub list-keymaps~
    sub list-x11-keymap-models~
    sub list-x11-keymap-layouts~
    sub query~
    sub statistics~
    sub list~
    sub tree~
    sub introspect~
    sub get-property~
    sub terminate-session!power
    sub terminate-user!power
    sub terminate-seat!power
    sub kill-session!power
    sub kill-user!power
    sub poweroff!power
    sub reboot!power
    sub halt!power
    sub suspend!power
    sub hibernate!power
    sub hybrid-sleep!power
    -a
    -l
    -q
    --all
    --full
    --no-pager
    --no-legend
    --value
    --quiet
    --help
    --version
uses loginctl
    sub enable-linger!later
program ip ifconfig iwconfig ss netstat nmcli iw route arp
    why shows the network; changes are read by the system rule
    -o=
    -f=
    -n=
    -4
    -6
    powers strict
    --help
    --version
uses ip
    -br
    -brief
    -c
    -color[=]
    -s
    -stats
    -d
    -details
    -j
    -json
    -p
    -pretty
    -h
    -human
    -r
    -resolve
    -a
    -all
    -t
    -timestamp
    -0
uses ss
    -t
    -u
    -l
    -p
    -a
    -x
    -w
    -e
    -m
    -i
    -s
    -H
    -O
    -r
    -b
    -E
    -Z
    -z
    -S
    -0
    -M
    --tcp
    --udp
    --listening
    --processes
    --all
    --numeric
    --extended
    --memory
    --info
    --summary
    --no-header
    --oneline
    --resolve
    --unix
    --raw
    --sctp
    --packet
    --options
    --tos
    --cgroup
    --events
    --ipv4
    --ipv6
    -A=
    --query=
    --family=
uses netstat
    -t
    -u
    -l
    -p
    -a
    -r
    -i
    -s
    -c
    -e
    -W
    -x
    -w
    -g
    -C
    -F
    -v
    --tcp
    --udp
    --listening
    --program
    --all
    --route
    --interfaces
    --statistics
    --continuous
    --extend
    --wide
    --numeric
    --verbose
    --groups
uses nmcli
    -t
    -p
    -c=
    -f=
    -g=
    -m=
    -e=
    -a
    -w=
    -s
    --terse
    --pretty
    --colors=
    --fields=
    --get-values=
    --mode=
    --escape=
    --ask
    --wait=
    --active
    --order=
uses ifconfig iwconfig iw route arp
    -a
    -s
    -v
    -e
    -n
program ping ping6 traceroute tracepath mtr dig nslookup host drill whois
    powers net
    why asks the network about a host
    -c=
    -i=
    -W=
    -w=
    -s=
    -t=
    -p=
    -q=
    -m=
    -b=
    -4
    -6
    -n
    -v
    -q
    -r
    -a
    -A
    -D
    -O
    -U
    -I=
    -T
    -x
    -r=
    --report
    --report-wide
    --no-dns
    --help
    --version
)rows";
}

} // namespace olto
