#include "agent/riskcheck/ProgramTable.h"

#include <QHash>
#include <algorithm>
#include <QSet>

#include "agent/riskcheck/ProgramUses.h"

namespace olto {

namespace {

// One row per program (or per set of names for the same program). Columns:
//   names     the program's names
//   powers    what it may do through its arguments: write delete run net later system cmd
//             (runs its operands as a command), shell, and lang:<language> for interpreters;
//             empty for a program that only reads and prints. Also: rules (every use is read
//             by a rule), optsfirst (options stop at the first operand), @file (reads more
//             arguments from "@FILE"). A power ending in "?" ("write?") is one the program
//             has only through uses the row does not list, so every use that has it asks.
//   A row with a power lists its uses: options here and in ProgramUses.cpp, and subcommands;
//   an option or subcommand no column lists asks.
//   options   options that take a value ("-C=", "--git-dir="), so a scan steps over the value
//   hooks     options whose effect the check does not follow: using one asks
//             ("clone:-u=" only after that subcommand)
//   subs      the subcommands the check knows; "" when the program has none
//   why       why the program may run unasked
// What the rules read of a program (interpreter programs, sed scripts, find -exec, tar's
// programs, git's settings, curl's uploads) is not a hook: the rules follow it.
struct ProgramRow {
    const char *names;
    const char *powers;
    const char *options;
    const char *hooks;
    const char *subs;
    const char *why;
};

// clang-format off
constexpr ProgramRow programRows[] = {
    // Programs that only read and print.
    {"ls dir vdir tree exa eza", "", "-I= -T= -w= --ignore= --hide= --format= --sort= --time-style= --color=", "", "", "lists folders"},
    {"cat tac nl head tail more less most", "", "-n= -c= --lines= --bytes=", "", "", "prints files; less's own commands are typed by a person"},
    {"bat batcat", "", "-l= --language= --theme= --style= -r= --line-range=", "--pager=", "", "prints files"},
    {"wc sum cksum md5sum sha1sum sha224sum sha256sum sha384sum sha512sum b2sum b3sum", "", "", "", "", "counts and hashes files"},
    {"grep egrep fgrep rg ag ack zgrep", "", "-e= -f= -m= -A= -B= -C= --regexp= --file= --include= --exclude= --exclude-dir= -g= --glob= -t= --type= --max-count= --context= --color= -j= --threads= -M= --max-columns=", "--pre= -z", "", "searches text"},
    {"echo printf printenv bc lsb_release fc-list fc-match upower shellcheck clang-tidy true false yes seq expr basename dirname realpath readlink pwd date cal whoami id groups hostname hostnamectl uname arch nproc getconf locale tty logname users who w tput stty clear reset sleep test [ [[", "", "", "", "", "prints or tests and runs nothing"},
    {"sort", "write", "-o= --output= -k= -t= -S= -T= --key= --field-separator= --buffer-size= --temporary-directory= --parallel= --compress-program=", "--compress-program=", "", "sorts text; -o is read as a write"},
    {"uniq cut paste join comm column fold fmt pr expand unexpand rev tr od hexdump xxd strings base64 base32 basenc iconv numfmt tsort look shuf split csplit", "write", "-f= -s= -w= -d= -c= -t= -b= -l= -n= -a= -o= --output= -i= --prefix= --suffix= -e= --echo=", "", "", "transforms text; files it writes are read as writes"},
    {"diff diff3 sdiff cmp colordiff delta patchutils", "", "-U= -C= --label= -x= --exclude= -X= --exclude-from= -I=", "--diff-program=", "", "compares files"},
    {"file stat du df lsblk blkid findmnt lscpu lsusb lspci lsmod lsof free vmstat iostat mpstat top htop btop atop ps pstree pgrep pidof uptime sensors dmidecode inxi neofetch fastfetch", "", "-o= -p= -u= -n= -d= -e= --output= -s= -t= -x=", "", "", "reads the system's state"},
    {"man info", "run? write", "-s= -S= -M= -L= -m= -C= -R= -E= --sections= --manpath= --locale= -n= --node= -f= --file= -d= --directory=", "", "", "shows manuals; a pager or browser it is given runs"},
    {"which whereis type command hash apropos whatis tldr help", "", "", "", "", "looks up programs and manuals"},
    {"jq yq gojq jless fx", "", "--arg= --argjson= --slurpfile= --rawfile= -f= --from-file= --indent= -L=", "", "", "filters JSON (reads the files it is given)"},
    {"env", "cmd", "-u= --unset= -C= --chdir=", "", "", "prints the environment or runs its command, which is checked"},
    {"journalctl", "", "-u= -n= -p= -b= -t= -o= --since= --until= --unit= --user-unit= --lines= --output= -S= -U= --grep= -g=", "--rotate --vacuum-size= --vacuum-time= --vacuum-files= --flush --sync --relinquish-var", "", "reads the system log"},
    {"dmesg last lastlog lslogins getent", "", "-n= -l= -s= -f= -u= -t=", "", "", "reads system facts"},
    {"loginctl timedatectl localectl resolvectl busctl", "system", "-H= -M= -p= --property= -s= --signal= --user --system", "", "", "reads system facts; the changes it lists are read by the rules"},
    {"ip ifconfig iwconfig ss netstat nmcli iw route arp", "", "-o= -f= -n= -4 -6", "", "", "shows the network; changes are read by the system rule"},
    {"ping ping6 traceroute tracepath mtr dig nslookup host drill whois", "net", "-c= -i= -W= -w= -s= -t= -p= -q= -m= -b=", "", "", "asks the network about a host"},
    {"tar bsdtar", "write delete", "-f= -C= -T= -X= -b= -g= -N= -K= -L= -V= -H= --file= --directory= --files-from= --exclude-from= --exclude= --transform= --xform= --owner= --group= --mode= --format= --newer= --after-date= --label=", "--to-command= --checkpoint-action= --use-compress-program= -I= --info-script= --new-volume-script= -F= --rsh-command= --rmt-command=", "", "packs and unpacks archives; extraction is read as a write"},
    {"zip", "write delete", "-b= -n= -t= -tt= -x= -i= -P= -O= --out= -Z= -s= -sp= --password=", "-TT= --unzip-command=", "", "packs archives"},
    {"unzip", "write", "-d= -x= -P=", "", "", "unpacks archives into the folder it is given"},
    {"zipinfo", "", "-d= -x= -P=", "", "", "lists what an archive holds"},
    {"gzip gunzip bzip2 bunzip2 xz unxz lzma pigz", "write delete", "-S= --suffix= -o= -T= --threads= -p=", "", "", "compresses and expands files in place"},
    {"zcat bzcat xzcat", "", "-S= --suffix= -T= --threads=", "", "", "prints compressed files, keeping them"},
    {"zstd unzstd zstdcat lz4 brotli", "write delete", "-S= --suffix= -o= -T= --threads= -p=", "", "", "compresses and expands files beside the originals"},
    {"7z 7za 7zr", "write delete", "-S= --suffix= -o= -T= --threads= -p=", "", "", "packs and unpacks archives"},
    {"unrar", "write", "-S= --suffix= -o= -T= --threads= -p=", "", "", "unpacks archives"},
    {"find", "write delete run", "-name= -iname= -path= -ipath= -regex= -iregex= -type= -maxdepth= -mindepth= -mtime= -mmin= -atime= -amin= -ctime= -cmin= -size= -user= -group= -perm= -newer= -printf= -wholename= -iwholename= -lname= -ilname= -links= -inum= -samefile= -uid= -gid= -used= -regextype= -newermt= -fstype= -context= -D= -O= -files0-from=", "-fprint= -fprint0= -fprintf= -fls=", "", "finds files; -exec and -delete are read by the rules"},
    {"fd fdfind locate mlocate plocate", "run", "-e= -E= -t= -d= -x= -X= --extension= --exclude= --type= --max-depth= --exec= --exec-batch=", "-x= -X= --exec= --exec-batch=", "", "finds files"},
    {"xargs", "cmd", "-n= -L= -I= -P= -s= -d= -E= -a= --max-args= --max-procs= --max-chars= --delimiter= --arg-file= --process-slot-var=", "", "", "runs its command, which is checked"},
    {"chrt", "cmd", "-T= -P= -D= --sched-runtime= --sched-period= --sched-deadline=", "", "", "runs its command at the priority it is given, which is checked"},
    {"taskset", "cmd", "", "", "", "runs its command on the processors it is given, which is checked"},
    {"unbuffer caffeinate systemd-inhibit", "cmd", "-n= -c= -p= -s= -k= -i= -o= -e= --signal= --kill-after= --adjustment= --what= --who= --why= --mode=", "", "", "runs its command, which is checked"},
    {"nice", "cmd", "-n= --adjustment=", "", "", "runs its command, which is checked"},
    {"ionice", "cmd", "-c= -n= -p= -P= -u= --class= --classdata= --pid= --pgid= --uid=", "", "", "runs its command, which is checked"},
    {"nohup setsid", "cmd", "", "", "", "runs its command, which is checked"},
    {"stdbuf", "cmd", "-i= -o= -e= --input= --output= --error=", "", "", "runs its command, which is checked"},
    {"timeout", "cmd", "-s= -k= --signal= --kill-after=", "", "", "runs its command after a duration, which is checked"},
    {"time", "cmd", "-f= -o= --format= --output=", "", "", "runs its command, which is checked"},
    {"watch", "cmd", "-n= -d= --interval= --differences=", "", "", "repeats its command, which is checked"},
    {"sed gsed", "write", "", "", "", "edits text; its script is read by the sed reader"},
    {"awk gawk mawk nawk", "run lang:awk", "-F= -v= --field-separator= --assign=", "-i= --include= -l= --load= -E= --exec=", "", "runs the awk program it is given; the program is read"},
    {"cp", "write", "-t= -S= --target-directory= --suffix= --backup= --sparse= --reflink= --preserve= --no-preserve=", "", "", "copies files; the target is read as a write"},
    {"mv", "write delete", "-t= -S= --target-directory= --suffix= --backup=", "", "", "moves files; the target is read as a write"},
    {"install", "write", "-t= -m= -o= -g= -S= --target-directory= --mode= --owner= --group= --suffix= --backup=", "--strip-program=", "", "copies files; the target is read as a write"},
    {"ln link", "write", "-t= -S= --target-directory= --suffix= --backup=", "", "", "makes links; links are followed by the plan"},
    {"mkdir mktemp touch", "write", "-m= -p= --mode= -d= -r= -t= --date= --reference= --suffix= --tmpdir=", "", "", "makes files and folders, replacing nothing"},
    {"tee", "write", "", "", "", "writes its input; its files are read as writes"},
    {"dd", "write system rules", "", "", "", "copies data; of= is read as a write"},
    {"truncate fallocate", "write", "-s= -r= --size= --reference= -l= -o= --length= --offset=", "", "", "changes a file's size; read as an erase"},
    {"rm unlink rmdir shred wipe srm", "delete rules", "", "", "", "deletes; the deletion rules ask"},
    {"chmod chown chgrp chattr setfacl", "system", "--reference= --from=", "", "", "changes permissions; read by the permission rules"},
    {"umask", "", "", "", "", "sets the mask of the files this command's own shell makes, and ends with it"},
    {"cd pushd popd", "", "", "", "", "changes the folder later parts run in; followed by the plan"},
    {"kill killall killall5 pkill skill xkill fuser", "system", "-s= -n= --signal= -u= -t= -g= -P=", "", "", "signals programs; read by the signal rule"},
    {"shutdown reboot poweroff halt suspend systemctl", "system later", "-H= -M= --host= --machine= -p= --property= -t= --type= --state= -n= --lines= -o= --output= --signal= -s= --kill-whom=", "", "", "reads and changes services and power; changes are read by the rules"},
    {"sudo doas su pkexec runuser", "system cmd rules", "", "", "", "runs as another user; the administrator rule asks"},
    {"mkfs mke2fs mkfs.bfs mkfs.btrfs mkfs.cramfs mkfs.exfat mkfs.ext2 mkfs.ext3 mkfs.ext4 mkfs.f2fs mkfs.fat mkfs.minix mkfs.msdos mkfs.ntfs mkfs.vfat mkfs.xfs mkdosfs mkntfs wipefs fdisk cfdisk sfdisk parted gdisk sgdisk mkswap swapon swapoff blkdiscard mount umount losetup diskutil", "system", "", "", "", "acts on disks; the disk rule reads them"},
    {"cryptsetup", "system", "--type= -c= --cipher= -s= --key-size= -d= --key-file= -S= --key-slot=", "", "", "shows encrypted volumes; formatting and erasing are read by the disk rule, and other changes ask"},
    {"hdparm", "system?", "", "", "", "reads a drive's identity and speed; its setting options ask"},
    // Shells and interpreters: their programs and scripts are read.
    {"sh bash dash zsh ksh fish", "run shell", "-o= +o= -O= +O=", "--rcfile= --init-file=", "", "runs shell text, which is read as commands"},
    {"rbash ash mksh lksh pdksh oksh tcsh csh yash posh elvish xonsh nu pwsh sash busybox toybox", "run rules", "", "", "", "shells whose language the check does not read: every use asks"},
    {"python python2 python3 pypy pypy3", "run net lang:python", "-c= -m= -W= -X= -Q=", "", "", "runs its program or script, which is read"},
    {"perl", "run lang:perl", "-e= -E=", "-I= -M= -m= -d= -x", "", "runs its program or script, which is read"},
    {"ruby irb", "run lang:ruby", "-e= -E= -F= -C= -K= -T=", "-r= -I= -x --require= --disable= --enable=", "", "runs its program or script, which is read"},
    {"node nodejs deno bun", "run lang:node", "-e= -p= --eval= --print= --input-type= --title= --stack-size= -C= --conditions=", "-r= --require= --import= --loader= --experimental-loader= --env-file= --eval-file= --inspect --inspect-brk", "", "runs its program or script, which is read"},
    {"php", "run lang:php", "-r= -d= -c= -t= -S=", "-B= -R= -F= -E= -a -z=", "", "runs its program or script, which is read"},
    {"lua luajit", "run lang:lua", "-e=", "-l= -i", "", "runs its program or script, which is read"},
    {"source .", "run rules", "", "", "", "runs shell text from a file, which is read"},
    {"eval", "run rules", "", "", "", "runs shell text, which is read"},
    // Version control.
    {"git", "write delete run net later", "-C= -c= --git-dir= --work-tree= --namespace= --super-prefix= -m= -F= --message= --file= -b= -B= --branch= --depth= --author= --date= --format= --pretty= -n= --max-count= --since= --until= --grep= -S= -G= -L= --origin= clone:-o= push:-o= --template= --reference= --separate-git-dir= --jobs= -j=",
     "--upload-pack= --receive-pack= --exec= --config-env=!built --exec-path= clone:-u= ls-remote:-u= archive:--remote= --ext-diff --textconv --open-files-in-pager= -O= submodule:foreach bisect:run rebase:-x= rebase:--exec= difftool:-x= difftool:--extcmd= mergetool:-t= mergetool:--tool= filter-branch:--tree-filter= filter-branch:--index-filter= filter-branch:--msg-filter= filter-branch:--commit-filter=",
     "add am annotate apply archive bisect blame branch bundle cat-file check-attr check-ignore check-mailmap checkout cherry cherry-pick citool clean clone commit commit-graph commit-tree config count-objects describe diff diff-files diff-index diff-tree difftool fetch for-each-ref format-patch fsck gc grep hash-object help init instaweb log ls-files ls-remote ls-tree merge merge-base merge-file mergetool mv name-rev notes pull push range-diff read-tree rebase reflog remote repack replace request-pull reset restore rev-list rev-parse revert rm shortlog show show-branch show-ref sparse-checkout stash status stripspace submodule switch symbolic-ref tag update-index update-ref verify-commit verify-tag version whatchanged worktree write-tree lfs maintenance prune var",
     "records work; hooks, settings and pushes are read by the rules"},
    {"gh glab", "net", "-R= --repo= -b= --body= -t= --title= -l= --label= -L= --limit= -q= --jq= --json= -F= --field= -f= --raw-field= -H= --header= -X= --method=",
     "", "pr issue repo run workflow release browse search status label api gist auth", "talks to the code host; gists and api uploads are read by the upload rule"},
    // Build tools and package managers: they run the project's own files.
    {"make gmake", "write run", "-C= -j= -l= -o= -W= -I= --directory= --jobs= --load-average= --old-file= --what-if= --include-dir= -f= --file= --makefile=", "--eval=", "", "builds the project from its own makefile"},
    {"cmake ctest cpack", "write run", "-S= -B= -G= -D= -T= -A= -C= -j= --build= --target= --config= --parallel= -L= -R= -E= --preset= --test-dir= --output-on-failure", "-P= --install-prefix-", "", "builds and tests the project"},
    {"ninja meson", "write run", "-C= -j= -k= -l= -f= -t=", "", "", "builds the project"},
    {"cargo rustup", "write run net", "-p= -j= --package= --bin= --example= --test= --bench= --features= --target= --manifest-path= --target-dir= -Z= --config=", "--config=", "", "builds and tests the project"},
    {"rustc rustfmt clippy-driver", "write run", "-p= -j= --package= --bin= --example= --test= --bench= --features= --target= --manifest-path= --target-dir= -Z= --config=", "--config=", "", "compiles and formats the project's sources"},
    {"go", "write run net", "-o= -C= -tags= -run= -bench= -timeout= -p=", "-toolexec= -exec= env:-w env:-u", "", "builds and tests the project"},
    {"gofmt", "write", "", "", "", "formats Go sources in place"},
    {"npm pnpm yarn", "write run net", "-w= --workspace= --prefix= -C= --dir= --filter= --registry= --tag= --cwd=",
     "", "install i ci add run run-script test t start build exec x ls list la ll view v info show outdated audit init create pack publish version why explain search root bin prefix help doctor dedupe update up upgrade remove rm uninstall un r unlink link config set get cache fund prune rebuild pkg dlx store workspace workspaces outdated",
     "installs packages and runs the project's scripts; config writes and script changes are read by the rules"},
    {"npx pnpx bunx", "run net optsfirst", "-p= --package= -c= --call=", "-c= --call=", "", "runs the project's (or a named package's) tool"},
    {"pip pip3 pipx uv poetry pdm hatch conda mamba micromamba", "write run net", "-r= -c= -e= -t= --target= --prefix= --index-url= -i= --extra-index-url= --requirement= --constraint= --python= -p= -n= --name=",
     "", "install uninstall list show freeze check download wheel hash search cache config debug index inspect run add remove sync lock venv pip tool init build env shell update create activate info upgrade upgrade-all reinstall ensurepath",
     "installs packages; config writes are read by the rules"},
    {"pytest py.test tox nox mypy ruff black isort flake8 pylint pyright eslint prettier tsc jest vitest mocha", "write run", "-k= -m= -p= -c= -n= --rootdir= --config= --config-file= -o= --override-ini= --ignore= --maxfail= --tb= --cov=", "-p= --pyargs", "", "checks and tests the project's own files"},
    {"gcc g++ cc c++ clang clang++ ld as ar nm objdump readelf size strip gdb-add-index ldd pkg-config javac java kotlinc dotnet swift swiftc zig", "write run @file", "-o= -I= -L= -l= -D= -U= -x= -std= -MF= -MT=", "-wrapper= -fplugin= -B= -specs=", "", "compiles and inspects programs"},
    {"apt apt-get dpkg snap flatpak dnf yum pacman zypper rpm brew", "system", "-o= -t= -c= --option= --target-release=", "-o= --option= -c=", "", "installs and lists packages; removals are read by the rules"},
    {"apt-cache dpkg-query", "", "-o= -c= --option= -f= --showformat=", "-o= --option= -c=", "", "lists and shows packages"},
    {"yay paru", "write? net? run system", "", "", "", "lists packages and removes them; building and installing from their recipes asks"},
    {"pkcon", "system", "", "", "", "lists packages and removes them; installing asks"},
    {"pip3.8 pip3.9 pip3.10 pip3.11 pip3.12 pip3.13 pip3.14", "write? run? net? system", "", "", "", "the pip of one Python version: lists packages and removes them; installing asks"},
    {"gem", "write? run? net? system", "", "", "", "lists the gems installed and removes them; installing asks"},
    {"nix-env", "write? run? net? system", "-f= --file= -p= --profile= -A= --attr=", "", "", "lists the packages of a profile and removes them; installing asks"},
    {"docker podman nerdctl kubectl", "run net system optsfirst", "-f= -t= -e= -v= -p= --name= --file= --tag= --env= --volume= --publish= -n= --namespace= --context= -c= --container= -w= --workdir= -u= --user= --network= --entrypoint= --format=", "", "", "runs containers; what of this computer they reach is read by the system rule"},
    // Network tools: what they send is read by the upload rules.
    {"curl", "net write", "-o= -d= -H= -X= -u= -A= -e= -F= -T= -K= -m= -w= -b= -c= -x= -r= -E= -C= -Y= -y= -z= -U= --output= --data= --data-binary= --data-raw= --data-ascii= --data-urlencode= --header= --request= --user= --form= --upload-file= --config= --json= --url= --url-query= --max-time= --connect-timeout= --write-out= --cookie= --cookie-jar= --proxy= --output-dir= --retry= --user-agent= --referer=", "", "", "fetches URLs; uploads and config files are read by the upload rule"},
    {"wget wget2", "net write", "-O= -o= -a= -P= -e= -i= -U= -t= -T= -w= -Q= -l= -A= -R= -D= --output-document= --output-file= --directory-prefix= --execute= --input-file= --post-file= --post-data= --body-file= --header= --user-agent= --tries= --timeout=", "", "", "fetches URLs; uploads and commands are read by the upload rule"},
    {"ssh", "net run optsfirst", "-B= -b= -c= -D= -E= -e= -I= -i= -J= -L= -l= -m= -O= -o= -p= -Q= -R= -S= -W= -w=", "-F=", "", "opens a shell on another computer; its command and options are read"},
    {"scp", "net write", "-P= -i= -o= -c= -l= -J= -X=", "-F= -S= -D=", "", "copies files between computers; both ends of the copy are read by the rules"},
    {"sftp rsync rclone", "net write delete", "-P= -i= -o= -F= -c= -l= -S= -J= -e= --rsh= --exclude= --include= --filter= --exclude-from= --include-from= --files-from= --backup-dir= --suffix= --chmod= --chown= --port= --password-file= --log-file= --config=", "--rsync-path= -F= -S=", "", "copies files between computers; uploads and the remote shell are read by the network rules"},
    {"nc ncat netcat", "net run write?", "-p= -s= -w= -i= -q= -x= -X= -e= -c=", "", "", "talks to the network; a program handed to it is read by the network rule"},
    {"socat", "net run write", "-p= -s= -w= -i= -q= -x= -X= -e= -c=", "", "", "joins two addresses; the programs and files it joins are read by the network rule"},
    {"openssl", "net run? write", "-p= -s= -w= -i= -q= -x= -X= -e= -c=", "", "", "makes keys and certificates and talks TLS; engines and providers, which load code, ask"},
    {"telnet", "net write?", "-l= -b= -e=", "", "", "talks to a host; its trace file option asks"},
    {"http-server", "net rules", "", "", "", "serves the folder it is started in to the network; read by the network rule"},
    // Desktop helpers.
    {"xdg-open gio-open open see", "", "", "", "", "opens a file or link in the program the user chose for it"},
    {"gio", "write", "-a= --attributes= -t=", "", "info list ls cat tree mime open monitor trash", "reads files through the desktop's file layer"},
    {"code codium subl gedit kate mousepad evince okular eog feh vlc totem", "write?", "-g= --goto= -n -r", "--install-extension= --uninstall-extension= --extensions-dir= --user-data-dir= --extensionDevelopmentPath= --inspect-extensions= --open-url", "", "opens files in an editor or viewer for the person to use"},
    {"mpv", "", "--start= --end= --volume= --speed=", "--script= --scripts= --script-opts= --include= --config-dir= --input-conf= --input-ipc-server=", "", "plays media"},
    {"firefox chromium chromium-browser google-chrome google-chrome-stable brave-browser", "net", "--new-window= --new-tab= -P= --profile=", "--remote-debugging-port= --remote-debugging-pipe --load-extension= --headless --user-data-dir= --profile= -P= --marionette --remote-allow-origins= --remote-debugging-address=", "", "opens links in the browser for the person to use"},
    {"notify-send zenity kdialog", "", "-u= -t= -i= -a= -c= -h= --urgency= --expire-time= --icon= --app-name= --category= --hint= --title= --text=", "", "", "shows a message"},
    {"gsettings dconf", "later", "--schemadir=", "", "get list-schemas list-relocatable-schemas list-keys list-children list-recursively range describe writable monitor set reset reset-recursively read list dump write load watch help", "reads desktop settings; writes are read by the settings rule"},
    {"pactl pacmd pw-cli", "system?", "-s= --server= -f= --format=", "", "", "reads and sets sound; loading modules asks"},
    {"amixer wpctl pw-dump playerctl", "", "-s= -p= --player= -f= --format= -c= -D=", "", "", "reads and sets sound and media playback"},
    {"xrdb", "run?", "-display= -D= -U= -I= -screen -screens -global -all -n -quiet", "", "", "reads and loads X resources; its preprocessor options run programs"},
    {"wmctrl xrandr xdpyinfo xprop xwininfo xset xclip xsel wl-copy wl-paste xdotool-getactivewindow", "", "-d= -o= -t= -r= -e= --output= --mode= --rate= --pos= --scale= -selection= --selection=", "", "", "reads and arranges windows and displays"},
    {"xdg-mime xdg-settings", "later", "", "", "", "reads desktop defaults; defaults changes are read by the rules"},
    {"xdg-user-dir desktop-file-validate update-desktop-database", "", "", "", "", "prints the user's folders, checks launcher entries, or rebuilds the cache of the file kinds installed programs open from their own entries"},
    {"xdotool", "", "--name= --class= --classname= --pid= --desktop= --limit=", "", "getactivewindow getwindowfocus getwindowname getwindowpid getwindowgeometry getmouselocation getdisplaygeometry search", "reads windows; typing and clicking subcommands ask"},
    {"brightnessctl", "", "-d= --device= -c= --class=", "", "get set info max -l --list", "reads and sets the screen's brightness"},
    {"bluetoothctl", "", "", "", "devices paired-devices info show list", "lists Bluetooth devices"},
    {"scrot gnome-screenshot import maim flameshot spectacle", "write", "-f= --file= -w= -window= -d= --delay= -e=", "-e= --exec=", "", "saves a screenshot to the file it is given"},
    {"clang-format", "write", "-style= --style= -assume-filename=", "", "", "formats the project's sources in place"},
    {"mvn gradle ./gradlew gradlew", "write run net", "-f= -P= -D= -pl= -q", "", "", "builds the project from its own build files"},
    {"yt-dlp youtube-dl", "write net", "-o= -f= -x --audio-format= --output= --format=", "--exec= --exec-before-download= --downloader= --external-downloader= --external-downloader-args= --postprocessor-args= --config-locations= --batch-file= -a=", "", "downloads media into the file it is given"},
    {"pdfunite pdfseparate pdftoppm pdfimages libreoffice soffice", "write", "--convert-to= --outdir= -f= -l= -r=", "", "", "converts documents into the files it is given"},
    // Media and documents.
    {"ffmpeg ffprobe convert magick identify mogrify exiftool pdftotext pdfinfo pandoc sox mediainfo optipng pngquant jpegoptim cwebp inkscape rsvg-convert gs qpdf", "write", "-i= -f= -c= -b= -r= -s= -t= -o= -ss= -to= -vf= -af= -map= -y -n", "", "", "converts media and documents into the file it is given"},
    // Editors in batch mode and tools that run a given command.
    {"emacs", "write run", "-l= --load= -f= --funcall= --eval= --script= -x", "--eval= --load= -l= -f= --funcall= --script= -x --batch -batch --execute=", "", "edits files; its Lisp options run code"},
    {"vim vi nvim view gvim ex ed red nano", "write run", "-c= --cmd= -S= -u= -i= -T= -w= -W= -s=", "", "", "edits files; batch commands are read by the rules"},
    {"patch", "write", "-p= -i= -o= -d= -r= -B= -z= --input= --output= --directory= --prefix= --suffix=", "", "", "applies a patch to the project's files"},
    {"sqlite3", "write run", "-cmd= -separator= -nullvalue= -newline=", "-init= -cmd=", "", "reads databases; its SQL is read by the rules"},
    {"crontab at batch atrm", "later", "-u= -f= -t= -q=", "", "", "schedules commands; read by the run-later rule"},
    {"atq", "", "-q=", "", "", "lists the commands scheduled for later"},
    {"ssh-keygen", "write", "-t= -b= -C= -f= -N= -P= -E= -F= -R= -l= -y= -m= -a=", "", "", "makes and lists keys; overwriting a key is read by the rules"},
    {"ssh-add", "run", "-E= -S= -s= -t= -e= -H= -h=", "", "", "hands keys to the agent; a provider library it loads is read as code"},
    {"ssh-keyscan", "", "-f= -O= -p= -T= -t=", "", "", "prints the public keys of hosts"},
    {"gpg gpg2", "write", "-o= -r= -u= --output= --recipient= --local-user= --homedir= -a", "", "", "signs, checks and encrypts; exporting secret keys is read by the secrets rule"},
    {"secret-tool pass", "", "", "", "", "reads the keyring; lookups are read by the secrets rule"},
    {"xterm", "run", "", "-e=", "", "opens a terminal for the person; a command it is given asks, and is read"},
    {"screen tmux parallel script flock sg trap alias", "run", "-c= -S= -t= -L= -s= -j= --jobs= -w= -E= -n=", "", "", "runs commands, which are read"},
    {"service ufw firewall-cmd iptables ip6tables nft init telinit", "system", "", "", "", "shows and changes services and the firewall; changes are read by the system rules"},
    {"gnome-session-quit xfce4-session-logout lxqt-leave mate-session-save", "system rules", "", "", "", "ends the desktop session; the power rule asks"},
    {"dbus-send qdbus qdbus6", "system", "--dest= --type= --reply-timeout=", "", "", "calls desktop and system services; a call asks unless it powers off or ends the session, which the power rule reads"},
    {"gdbus", "system", "", "", "", "calls desktop and system services; a call asks unless it powers off or ends the session, which the power rule reads"},
    {"history", "write?", "", "", "", "lists the shell's history; writing it to a file is a use it does not list, so it asks"},
    {"factor col colrm soxi paplay aplay", "", "-D= -d= -c= -f= -r= -t= -l -L --device= --volume= --channels= --format= --rate=", "", "", "prints numbers and facts about sounds, or plays a sound"},
    {"systemd-analyze", "", "--user --system --no-pager --man= --generators= --order --require --fuzz= --from-pattern= --to-pattern= --iterations= --base-time=", "", "time blame critical-chain plot dot dump cat-config unit-files unit-paths security calendar timestamp timespan syscall-filter filesystems exit-status capability condition verify", "reads how the system started and what its units do"},
    {"arecord", "write", "", "", "", "records sound; only listing devices is a quiet use"},
    {"espeak-ng espeak", "write", "", "", "", "speaks text aloud; -w writes a sound file"},
    {"nvidia-smi", "system?", "", "", "", "reads the graphics card's state; its setting options ask"},
    {"helm", "net system write", "", "", "", "reads the charts installed in a cluster; installs and upgrades ask"},
    {"strace ltrace", "cmd write", "", "", "", "traces the command it runs, which is checked; attaching to another program asks"},
    {"for select case in coproc", "", "", "", "", "a reserved word of the shell: its words are read as commands"},
    {"jobs wait fg bg disown dirs shopt set unset export declare typeset readonly local let read mapfile readarray getopts shift return exit break continue exec builtin caller complete logout times ulimit :", "", "", "", "", "a shell built-in that runs nothing by itself"},
    {"compgen", "", "-A= -G= -P= -S= -W= -X= -o=", "-C= -F=", "", "completes words; the commands -C and -F name would run"},
};
// clang-format on

// "delete,upload" → what a use does that a rule asks about. An unknown name stops the table from
// being built in a debug build, and counts as "could not be checked" otherwise.
UseEffects parseEffects(QStringView text)
{
    static const QHash<QString, UseEffect> names = {
        {QStringLiteral("delete"), UseEffect::deletes},
        {QStringLiteral("rmdir"), UseEffect::removesDirectory},
        {QStringLiteral("admin"), UseEffect::administrator},
        {QStringLiteral("disk"), UseEffect::disk},
        {QStringLiteral("erase"), UseEffect::erases},
        {QStringLiteral("perms"), UseEffect::recursivePermissions},
        {QStringLiteral("built"), UseEffect::runsBuiltCode},
        {QStringLiteral("netshell"), UseEffect::networkShell},
        {QStringLiteral("upload"), UseEffect::uploads},
        {QStringLiteral("later"), UseEffect::changesRunLater},
        {QStringLiteral("secret"), UseEffect::readsSecrets},
        {QStringLiteral("power"), UseEffect::powerControl},
        {QStringLiteral("stop"), UseEffect::stopsPrograms},
        {QStringLiteral("discard"), UseEffect::discardsWork},
        {QStringLiteral("replace"), UseEffect::replacesFile},
        {QStringLiteral("destroy"), UseEffect::destroys},
        {QStringLiteral("ask"), UseEffect::uncheckable}};
    UseEffects effects;
    for (QStringView name : text.split(u',', Qt::SkipEmptyParts)) {
        const auto it = names.constFind(name.toString());
        Q_ASSERT_X(it != names.constEnd(), "ProgramTable", "an effect the rules do not know");
        effects |= it != names.constEnd() ? *it : UseEffect::uncheckable;
    }
    return effects;
}

// "--output=" takes a value; "--output=OUT" writes the file its value names; "-i[=]" takes only
// an attached value; "clone:-u=" and "log,show:--stat" hold only after those subcommands.
QList<ProgramOption> parseOptions(const char *text)
{
    QList<ProgramOption> options;
    for (const QString &token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        ProgramOption option;
        QString spelling = token;
        if (const qsizetype bang = spelling.indexOf(u'!', 1); bang > 0) {
            option.effects = parseEffects(QStringView(spelling).mid(bang + 1));
            spelling.truncate(bang);
        }
        const qsizetype colon = spelling.indexOf(u':');
        if (colon > 0 && !spelling.startsWith(u'-')) {
            option.subcommands = spelling.left(colon).split(u',', Qt::SkipEmptyParts);
            spelling = spelling.mid(colon + 1);
        }
        // The marks a spelling may end with, and what each says of the option.
        struct Mark {
            QStringView text;
            bool takesValue, takesAttachedValue, writesValue, endsOptions, takesCommand;
        };
        static constexpr Mark marks[] = {
            {u"=CMD", false, false, false, false, true}, {u"=END", true, false, false, true, false},
            {u"[=]", false, true, false, false, false},  {u"=OUT", true, false, true, false, false},
            {u"=", true, false, false, false, false}};
        for (const Mark &mark : marks) {
            if (spelling.size() <= mark.text.size() + 1 || !spelling.endsWith(mark.text))
                continue;
            option.takesValue = mark.takesValue;
            option.takesAttachedValue = mark.takesAttachedValue;
            option.writesValue = mark.writesValue;
            option.endsOptions = mark.endsOptions;
            option.takesCommand = mark.takesCommand;
            spelling.chop(mark.text.size());
            break;
        }
        option.spelling = spelling;
        options.append(option);
    }
    return options;
}

ProgramPowers parsePowers(const char *text, KnownProgram &program)
{
    ProgramPowers powers;
    for (QString token : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
        // "write?": a power the program has only through uses its row does not list, which ask.
        const bool onlyUnlisted = token.endsWith(u'?');
        if (onlyUnlisted)
            token.chop(1);
        const ProgramPowers before = powers;
        if (token == u"write")
            powers |= ProgramPower::writesFiles;
        else if (token == u"delete")
            powers |= ProgramPower::deletes;
        else if (token == u"run")
            powers |= ProgramPower::runsCode;
        else if (token == u"net")
            powers |= ProgramPower::network;
        else if (token == u"later")
            powers |= ProgramPower::runsLater;
        else if (token == u"system")
            powers |= ProgramPower::system;
        else if (token == u"cmd")
            powers |= ProgramPower::runsCommand;
        else if (token == u"shell")
            program.isShell = true;
        else if (token == u"rules")
            program.isReadByRules = true;
        else if (token == u"optsfirst")
            program.optionsBeforeOperands = true;
        else if (token == u"@file")
            program.readsResponseFiles = true;
        else if (token.startsWith(u"lang:")) {
            static const QHash<QString, ProgramLanguage> languages = {
                {QStringLiteral("python"), ProgramLanguage::python},
                {QStringLiteral("perl"), ProgramLanguage::perl},
                {QStringLiteral("ruby"), ProgramLanguage::ruby},
                {QStringLiteral("node"), ProgramLanguage::node},
                {QStringLiteral("php"), ProgramLanguage::php},
                {QStringLiteral("lua"), ProgramLanguage::lua},
                {QStringLiteral("awk"), ProgramLanguage::awk}};
            program.hasLanguage = true;
            program.language = languages.value(token.mid(5));
        }
        if (onlyUnlisted)
            program.powersOnlyUnlisted |= powers & ~before;
    }
    return powers;
}

// "log~" only reads and prints; "config/view" is a subcommand of "config".
void addSubcommands(KnownProgram &program, const QString &text)
{
    for (QString token : text.split(u' ', Qt::SkipEmptyParts)) {
        if (token.endsWith(u'^')) {
            token.chop(1);
            program.passingSubcommands.append(token);
        }
        if (token.endsWith(u'~')) {
            token.chop(1);
            program.readingSubcommands.append(token);
        }
        if (!program.subcommands.contains(token))
            program.subcommands.append(token);
        // "compose/up" lists "compose" too, which then takes only the deeper ones listed.
        for (qsizetype slash = token.indexOf(u'/'); slash > 0; slash = token.indexOf(u'/', slash + 1)) {
            if (!program.subcommands.contains(token.left(slash)))
                program.subcommands.append(token.left(slash));
        }
    }
}

struct Table {
    QHash<QString, KnownProgram> programs;
};

const Table &table()
{
    static const Table built = [] {
        Table t;
        for (const ProgramRow &row : programRows) {
            KnownProgram program;
            program.powers = parsePowers(row.powers, program);
            if (program.powers.testFlag(ProgramPower::runsCommand) || program.hasLanguage)
                program.optionsBeforeOperands = true;
            program.valuedOptions = parseOptions(row.options);
            program.hooks = parseOptions(row.hooks);
            addSubcommands(program, QString::fromLatin1(row.subs));
            program.why = QString::fromLatin1(row.why);
            for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                program.name = name;
                Q_ASSERT_X(!t.programs.contains(name), "ProgramTable", "a program listed in two rows");
                t.programs.insert(name, program);
            }
        }
        // The uses of the programs with powers: their quiet options and subcommands.
        for (const ProgramUseRow &row : programUseRows()) {
            for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                auto it = t.programs.find(name);
                Q_ASSERT_X(it != t.programs.end(), "ProgramTable", "uses of a program without a row");
                if (it == t.programs.end())
                    continue;
                QString subcommands;
                for (const ProgramOption &option : parseOptions(row.uses)) {
                    if (!option.spelling.startsWith(u'-')) {
                        subcommands += u' ' + option.spelling;
                        if (option.effects) {
                            QString path = option.spelling;
                            while (path.endsWith(u'~') || path.endsWith(u'^'))
                                path.chop(1);
                            it->subcommandEffects[path] |= option.effects;
                        }
                        continue;
                    }
                    if (option.spelling.endsWith(u'*')) {
                        it->optionFamilies.append(option.spelling.chopped(1));
                        continue;
                    }
                    // A hook named again keeps asking, and gains the reason its effect gives.
                    auto hook = std::find_if(it->hooks.begin(), it->hooks.end(), [&](const ProgramOption &listed) {
                        return listed.spelling == option.spelling && listed.subcommands == option.subcommands;
                    });
                    if (hook != it->hooks.end()) {
                        hook->effects |= option.effects;
                        continue;
                    }
                    QList<ProgramOption> &list = option.takesValue || option.takesAttachedValue ? it->valuedOptions : it->flags;
                    // A use restates a valued option of the row to name its effect.
                    auto same = std::find_if(list.begin(), list.end(), [&](const ProgramOption &listed) {
                        return listed.spelling == option.spelling && listed.subcommands == option.subcommands;
                    });
                    if (same != list.end()) {
                        const UseEffects effects = same->effects | option.effects;
                        *same = option;
                        same->effects = effects;
                    } else
                        list.append(option);
                }
                addSubcommands(*it, subcommands);
            }
        }
        for (const ProgramReaderRow &row : programReaderRows()) {
            for (const QString &name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts)) {
                auto it = t.programs.find(name);
                Q_ASSERT_X(it != t.programs.end(), "ProgramTable", "a reader of a program without a row");
                if (it == t.programs.end())
                    continue;
                it->readers.set(size_t(row.reader));
                KnownProgram ignored;
                it->powersReadByReaders |= parsePowers(row.powers, ignored);
            }
        }
        for (KnownProgram &program : t.programs) {
            for (const QList<ProgramOption> *list : {&program.hooks, &program.valuedOptions, &program.flags}) {
                for (const ProgramOption &option : *list) {
                    program.hasScopedOptions = program.hasScopedOptions || !option.subcommands.isEmpty();
                    program.optionIndex[option.spelling].append({&option, list == &program.hooks});
                }
            }
        }
        return t;
    }();
    return built;
}

// "python3.11" → "python3", "perl5.36.0" → "perl", "lua5.4" → "lua": a known interpreter and a
// version made of digits and dots.
QStringView withoutVersion(QStringView name)
{
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1].isDigit() || name[end - 1] == u'.'))
        --end;
    return name.left(end);
}

bool holdsAfter(const ProgramOption &option, const QString &subcommand)
{
    if (option.subcommands.isEmpty())
        return true;
    for (const QString &listed : option.subcommands) {
        if (listed == subcommand || subcommand.startsWith(listed + u'/'))
            return true;
    }
    return false;
}

// "-10%", "-0.5": an amount given to the program, not options.
bool isSignedAmount(const QString &word)
{
    if (!word.endsWith(u'%') && !word.contains(u'.'))
        return false;
    for (qsizetype k = 1; k < word.size(); ++k) {
        if (!word[k].isDigit() && word[k] != u'.' && !(k == word.size() - 1 && word[k] == u'%'))
            return false;
    }
    return true;
}

struct Match {
    const ProgramOption *option = nullptr;
    bool isHook = false;
    bool isAbbreviated = false;
    bool isAmbiguous = false;
};

Match findExactly(const KnownProgram &program, QStringView spelling, const QString &subcommand)
{
    const auto it = program.optionIndex.constFind(spelling.toString());
    if (it == program.optionIndex.constEnd())
        return {};
    for (const KnownProgram::IndexEntry &entry : *it) {
        if (holdsAfter(*entry.option, subcommand))
            return {entry.option, entry.isHook, false, false};
    }
    return {};
}

// A long option as getopt reads it: its whole name, or a beginning that only one of the
// program's long options has. A beginning that a hook or a written value shares counts as that
// option even where others share it too: the program may read it so.
Match findLong(const KnownProgram &program, QStringView name, const QString &subcommand)
{
    Match match = findExactly(program, name, subcommand);
    if (match.option || name.size() < 3)
        return match;
    for (const QList<ProgramOption> *list : {&program.hooks, &program.valuedOptions, &program.flags}) {
        for (const ProgramOption &option : *list) {
            if (!option.spelling.startsWith(u"--") || !option.spelling.startsWith(name) || !holdsAfter(option, subcommand))
                continue;
            const bool isActing = list == &program.hooks || option.writesValue;
            if (match.option && match.option->spelling != option.spelling) {
                match.isAmbiguous = true;
                const bool matchIsActing = match.isHook || match.option->writesValue;
                if (matchIsActing || !isActing)
                    continue;
            }
            if (!match.option || isActing)
                match = {&option, list == &program.hooks, true, match.isAmbiguous};
        }
    }
    return match;
}


} // namespace

const KnownProgram *ProgramTable::find(QStringView name)
{
    const auto &programs = table().programs;
    auto it = programs.constFind(name.toString());
    if (it != programs.constEnd())
        return &*it;
    const QStringView base = withoutVersion(name);
    if (base.size() == name.size() || base.isEmpty())
        return nullptr;
    for (QStringView candidate : {base, QStringView(name).left(base.size() + 1)}) {
        it = programs.constFind(candidate.toString());
        if (it != programs.constEnd() && it->hasLanguage)
            return &*it;
    }
    return nullptr;
}

qsizetype ProgramTable::size()
{
    return table().programs.size();
}

QList<FoundOption> ProgramTable::scanOptions(const KnownProgram &program, const QStringList &words,
                                             QList<qsizetype> *operands)
{
    ProgramUse use = readUses(program, words);
    if (operands)
        *operands = use.operands;
    return use.options;
}

ProgramUse ProgramTable::readUses(const KnownProgram &program, const QStringList &words)
{
    ProgramUse use;
    QList<FoundOption> &found = use.options;
    QString &subcommand = use.subcommand;
    const bool hasSubcommands = !program.subcommands.isEmpty() || program.hasScopedOptions;
    bool subcommandDone = !hasSubcommands;
    const bool isStrict = program.checksUses();
    auto isTolerant = [&] { return !isStrict || program.readingSubcommands.contains(subcommand); };
    auto unlisted = [&] {
        if (!isTolerant())
            use.isListed = false;
    };
    // A row with a power and no uses listed: nothing it does is known to be quiet.
    if (isStrict && !program.hasUses() && !program.isReadByRules)
        use.isListed = false;
    auto restAreOperands = [&](qsizetype from) {
        for (qsizetype k = from; k < words.size(); ++k)
            use.operands.append(k);
    };
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word == u"--") {
            restAreOperands(i + 1);
            break;
        }
        if (!word.startsWith(u'-') || word.size() < 2 || isSignedAmount(word)) {
            if (program.readsResponseFiles && word.startsWith(u'@'))
                use.isListed = false;
            if (program.optionsBeforeOperands && subcommandDone) {
                restAreOperands(i);
                break;
            }
            if (hasSubcommands && !subcommandDone && !word.startsWith(u'-')) {
                // A subcommand, or a subcommand of the one named so far ("config view").
                const QString path = subcommand.isEmpty() ? word : subcommand + u'/' + word;
                const bool hasDeeper = [&] {
                    for (const QString &listed : program.subcommands) {
                        if (listed.startsWith(path + u'/'))
                            return true;
                    }
                    return false;
                }();
                if (subcommand.isEmpty() || program.subcommands.contains(path)) {
                    subcommand = path;
                    use.subcommandIndexes.append(i);
                    if (!program.subcommands.isEmpty() && !program.subcommands.contains(path)) {
                        use.isListed = false;
                        use.hasUnlistedSubcommand = true;
                    }
                    subcommandDone = !hasDeeper;
                    if (program.passingSubcommands.contains(path)) {
                        use.operands.append(i);
                        restAreOperands(i + 1);
                        break;
                    }
                } else {
                    // A subcommand with deeper ones listed takes only those.
                    if (isStrict && !program.readingSubcommands.contains(subcommand)) {
                        use.isListed = false;
                        use.hasUnlistedSubcommand = true;
                    }
                    subcommandDone = true;
                }
            }
            use.operands.append(i);
            continue;
        }
        bool endsHere = false;
        auto record = [&](const Match &match, QString attached, bool hasAttached) {
            FoundOption entry;
            const ProgramOption *option = match.option;
            entry.spelling = option ? option->spelling : word;
            entry.wordIndex = i;
            entry.isHook = match.isHook;
            entry.isKnown = option != nullptr;
            entry.isAbbreviated = match.isAbbreviated && !match.isAmbiguous; // one option it stands for
            entry.writesValue = option && option->writesValue;
            if (option) {
                entry.effects = option->effects;
                use.effects |= option->effects;
            }
            if (option && (option->takesValue || option->takesAttachedValue)) {
                if (hasAttached) {
                    entry.value = attached;
                    entry.hasValue = true;
                } else if (option->takesValue && i + 1 < words.size()) {
                    entry.value = words[++i];
                    entry.hasValue = true;
                }
            } else if (option && hasAttached) {
                entry.isKnown = false; // "--flag=value" for a flag
            }
            if (!entry.isKnown || match.isAmbiguous)
                unlisted();
            found.append(entry);
            if (option && option->endsOptions && entry.hasValue)
                endsHere = true;
            if (option && option->takesCommand) {
                while (i + 1 < words.size() && words[i + 1] != u";" && words[i + 1] != u"+")
                    ++i;
            }
        };
        if (word.startsWith(u"--")) {
            const qsizetype equals = word.indexOf(u'=');
            const QStringView name = QStringView(word).left(equals < 0 ? word.size() : equals);
            Match match = findLong(program, name, subcommand);
            // Where unknown options are tolerated, only a beginning of a hook or a written
            // value is read as that option.
            if (match.isAbbreviated && isTolerant() && !match.isHook && !match.option->writesValue)
                match = {};
            record(match, equals < 0 ? QString() : word.mid(equals + 1), equals >= 0);
            if (endsHere) {
                restAreOperands(i + 1);
                break;
            }
            continue;
        }
        // A whole word with one dash ("-TT", "-fprint", "-cmd"), its value possibly attached.
        Match whole;
        auto consider = [&](const QString &spelling, bool hasValue) {
            for (const KnownProgram::IndexEntry &entry : program.optionIndex.value(spelling)) {
                const ProgramOption &option = *entry.option;
                if (option.spelling.size() <= 2 || option.spelling.startsWith(u"--") || !holdsAfter(option, subcommand)
                    || (hasValue && !option.takesValue))
                    continue;
                if (!whole.option || option.spelling.size() > whole.option->spelling.size())
                    whole = {&option, entry.isHook, false, false};
            }
        };
        consider(word, false);
        if (const qsizetype equals = word.indexOf(u'='); equals > 2)
            consider(word.left(equals), true);
        if (whole.option) {
            const qsizetype equals = whole.option->spelling == word ? -1 : word.indexOf(u'=');
            record(whole, equals < 0 ? QString() : word.mid(equals + 1), equals >= 0);
            if (endsHere) {
                restAreOperands(i + 1);
                break;
            }
            continue;
        }
        // A family of options ("-fno-exceptions", "-Wshadow"): quiet whatever follows.
        if (std::any_of(program.optionFamilies.cbegin(), program.optionFamilies.cend(),
                        [&](const QString &family) { return word.size() > family.size() && word.startsWith(family); })) {
            FoundOption entry;
            entry.spelling = word;
            entry.wordIndex = i;
            entry.isKnown = true;
            found.append(entry);
            continue;
        }
        // A cluster of letters: a letter that takes a value ends it, the rest being the value.
        bool anyKnown = false;
        for (qsizetype k = 1; k < word.size(); ++k) {
            const Match match = findExactly(program, QString(QStringLiteral("-") + word[k]), subcommand);
            if (!match.option) {
                if (!word[k].isDigit()) // "-9", "-20": a count or a signal, never an effect
                    unlisted();
                continue;
            }
            anyKnown = true;
            const bool hasAttached = k + 1 < word.size();
            const bool takes = match.option->takesValue || match.option->takesAttachedValue;
            record(match, hasAttached && takes ? word.mid(k + 1) : QString(), hasAttached && takes);
            if (takes)
                break;
        }
        if (!anyKnown) {
            FoundOption entry;
            entry.spelling = word;
            entry.wordIndex = i;
            found.append(entry);
        }
        if (endsHere) {
            restAreOperands(i + 1);
            break;
        }
    }
    if (!program.subcommandEffects.isEmpty() && !subcommand.isEmpty()) {
        // "compose/down" does what "compose" does and what it does itself.
        for (qsizetype slash = subcommand.indexOf(u'/'); slash > 0; slash = subcommand.indexOf(u'/', slash + 1))
            use.effects |= program.subcommandEffects.value(subcommand.left(slash));
        use.effects |= program.subcommandEffects.value(subcommand);
    }
    return use;
}

QList<const KnownProgram *> ProgramTable::all()
{
    QList<const KnownProgram *> programs;
    for (const KnownProgram &program : table().programs)
        programs.append(&program);
    return programs;
}

} // namespace olto
