#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Editors, patches, databases, schedules, keys, terminals, the firewall and the shell's own words.
const char *editorProgramRows()
{
    return R"rows(
# Editors in batch mode and tools that run a given command.
program emacs
    powers write run
    why edits files; its Lisp options run code
    ask --eval=
    ask --load=
    ask -l=
    ask -f=
    ask --funcall=
    ask --script=
    ask -x
    ask --batch
    ask -batch
    ask --execute=
    -nw
    -q
    -Q
    --no-init-file
    --no-site-file
    --version
    --help
program vim vi nvim view gvim ex ed red nano
    powers write run
    why edits files; batch commands are read by the rules
    -c=
    --cmd=
    -S=
    -u=
    -i=
    -T=
    -w=
    -W=
    -s=
    -R
    -M
    -m
    -n
    -N
    -r
    -L
    -b
    -d
    -o
    -O
    -p
    -y
    -Z
    -e
    -E
    -s
    -V[=]
    -x
    -X
    --noplugin
    --clean
    --version
    --help
    -h
    -v
    --headless
    -l
# vim's viminfo and typed-keys files are written.
uses vim vi nvim view gvim
    -i=OUT
    -w=OUT
    -W=OUT
program patch
    powers write
    why applies a patch to the project's files
    -p=
    -i=
    -o=OUT
    -d=
    -r=OUT
    -B=
    -z=
    --input=
    --output=OUT
    --directory=
    --prefix=
    --suffix=
    -R
    -N
    -s
    -f
    -t
    -l
    -b
    -E
    -F=
    -V=
    -Y=
    -c
    -e
    -n
    -u
    --reverse
    --forward
    --silent
    --quiet
    --force
    --batch
    --ignore-whitespace
    --backup
    --remove-empty-files
    --dry-run
    --fuzz=
    --verbose
    --binary
    --merge[=]
    --no-backup-if-mismatch
    --backup-if-mismatch
    --posix
    --help
    --version
    --reject-file=OUT
program sqlite3
    powers write run
    why reads databases; its SQL is read by the rules
    ask -init=
    ask -cmd=
    -separator=
    -nullvalue=
    -newline=
    -readonly
    -header
    -noheader
    -column
    -csv
    -json
    -line
    -list
    -html
    -markdown
    -table
    -box
    -batch
    -bail
    -echo
    -version
    -help
    -safe
    -nofollow
program crontab at batch atrm
    powers later
    why schedules commands; read by the run-later rule
    -u=
    -f=
    -t=
    -q=
uses crontab
    -r!destroy
uses crontab
    -e!later
uses at
    -r!later
    -d!later
program atq
    why lists the commands scheduled for later
    -q=
    -V
uses crontab at batch atq atrm
    -l
    -r
    -i
    -e
    -c
    -d
    -m
    -M
    -v
    -V
program ssh-keygen
    powers write
    why makes and lists keys; overwriting a key is read by the rules
    -t=
    -b=
    -C=
    -f=
    -N=
    -P=
    -E=
    -F=
    -R=!later
    -l=
    -y=
    -m=
    -a=
    -D=!built
program ssh-add
    powers run
    why hands keys to the agent; a provider library it loads is read as code
    -E=
    -S=!built
    -s=!built
    -t=
    -e=
    -H=
    -h=
program ssh-keyscan
    why prints the public keys of hosts
    -f=
    -O=
    -p=
    -T=
    -t=
    -4
    -6
    -c
    -D
    -H
    -v
uses ssh-keygen ssh-add ssh-keyscan
    -l
    -L
    -v
    -y
    -q
    -H
    -D
    -K
    -k
    -c
    -x
    -X
    -d
    -e
    -p
    -T
    -s=
    -Y=
    -O=
    -n=
    -z=
    -I=
    -V=
    -4
    -6
    -D=
    -T=
program gpg gpg2
    powers write
    why signs, checks and encrypts; exporting secret keys is read by the secrets rule
    -o=OUT
    -r=
    -u=
    --output=OUT
    --recipient=
    --local-user=
    --homedir=
    -a
    -k
    -K
    -v
    -q
    -s
    -e
    -d
    -c
    --list-keys
    --list-secret-keys
    --list-sigs
    --fingerprint
    --verify
    --decrypt
    --encrypt
    --sign
    --clearsign
    --detach-sign
    --symmetric
    --armor
    --batch
    --yes
    --quiet
    --verbose
    --with-colons
    --keyid-format=
    --card-status
    --recv-keys
    --search-keys
    --import
    --version
    --help
    --export
    --export-secret-keys!secret
    --export-secret-subkeys!secret
    --gen-key
    --full-generate-key
    --quick-generate-key
    --edit-key
    --delete-keys
    --delete-secret-keys
    --passphrase=
    --pinentry-mode=
    --trust-model=
    --no-default-keyring
    --keyring=
    --export-ssh-key!secret
uses gpg gpg2
    --delete-keys!destroy
    --delete-secret-keys!destroy
    --delete-secret-and-public-keys!destroy
program secret-tool pass
    why reads the keyring; lookups are read by the secrets rule
uses secret-tool
    sub lookup!secret
    sub search!secret
    sub lock
    sub clear!destroy
uses pass
    sub ls~
    sub list~
    sub find~
    sub search~
    sub help~
    sub version~
    sub show!secret
    sub grep!secret
    sub edit!secret
    sub generate!secret
    sub insert!secret
    sub otp!secret
    # init encrypts every entry again for the key it is given, so whoever held the old one is
    # locked out; git keeps the store in step with another computer.
    sub init!destroy
    sub git!upload
program xterm
    powers run
    why opens a terminal for the person; a command it is given asks, and is read
    ask -e=
program tmux
    powers run chain;
    why runs commands in terminal sessions, which are read; each command of a chain is read as a subcommand
    -c=
    -L=
    -S=
    -T=
    -2
    -l
    -N
    -u
    -v
    -V
    attach,attach-session,a,detach,detach-client,kill-session,kill-window,kill-pane:-t=
    attach,attach-session,a:-c=
    attach,attach-session,a:-d
    attach,attach-session,a:-E
    attach,attach-session,a:-r
    attach,attach-session,a:-x
    detach,detach-client:-s=
    detach,detach-client,kill-session,kill-window,kill-pane:-a
program screen parallel script flock sg trap alias
    powers run
    why runs commands, which are read
    -c=
    -S=
    -t=
    -L=
    -s=
    -j=
    --jobs=
    -w=
    -E=
    -n=
    -ls
    -list
    -r
    -x
    -d
    -D
    -R
    -U
    -q
    -v
    -V
    -a
    -u
    -n
    -e
    -k
    -s
    -F
    -o
    --will-cite
    --version
    --help
    --dry-run
    --keep-order
    --line-buffer
    --tag
    --no-notice
    -f
    --nonblock
    --exclusive
    --shared
    --unlock
    --close
    --timeout=
    --append
    --quiet
    --return
    --flush
    --command=
uses tmux
    sub ls~
    sub list-sessions~
    sub list-windows~
    sub list-panes~
    sub list-clients~
    sub display-message~
    sub show-options~
    sub show-environment~
    sub has-session~
    sub info~
    sub attach
    sub attach-session
    sub a
    sub detach
    sub detach-client
    sub kill-session
    sub kill-server
# tmux ends the programs running in what it kills.
uses tmux
    sub kill-session!stop
    sub kill-server!stop
    sub kill-window!stop
    sub kill-pane!stop
program service ufw firewall-cmd iptables ip6tables nft init telinit
    powers system
    why shows and changes services and the firewall; changes are read by the system rules
uses service
    --status-all
    --help
    --version
uses init telinit
    --help
    --version
uses ufw
    sub status~
    sub show~
    --help
    --version
uses firewall-cmd
    --state
    --list-all
    --list-all-zones
    --get-active-zones
    --get-default-zone
    --list-services
    --list-ports
    --help
    --version
uses iptables ip6tables
    -L
    -S
    -n
    -v
    -x
    --line-numbers
    --list
    --numeric
    --verbose
    --help
    --version
uses nft
    sub list/ruleset~
    sub list/tables~
    sub list/table~
    sub list/chain~
    --help
    --version
uses ufw
    sub disable!destroy
    sub reset!destroy
uses iptables ip6tables
    -F!destroy
    --flush!destroy
uses nft
    sub flush!destroy
uses firewall-cmd
    --panic-off!destroy
program gnome-session-quit xfce4-session-logout lxqt-leave mate-session-save
    powers system rules
    why ends the desktop session; the power rule asks
program dbus-send qdbus qdbus6
    powers system
    why calls desktop and system services; a call asks unless it powers off or ends the session, which the power rule reads
    --dest=
    --type=
    --reply-timeout=
    sub help~
    --print-reply
    --session
    --system
    --help
    --version
program gdbus
    powers system
    why calls desktop and system services; a call asks unless it powers off or ends the session, which the power rule reads
    sub help~
    sub introspect~
    sub monitor~
program history
    powers write?
    why lists the shell's history; writing it to a file is a use it does not list, so it asks
    -p
    -s
    -c!destroy
program factor colrm
    why prints numbers, or text without some columns
    --help
    --version
program col
    why prints text without its control characters
    -b
    -f
    -h
    -l=
    -p
    -x
    --no-backspaces
    --fine
    --tabs
    --lines=
    --pass
    --spaces
    --help
    --version
program soxi
    why prints facts about sounds
    -a
    -b
    -B
    -c
    -d
    -D
    -e
    -p
    -r
    -s
    -t
    -T
    -V[=]
program paplay
    powers desktop
    why plays a sound
    -v
    -d=
    -s=
    -n=
    --device=
    --server=
    --volume=
    --channels=
    --format=
    --rate=
    --channel-map=
    --stream-name=
    --client-name=
    --file-format=
    --help
    --version
program aplay
    powers desktop
    why plays a sound; recording in its place asks
    -l
    -L
    -q
    -v
    -D=
    -c=
    -f=
    -r=
    -t=
    -d=
    --list-devices
    --list-pcms
    --quiet
    --device=
    --channels=
    --format=
    --rate=
    --file-type=
    --duration=
    --help
    --version
program systemd-analyze
    why reads how the system started and what its units do
    --user
    --system
    --no-pager
    --man=
    --generators=
    --order
    --require
    --fuzz=
    --from-pattern=
    --to-pattern=
    --iterations=
    --base-time=
    sub time
    sub blame
    sub critical-chain
    sub plot
    sub dot
    sub dump
    sub cat-config
    sub unit-files
    sub unit-paths
    sub security
    sub calendar
    sub timestamp
    sub timespan
    sub syscall-filter
    sub filesystems
    sub exit-status
    sub capability
    sub condition
    sub verify
program arecord
    powers write
    why records sound; only listing devices is a quiet use
    -l
    -L
    --list-devices
    --list-pcms
    --help
    --version
program espeak-ng espeak
    powers write desktop
    why speaks text aloud; -w writes a sound file
    -v=
    -s=
    -p=
    -a=
    -g=
    -k=
    -l=
    -b=
    -f=
    -m
    -q
    -x
    -X
    -z
    --ipa
    --stdout
    --punct[=]
    --voices[=]
    --help
    --version
    -w=OUT
program nvidia-smi
    powers system?
    why reads the graphics card's state; its setting options ask
    -L
    -q
    -x
    -i=
    --id=
    -d=
    --display=
    --query-gpu=
    --query-compute-apps=
    --format=
    -l=
    --loop=
    -lms=
    --list-gpus
    --query
    --xml-format
    --help
    sub topo~
    sub pmon~
    sub dmon~
program helm
    powers net system write
    why reads the charts installed in a cluster; installs and upgrades ask
    sub list~
    sub ls~
    sub status~
    sub history~
    sub get~
    sub show~
    sub version~
    sub env~
    sub search~
    sub template~
    sub lint~
    sub repo/list~
    sub dependency/list~
    -A
    --all-namespaces
    -n=
    --namespace=
    -o=
    --output=
    -a
    --all
    -q
    --short
    --kube-context=
    --help
    --version
    sub uninstall!destroy
    sub delete!destroy
    sub push!upload
    template:--output-dir=OUT
program strace ltrace
    powers cmd write
    why traces the command it runs, which is checked; attaching to another program asks
    -c
    -C
    -f
    -ff
    -t
    -tt
    -ttt
    -T
    -y
    -yy
    -v
    -x
    -xx
    -q
    -qq
    -w
    -k
    -i
    -r
    -Z
    -z
    -e=
    -s=
    -S=
    -a=
    -X=
    -O=
    --summary-only
    --follow-forks
    --trace=
    --string-limit=
    --help
    --version
    -o=OUT
    --output=OUT
program for select case in coproc
    powers optsfirst
    why a reserved word of the shell: its words are read as commands
program fg bg getopts shift return exit break continue builtin caller logout times let :
    powers optsfirst
    why a shell built-in that runs nothing by itself
program exec
    powers optsfirst
    why runs the command after it in the shell's place, which is read
    -a=
    -c
    -l
program jobs
    why lists the shell's own jobs; -x runs a command
    -l
    -n
    -p
    -r
    -s
program wait
    why waits for the shell's own jobs
    -f
    -n
    -p=
program disown
    why lets the shell's own jobs run on
    -a
    -h
    -r
program dirs
    why lists the shell's folder stack
    -c
    -l
    -p
    -v
program shopt
    why sets the shell's own options
    -o
    -p
    -q
    -s
    -u
program set
    why sets the shell's own options and words; -a is read by the rules
    -a
    -b
    -e
    -f
    -h
    -k
    -m
    -n
    -o=
    -p
    -t
    -u
    -v
    -x
    -B
    -C
    -E
    -H
    -P
    -T
program unset
    why removes the shell's own variables and functions
    -f
    -n
    -v
program export declare typeset readonly local
    why sets the shell's own variables, which the rules read
    -a
    -A
    -f
    -F
    -g
    -i
    -I
    -l
    -n
    -p
    -r
    -t
    -u
    -x
program read
    why reads a line into the shell's own variables
    -e
    -r
    -s
    -a=
    -d=
    -i=
    -n=
    -N=
    -p=
    -t=
    -u=
program mapfile readarray
    why reads lines into the shell's own array; a callback (-C) asks
    -t
    -d=
    -n=
    -O=
    -s=
    -u=
    -c=
program complete
    why lists and sets how the shell completes words; the commands -C and -F name would run
    -p
    -r
    -D
    -E
    -I
    -o=
    -A=
    -G=
    -W=
    -X=
    -P=
    -S=
program ulimit
    why reads and lowers the limits of the shell's own processes
    -a
    -b
    -c
    -d
    -e
    -f
    -i
    -k
    -l
    -m
    -n
    -p
    -q
    -r
    -s
    -t
    -u
    -v
    -x
    -H
    -P
    -R
    -S
    -T
program compgen
    why completes words; the commands -C and -F name would run
    ask -C=
    ask -F=
    -A=
    -G=
    -P=
    -S=
    -W=
    -X=
    -o=
    -a
    -b
    -c
    -d
    -e
    -f
    -g
    -j
    -k
    -s
    -u
    -v
)rows";
}

} // namespace olto
