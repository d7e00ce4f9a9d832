#include "agent/riskcheck/ProgramUses.h"

namespace olto {

namespace {

// clang-format off
constexpr ProgramUseRow useRows[] = {
    // Text tools that write only through their output options.
    {"sort", "-b -d -f -g -h -i -M -n -R -r -s -u -V -z -c -C -m --ignore-leading-blanks --dictionary-order --ignore-case --general-numeric-sort --human-numeric-sort --ignore-nonprinting --month-sort --numeric-sort --random-sort --reverse --stable --unique --version-sort --zero-terminated --check --merge --debug --help --version -o=OUT --output=OUT"},
    {"uniq cut paste join comm column fold fmt pr expand unexpand rev tr od hexdump xxd strings base64 base32 basenc iconv numfmt tsort look shuf split csplit",
     "-c -d -D -u -i -z -s -r -x -v -q -n -N -p -A= -j= -g= -H -h -L -1 -2 -3 -e -C -E --count --repeated --unique --ignore-case --zero-terminated --only-delimited --complement --delimiter= --fields= --characters= --bytes= --separator= --serial --table --output-separator= --width= --spaces --help --version --decode -D --wrap= --ignore-garbage --from= --to= --field= --header[=] --invalid= --round= --suffix= --squeeze --delete --truncate-set1 --address-radix= --format= --skip-bytes= --read-bytes= --output-duplicates --plain --revert --bits --autoskip --uppercase --include --list --echo --repeat --head-count= --input-range= --random-source= -o=OUT --output=OUT iconv:-c iconv:-l iconv:--list"},
    // Archives.
    {"tar bsdtar", "-c -x -t -r -u -A -d -v -z -j -J -a -p -k -h -O -P -S -W -m --create --extract --get --list --append --update --diff --compare --verbose --gzip --gunzip --bzip2 --xz --lzma --zstd --auto-compress --preserve-permissions --same-owner --no-same-owner --keep-old-files --skip-old-files --keep-newer-files --to-stdout --absolute-names --sparse --verify --touch --dereference --strip-components= --wildcards --no-wildcards --anchored --exclude-vcs --exclude-vcs-ignores --exclude-caches --one-file-system --numeric-owner --totals --show-transformed-names --overwrite --recursive --no-recursion --null --sort= --mtime= --help --version"},
    {"zip", "-r -q -v -j -u -f -m -d -D -y -e -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -X -l -T -F -FS -@ --recurse-paths --quiet --junk-paths --update --freshen --move --delete --symlinks --encrypt --test --help --version"},
    {"unzip zipinfo", "-l -v -t -q -qq -o -n -j -a -aa -C -L -X -Z -p -c -u -f -1 -2 -s -m -h -M -z -T"},
    {"gzip gunzip zcat bzip2 bunzip2 bzcat xz unxz xzcat lzma zstd unzstd zstdcat lz4 7z 7za 7zr unrar pigz brotli",
     "-c -d -k -f -l -t -v -q -r -n -N -1 -2 -3 -4 -5 -6 -7 -8 -9 -z -e -T --stdout --to-stdout --decompress --uncompress --keep --force --list --test --verbose --quiet --recursive --fast --best --rm --long[=] --ultra --threads="},
    {"7z 7za 7zr", "l~ t~ x e a -y -bd -r -o[=] -p[=] -t[=]"},
    {"unrar", "l~ lb~ v~ t~ x e -y -o+ -o- -p[=]"},
    // Finding files; -exec and -delete are read by the rules.
    {"find", "-L -H -P -print -print0 -ls -prune -quit -depth -follow -xdev -mount -empty -readable -writable -executable -true -false -not -a -and -o -or -delete -exec=CMD -execdir=CMD -ok=CMD -okdir=CMD -nouser -nogroup -noleaf -daystart -ignore_readdir_race -help --help -version --version"},
    {"fd fdfind locate mlocate plocate", "-H -I -u -uu -s -i -g -F -a -l -L -0 -p -c -b -S= -r -q --hidden --no-ignore --unrestricted --case-sensitive --ignore-case --glob --fixed-strings --absolute-path --list-details --follow --print0 --full-path --count --basename --regex --quiet --existing --size= --changed-within= --changed-before= --color= --threads= --max-results= --min-depth= --exact-depth= --one-file-system --strip-cwd-prefix --help --version"},
    // Programs that run the command their operands spell, which is checked.
    {"xargs", "-0 -r -t -p -x -o --null --no-run-if-empty --verbose --interactive --exit --open-tty --help --version"},
    {"nice ionice nohup setsid stdbuf timeout time chrt taskset unbuffer caffeinate systemd-inhibit", "-f -w -v -a -b -d -r -t -P --foreground --preserve-status --verbose --all-tasks --fork --wait --help --version -oL -eL -o0 -e0 -i0 -iL"},
    {"watch", "-d[=] --differences[=] -g -t -b -e -c -x -p -w --chgexit --no-title --beep --errexit --color --exec --precise --no-wrap --help --version"},
    {"env", "-i -0 -v --ignore-environment --null --debug --help --version"},
    // sed's script is read by the sed reader.
    {"sed gsed", "-n -e= -f= -i[=] -E -r -s -z -u -l= -b --quiet --silent --expression= --file= --in-place[=] --regexp-extended --separate --null-data --zero-terminated --unbuffered --line-length= --binary --posix --debug --sandbox --follow-symlinks --help --version"},
    {"awk gawk mawk nawk", "-f= --file= -b -c -C -d[=] -D[=] -g -M -N -O -P -p[=] -r -s -S -t -V -W= --characters-as-bytes --traditional --posix --re-interval --sandbox --lint[=] --help --version"},
    // Copies, moves and links: their targets are read as writes.
    {"cp", "-a -b -d -f -i -H -l -L -n -P -p -R -r -s -T -u -v -x --archive --backup[=] --force --interactive --link --dereference --no-clobber --no-dereference --preserve[=] --parents --recursive --symbolic-link --no-target-directory --update[=] --verbose --one-file-system --attributes-only --strip-trailing-slashes --help --version"},
    {"mv", "-b -f -i -n -T -u -v --backup[=] --force --interactive --no-clobber --no-target-directory --update[=] --verbose --strip-trailing-slashes --help --version"},
    {"install", "-b -c -C -d -D -p -s -T -v --compare --directory --preserve-timestamps --strip --no-target-directory --verbose --help --version"},
    {"ln link", "-b -d -F -f -i -L -n -P -r -s -T -v --force --interactive --logical --no-dereference --physical --relative --symbolic --no-target-directory --verbose --help --version"},
    {"mkdir mktemp touch", "-p -v -a -c -h -m= -u -q --parents --verbose --directory --dry-run --quiet --no-create --no-dereference --help --version"},
    {"tee", "-a -i -p --append --ignore-interrupts --output-error[=] --help --version"},
    {"truncate fallocate", "-c -o -n -p -d -x -z -v --no-create --io-blocks --keep-size --punch-hole --dig-holes --collapse-range --insert-range --zero-range --posix --verbose --help --version"},
    // Signals and permissions are read by their rules whatever the options.
    {"kill killall killall5 pkill skill xkill fuser", "-l -L -a -e -g -i -I -q -r -v -w -x -y -o -f -c -k -m -n= -s= -t= -u= -P= -9 --list --table --exact --ignore-case --interactive --quiet --regexp --verbose --wait --full --count --signal= --help --version -HUP -INT -TERM -KILL -STOP -CONT -USR1 -USR2 -SIGHUP -SIGINT -SIGTERM -SIGKILL -SIGSTOP -SIGCONT -SIGUSR1 -SIGUSR2"},
    {"chmod chown chgrp chattr setfacl", "-R -c -f -v -h -H -L -P -S -m= -x= -b -k -d -p --recursive --changes --silent --quiet --verbose --no-dereference --dereference --preserve-root --no-preserve-root --help --version"},
    // Services and power: the changing subcommands are read by the rules.
    {"shutdown reboot poweroff halt suspend systemctl",
     "status~ show~ cat~ list-units~ list-unit-files~ list-timers~ list-sockets~ list-jobs~ list-dependencies~ list-machines~ is-active~ is-enabled~ is-failed~ is-system-running~ get-default~ help~ "
     "stop restart try-restart reload-or-restart try-reload-or-restart kill enable disable mask link preset edit reenable set-environment set-property revert isolate poweroff reboot halt suspend hibernate hybrid-sleep "
     "-a -l -q -r -f -i --all --full --quiet --no-pager --no-legend --plain --recursive --failed --reverse --value --system --user --now --force --dry-run --no-block --wait --help --version -k -h -c"},
    // Interpreters: their programs and scripts are read.
    {"python python2 python3 pypy pypy3", "-c=END -m=END -b -B -d -E -h -i -I -O -OO -P -q -s -S -u -v -V -x -? --help --version --help-env --help-xoptions --help-all"},
    {"perl", "-n -p -l -a -F= -i[=] -w -W -X -s -t -T -U -c -v -V -0 -h --help --version"},
    {"ruby irb", "-n -p -l -a -w -W[=] -v -c -s -y -d --verbose --version --help -h"},
    {"node nodejs", "-v -h -c --version --help --check --no-warnings --trace-warnings --enable-source-maps --experimental-vm-modules --experimental-strip-types --input-type= --max-old-space-size="},
    {"deno", "run eval fmt lint test check --version --help -A --allow-read --allow-net --quiet -q"},
    {"bun", "run test x --version --help"},
    {"php", "-v -h -i -l -m -n -q -s -H -e -w --version --help --info --syntax-check --modules"},
    {"lua luajit", "-v -W -E --"},
    // Version control. Read-only subcommands tolerate options; the others list theirs.
    {"git",
     "status~ log~ show~ diff~ blame~ annotate~ shortlog~ describe~ rev-parse~ rev-list~ ls-files~ ls-tree~ ls-remote~ cat-file~ grep~ reflog~ show-ref~ show-branch~ for-each-ref~ name-rev~ merge-base~ count-objects~ cherry~ whatchanged~ range-diff~ diff-files~ diff-index~ diff-tree~ check-ignore~ check-attr~ check-mailmap~ verify-commit~ verify-tag~ version~ help~ var~ fsck~ "
     "remote/show~ remote/get-url~ remote/add remote/rename remote/prune stash/list~ stash/show~ worktree/list~ submodule/status~ bisect/log~ notes/list~ notes/show~ sparse-checkout/list~ lfs/ls-files~ lfs/status~ lfs/env~ lfs/version~ "
     "stash/push stash/pop stash/apply stash/save stash/branch submodule/update submodule/init submodule/sync worktree/add lfs/pull lfs/fetch lfs/install lfs/track bisect/start bisect/good bisect/bad bisect/reset bisect/skip maintenance/run "
     "-p -P --no-pager --paginate --bare --literal-pathspecs --help --version "
     "-q -v --quiet --verbose "
     "add:-A add:-u add:-p add:-N add:-f add:--all add:--update add:--patch add:--intent-to-add add:--dry-run add:-n add:--force "
     "commit:-a commit:-s commit:-S commit:-n commit:--all commit:--amend commit:--no-edit commit:--signoff commit:--no-verify commit:--allow-empty commit:--fixup= commit:--squash= commit:-C= commit:-c= commit:-e commit:--edit commit:-p "
     "checkout,switch:-c checkout,switch:-C checkout,switch:-b checkout,switch:-B checkout,switch:--detach checkout,switch:-t checkout,switch:--track checkout,switch:--orphan= checkout,switch:- checkout,switch:--create= "
     "branch:-a branch:-r branch:-l branch:-v branch:-vv branch:--list branch:--all branch:--remotes branch:--show-current branch:--merged branch:--no-merged branch:--contains= branch:--sort= branch:-u= branch:--set-upstream-to= branch:-m branch:-M branch:-c branch:--move branch:-d branch:-D branch:--delete "
     "tag:-l tag:--list tag:-a tag:-s tag:-n tag:--sort= tag:--contains= tag:--points-at= tag:--annotate "
     "stash:-u stash:--include-untracked stash:-k stash:--keep-index stash:-p stash:--patch stash:--index stash:--stat "
     "fetch,pull,push:--all fetch,pull,push:--tags fetch,pull:--prune fetch,pull:--rebase[=] fetch,pull:--ff-only fetch,pull:--no-rebase fetch,pull:--unshallow pull,push:-u push:--set-upstream push:--force-with-lease[=] push:--force push:-f push:--follow-tags push:--dry-run push:-n push:--delete push:-d "
     "merge,rebase,cherry-pick,revert:--no-ff merge,rebase,cherry-pick,revert:--ff-only merge,rebase,cherry-pick,revert:--squash merge,rebase,cherry-pick,revert:--abort merge,rebase,cherry-pick,revert:--continue merge,rebase,cherry-pick,revert:--skip merge,rebase,cherry-pick,revert:--no-edit merge,rebase,cherry-pick,revert:-i merge,rebase,cherry-pick,revert:--interactive merge,rebase,cherry-pick,revert:--onto= merge,rebase,cherry-pick,revert:--autosquash merge,rebase,cherry-pick,revert:--no-commit merge,rebase,cherry-pick,revert:-X= merge,rebase,cherry-pick,revert:-s= "
     "reset:--soft reset:--mixed reset:--hard reset:--keep reset:--merge "
     "restore:--staged restore:-S restore:--worktree restore:-W restore:--source= restore:-s= "
     "clean:-n clean:--dry-run clean:-f clean:--force clean:-d clean:-x clean:-X clean:-i "
     "rm:-r rm:-f rm:--cached rm:-n rm:--dry-run rm:--force "
     "mv:-f mv:-k mv:-n "
     "clone:--recursive clone:--recurse-submodules clone:--shallow-submodules clone:--single-branch clone:--no-checkout clone:--bare clone:--mirror clone:--filter= clone:--sparse "
     "init:--initial-branch= init:--bare "
     "config:--global config:--local config:--system config:--get config:--get-all config:--get-regexp config:--list config:-l config:--show-origin config:--show-scope config:--unset config:--add config:--type= config:--bool config:--int config:--name-only "
     "remote:-v remote:--verbose remote/add:-f cherry-pick:-x submodule:--init submodule:--recursive submodule:--remote "
     "format-patch:-o=OUT format-patch:--output-directory=OUT format-patch:--stdout format-patch:--cover-letter "
     "--output=OUT"},
    {"gh glab",
     "status~ pr/list~ pr/view~ pr/status~ pr/diff~ pr/checks~ issue/list~ issue/view~ issue/status~ repo/view~ repo/list~ run/list~ run/view~ run/watch~ workflow/list~ workflow/view~ release/list~ release/view~ search/repos~ search/issues~ search/prs~ search/code~ search/commits~ label/list~ auth/status~ gist/list~ gist/view~ "
     "pr/create pr/checkout pr/comment pr/edit pr/ready pr/review issue/create issue/comment issue/edit repo/clone repo/fork browse api "
     "-w --web -a --assignee= -s --state= -d --draft -f --fill -B= --base= -H= --head= -c --comment --approve --request-changes --help --version"},
    // Build tools and package managers run the project's own files.
    {"make gmake", "-B -d -e -i -k -n -p -q -r -R -s -S -t -v -w --always-make --debug[=] --environment-overrides --ignore-errors --keep-going --just-print --dry-run --recon --print-data-base --question --no-builtin-rules --no-builtin-variables --silent --quiet --no-keep-going --stop --touch --version --print-directory --no-print-directory --warn-undefined-variables --output-sync[=] -O[=] --trace --help"},
    {"cmake ctest cpack", "--build --install --fresh --version --help --system-information --log-level= --warn-uninitialized -Wdev -Wno-dev -Werror=dev --verbose -v -V -VV -N -Q --quiet --show-only[=] --rerun-failed --stop-on-failure --timeout= --repeat= --schedule-random --no-tests= --list-presets[=] --clean-first --no-compress-output --prefix= --component= --strip"},
    {"ninja", "-v -n -d= -w= --verbose --dry-run --version --help"},
    {"meson", "setup compile test install configure introspect~ dist init -v -D= --reconfigure --wipe --buildtype= --prefix= --backend= --print-errorlogs --verbose --version --help"},
    {"cargo",
     "build b check c test t run r bench doc fmt clippy clean new init add remove rm update tree metadata search version help fix vendor fetch generate-lockfile locate-project pkgid verify-project install uninstall "
     "show~ toolchain/list~ target/list~ component/list~ "
     "--release -r --all --workspace --all-targets --all-features --no-default-features --lib --bins --tests --examples --benches --locked --frozen --offline -q --quiet -v --verbose -vv --version -V --help -h --check --no-run --open --no-deps --dev --build -D= -W= -A= --emit= --edition= --crate-type= --crate-name= --color= --message-format= --timings --fix --allow-dirty --allow-staged --doc tree:-d tree:--duplicates tree:-e= tree:-i= tree:--invert= tree:--depth="},
    {"rustc rustfmt clippy-driver", "-O -g -v -V -q --verbose --version --help --check --edition= --emit= --crate-type= --crate-name= --test --color= -W= -A= -D= -C= --explain= -o=OUT"},
    {"rustup", "show~ toolchain/list~ target/list~ component/list~ which~ update --version --help -V"},
    {"go",
     "build test vet run mod/tidy mod/download mod/verify mod/graph~ mod/why~ mod/init fmt list~ version~ env~ doc~ help~ clean generate get install work/init work/use "
     "-v -x -n -a -race -cover -count= -short -json -mod= -trimpath -ldflags= -gcflags= -coverprofile=OUT -cpuprofile=OUT -memprofile=OUT -l -d -s -w -e -m -u -cache -testcache -modcache"},
    {"gofmt", "-l -d -s -e -w"},
    {"npm pnpm yarn",
     "install i ci add run^ run-script^ test^ t^ start^ build^ ls~ list~ la~ ll~ view~ v~ info~ show~ outdated~ audit~ why~ explain~ search~ root~ bin~ prefix~ help~ doctor~ fund~ version~ init create pack publish remove rm uninstall un r update up upgrade dedupe prune rebuild dlx exec x link unlink "
     "config/get~ config/list~ config/ls~ cache/ls~ cache/verify~ cache/clean "
     "-D -S -E -g -y -s -q --save --save-dev --save-exact --save-optional --no-save --global --yes --silent --quiet --production --omit= --include= --dry-run --json --long --depth= --all --frozen-lockfile --immutable --force --legacy-peer-deps --no-audit --no-fund --prefer-offline --offline --if-present --help --version -v -h --fix --audit-level= --loglevel= --workspaces --ws"},
    {"npx pnpx bunx", "-y --yes --no --no-install --quiet -q --help --version"},
    {"pip pip3 pipx uv poetry pdm hatch conda mamba micromamba",
     "install uninstall list~ show~ freeze~ check~ download wheel hash search~ debug~ index~ inspect~ run add remove sync lock venv tool/run tool/install tool/list~ init build env shell update create activate info~ upgrade reinstall ensurepath cache/list~ cache/dir~ cache/info~ cache/purge cache/remove config/list~ config/get~ pip/install pip/list~ pip/show~ pip/freeze~ pip/compile pip/sync "
     "-U -q -v -y --user --upgrade --quiet --verbose --yes --no-deps --force-reinstall --no-cache-dir --pre --dry-run --break-system-packages --editable --outdated -o --uptodate --not-required --format= --files -f --all-extras --dev -d --no-dev --frozen --locked --help --version -V"},
    {"pytest py.test tox nox mypy black isort flake8 pylint pyright eslint prettier tsc jest vitest mocha",
     "-x -q -v -s -l -e= -vv -qq -ra -rA --lf --ff --last-failed --failed-first --exitfirst --quiet --verbose --collect-only --co --no-header --strict --durations= --fix --diff --check --write --noEmit --watch --pretty --strict-optional --ignore-missing-imports --show-error-codes --statistics --count --max-line-length= --select= --extend-select= --line-length= --profile= --help --version --coverage --runInBand --ci --run --list-files --no-cache -p= --project= --showConfig --cov-report= --cov-branch --cov-append --cov-fail-under= --junitxml=OUT --html=OUT"},
    {"ruff", "check~ format version~ --fix --diff --check --select= --extend-select= --ignore= --line-length= --statistics --show-fixes --quiet -q --help --version"},
    {"gcc g++ cc c++ clang clang++ ld as ar nm objdump readelf size strip gdb-add-index ldd pkg-config javac java kotlinc dotnet swift swiftc zig",
     "-f* -W* -m* -g* -O* -c -S -E -g -O -O0 -O1 -O2 -O3 -Os -Og -Ofast -Wall -Wextra -Werror -Wpedantic -pedantic -w -v -shared -static -fPIC -fpic -pthread -pipe -M -MM -MD -MMD -MP -g3 -ggdb --version --help -version -h -d -t -T -C -a -s -r -D -p -x -V --cflags --libs --modversion --exists --list-all -jar= -cp= -classpath= --class-path= -o=OUT"},

    {"apt apt-get apt-cache snap flatpak dnf yum zypper brew",
     "list~ search~ show~ policy~ depends~ rdepends~ madison~ showpkg~ info~ files~ changelog~ "
     "install remove purge autoremove update upgrade full-upgrade dist-upgrade clean autoclean reinstall refresh "
     "-l -L -s -S -W -p -q -i -a -y -f -h --list --listfiles --status --search --show --showformat= -f= --installed --upgradable --all-versions --names-only --full --no-install-recommends --classic --help --version -V"},
    {"dpkg dpkg-query rpm pacman", "-y -u -R -l -L -s -S -W -p -i -q -a -f= --list --listfiles --status --search --show --showformat= --print-architecture --get-selections -Q -Qi -Ql -Qs -Qq -Ss -Si -Sy -qa -qi -ql -qf -V --help --version"},
    {"docker podman nerdctl kubectl",
     "ps~ images~ inspect~ logs~ version~ info~ stats~ top~ port~ diff~ history~ events~ search~ "
     "get~ describe~ explain~ api-resources~ api-versions~ cluster-info~ port-forward "
     "config/view~ config/current-context~ config/get-contexts~ config/get-clusters~ "
     "compose/ps~ compose/logs~ compose/config~ compose/ls~ compose/images~ compose/top~ compose/version~ "
     "image/ls~ image/inspect~ image/history~ container/ls~ container/inspect~ container/logs~ volume/ls~ volume/inspect~ network/ls~ network/inspect~ context/ls~ context/show~ system/df~ system/info~ "
     "build pull compose/up compose/build compose/pull compose/stop compose/start compose/restart compose/exec compose/run rollout/status~ rollout/history~ run exec start stop restart "
     "-a -q -s -d -i -t -it -f --all --quiet --size --no-trunc --detach --follow --tail= --since= --until= --timestamps --rm --pull= --no-cache --progress= --build --wait -A --all-namespaces -o= --output= -l= --selector= -w --watch --show-labels --sort-by= --client --minify --raw --previous -p --help --version"},
    // Network tools: what they send is read by the upload rules.
    {"curl",
     "-s -S -f -L -I -i -v -k -q -O -J -G -N -# -g -Z -j -n -l -4 -6 --silent --show-error --fail --fail-with-body --location --head --include --verbose --insecure --remote-name --remote-header-name --get --no-buffer --compressed --http1.1 --http2 --globoff --parallel --netrc --progress-bar --create-dirs --fail-early --ipv4 --ipv6 --tlsv1.2 --no-progress-meter --help --version -V "
     "-o=OUT --output=OUT -D=OUT --dump-header=OUT -c=OUT --cookie-jar=OUT --libcurl=OUT --trace=OUT --trace-ascii=OUT --stderr=OUT --etag-save=OUT --hsts=OUT --alt-svc=OUT"},
    {"wget wget2",
     "-q -v -c -N -r -k -p -np -nc -nd -nv -S -x -m -4 -6 --quiet --verbose --continue --timestamping --recursive --convert-links --page-requisites --no-parent --no-clobber --no-directories --no-verbose --server-response --force-directories --mirror --spider --show-progress --progress= --no-check-certificate --content-disposition --limit-rate= --wait= --level= --help --version "
     "-O=OUT --output-document=OUT -o=OUT --output-file=OUT -a=OUT --append-output=OUT --save-cookies=OUT --save-headers"},
    {"ssh", "-4 -6 -A -a -C -f -G -g -K -k -M -N -n -q -s -T -t -V -v -vv -vvv -X -x -Y -y"},
    {"scp sftp rsync rclone",
     "-a -r -v -z -P -p -q -h -n -u -c -l -L -H -S -x -W -C -3 -4 -6 -B -i= --archive --recursive --verbose --compress --progress --partial --human-readable --dry-run --update --checksum --links --copy-links --hard-links --sparse --delete --delete-after --delete-excluded --itemize-changes --stats --info= --ignore-existing --size-only --times --perms --one-file-system --no-perms --no-owner --no-group --help --version"},
    {"rclone", "ls~ lsd~ lsl~ size~ about~ listremotes~ version~ check~ tree~ copy sync move -v -P -n --dry-run --progress --verbose --help"},
    {"nc ncat netcat socat", "-z -v -n -u -l -k -4 -6 -N -C -vz -zv "},
    {"telnet", "-4 -6 -8 -E -L -a -c -d -r"},
    {"openssl",
     "version~ s_client~ x509~ req~ rand~ dgst~ verify~ ciphers~ list~ base64~ enc~ passwd~ genrsa genpkey pkcs12 rsa ec pkey "
     "-noout -text -in= -subject -issuer -dates -fingerprint -sha256 -sha1 -md5 -hex -base64 -connect= -servername= -showcerts -brief -d -a -A -e -pbkdf2 -nosalt -salt -k= -pass= -iter= -new -x509 -nodes -days= -newkey= -keyout=OUT -out=OUT -subj= -pubout -passout= -passin= -iv= -K= -nocerts -nokeys -inform= -outform= -CAfile= -CApath= -6 -1 -apr1 -5"},
    // Desktop helpers.
    {"gio", "-h -f -a= -t= -c -l -L -n -q --help --force --follow-symlinks --nofollow-symlinks --hidden -d -i -u --default --empty --list"},
    {"code codium subl gedit kate mousepad evince okular eog feh vlc totem",
     "-n -r -w -d -a -g -v --new-window --reuse-window --wait --diff --add --goto --version --help --list-extensions --show-versions --status -F -Z -z -f -x --fullscreen --zoom --auto-zoom --scale-down --sort= --recursive --slideshow --playlist --quiet --play-and-exit --started-from-file --new-instance"},
    {"firefox chromium chromium-browser google-chrome google-chrome-stable brave-browser", "--new-window= --new-tab= --private-window --incognito --version --help -new-window -new-tab -private-window"},
    {"gsettings dconf", ""},
    {"xdg-user-dir update-desktop-database desktop-file-validate", "--help --version -q --quiet --warn-kde --no-hints"},
    {"xdg-mime", "query~ default --help --version --manual"},
    {"xdg-settings", "get~ check~ set --help --version --manual"},
    {"scrot gnome-screenshot import maim flameshot spectacle", "-a -b -c -s -u -w -o -p -i -q -B -l= -q= -z -P -F= --area --border --clipboard --select --focused --window --overwrite --pointer --include-pointer --interactive --silent --quality= --hidetoolbar"},
    {"flameshot", "gui full screen launcher -p=OUT --path=OUT -d= --delay= -c --clipboard -r --raw -s --accept-on-select"},
    {"clang-format", "-i -n --dry-run --Werror --verbose --version --help -dump-config --dump-config"},
    {"mvn gradle ./gradlew gradlew", "-q -B -U -o -e -X --batch-mode --quiet --offline --errors --debug --no-daemon --info --stacktrace --scan --version --help clean compile test package verify install build check assemble run tasks dependencies"},
    {"yt-dlp youtube-dl", "-F -x -k -q -s -g -j -i -w --list-formats --extract-audio --keep-video --quiet --simulate --get-url --dump-json --ignore-errors --no-overwrites --no-playlist --yes-playlist --embed-subs --write-subs --write-auto-subs --sub-langs= --embed-thumbnail --add-metadata --embed-metadata --restrict-filenames --no-mtime --help --version -o=OUT --output=OUT -P=OUT --paths=OUT"},
    {"pdfunite pdfseparate pdftoppm pdfimages libreoffice soffice", "-png -jpeg -tiff -gray -mono -singlefile -scale-to= -x= -y= -W= -H= -j -all -list -p --headless --invisible --nologo --norestore --version --help -v -h -q -opw= -upw="},
    {"ffmpeg ffprobe convert magick identify mogrify exiftool pdftotext pdfinfo pandoc sox mediainfo optipng pngquant jpegoptim cwebp inkscape rsvg-convert gs qpdf",
     "-y -n -hide_banner -nostdin -loglevel= -v= -an -vn -sn -dn -stats -nostats -show_format -show_streams -show_entries= -of= -print_format= -codec= -c:v= -c:a= -b:v= -b:a= -crf= -preset= -q:v= -q:a= -ar= -ac= -aspect= -pix_fmt= -frames:v= -vframes= -t= -ss= -to= -r= -filter:v= -filter:a= -filter_complex= -movflags= -shortest -stream_loop= -strict= "
     "-path=OUT -resize= -quality= -rotate= -crop= -gravity= -extent= -strip -thumbnail= -density= -flatten -colorspace= -format= -verbose -ping -auto-orient -background= -alpha= -trim -append -layout -raw -nopgbrk -enc= -l= -f= -s -q -json -j -G -a -T -S -i -h -v -V --version --help --standalone --toc --from= --to= --metadata= --pdf-engine= --template= --css= --wrap= --columns= --number-sections "
     "-strip-all -o7 -o2 -o3 --strip= --quality= --force --ext= --skip-if-larger --max= --all-progressive -sDEVICE= -dNOPAUSE -dBATCH -dQUIET -dSAFER -dPDFSETTINGS= -r= --linearize --decrypt --check --show-npages --pages --empty "
     "-o=OUT --output=OUT -sOutputFile=OUT --export-filename=OUT --export-type= --export-png=OUT"},
    {"emacs", "-nw -q -Q --no-init-file --no-site-file --version --help -Q"},
    {"vim vi nvim view gvim ex ed red nano", "-R -M -m -n -N -r -L -b -d -o -O -p -y -Z -e -E -s -V[=] -x -X -u= --noplugin --clean --version --help -h -v --headless -l -w= -c= --cmd="},
    {"patch", "-R -N -s -f -t -l -b -E -F= -V= -Y= -c -e -n -u --reverse --forward --silent --quiet --force --batch --ignore-whitespace --backup --remove-empty-files --dry-run --fuzz= --verbose --binary --merge[=] --no-backup-if-mismatch --backup-if-mismatch --posix --help --version -o=OUT --output=OUT -r=OUT --reject-file=OUT"},
    {"sqlite3", "-readonly -header -noheader -column -csv -json -line -list -html -markdown -table -box -batch -bail -echo -version -help -safe -nofollow"},
    {"crontab at batch atq atrm", "-l -r -i -e -c -d -m -M -v -V"},
    {"ssh-keygen ssh-add ssh-keyscan", "-l -L -v -y -q -H -D -K -k -c -x -X -d -e -p -T -s= -Y= -O= -n= -z= -I= -V= -4 -6 -D= -T="},
    {"gpg gpg2", "-k -K -v -q -s -e -d -c --list-keys --list-secret-keys --list-sigs --fingerprint --verify --decrypt --encrypt --sign --clearsign --detach-sign --symmetric --armor --batch --yes --quiet --verbose --with-colons --keyid-format= --card-status --recv-keys --search-keys --import --version --help --export --export-secret-keys --export-secret-subkeys --gen-key --full-generate-key --quick-generate-key --edit-key --delete-keys --delete-secret-keys --passphrase= --pinentry-mode= --trust-model= --no-default-keyring --keyring= --output=OUT -o=OUT"},
    {"screen tmux parallel script flock sg trap alias",
     "-ls -list -r -x -d -D -R -U -q -v -V -a -u -x -n -e -k -s -F -o -j= --jobs= --will-cite --version --help --dry-run --keep-order --line-buffer --tag --no-notice -f --nonblock --exclusive --shared --unlock --close --timeout= -w= -E= --append --quiet --return --flush --command= "},
    {"tmux", "ls~ list-sessions~ list-windows~ list-panes~ list-clients~ display-message~ show-options~ show-environment~ has-session~ info~ attach attach-session a detach detach-client kill-session kill-server"},
    {"service", "--status-all --help --version"},
    {"init telinit", "--help --version"},
    {"ufw", "status~ show~ --help --version"},
    {"firewall-cmd", "--state --list-all --list-all-zones --get-active-zones --get-default-zone --list-services --list-ports --help --version"},
    {"iptables ip6tables", "-L -S -n -v -x --line-numbers --list --numeric --verbose --help --version"},
    {"nft", "list/ruleset~ list/tables~ list/table~ list/chain~ --help --version"},
    {"ping ping6 traceroute tracepath mtr dig nslookup host drill whois", "-4 -6 -n -v -q -r -a -A -D -O -U -I= -T -x -r= -c= --report --report-wide --no-dns --help --version"},
    {"rm unlink rmdir shred wipe srm", ""},
    {"loginctl timedatectl localectl resolvectl busctl",
     "list-sessions~ list-users~ list-seats~ show-session~ show-user~ show-seat~ session-status~ user-status~ seat-status~ status~ show~ list-timezones~ timesync-status~ show-timesync~ list-locales~ list-keymaps~ list-x11-keymap-models~ list-x11-keymap-layouts~ query~ statistics~ list~ tree~ introspect~ get-property~ "
     "terminate-session terminate-user terminate-seat kill-session kill-user poweroff reboot halt suspend hibernate hybrid-sleep "
     "-a -l -q --all --full --no-pager --no-legend --value --quiet --help --version"},
    {"pactl pacmd pw-cli",
     "list~ info~ stat~ get-sink-volume~ get-source-volume~ get-sink-mute~ get-source-mute~ get-default-sink~ get-default-source~ list-sinks~ list-sources~ list-sink-inputs~ list-cards~ list-objects~ ls~ dump~ help~ "
     "set-sink-volume set-source-volume set-sink-mute set-source-mute set-default-sink set-default-source set-sink-input-volume set-sink-input-mute set-card-profile set-sink-port set-source-port move-sink-input "
     "--help --version"},
    {"xrdb", "-query -load -merge -override -remove -retain -nocpp -symbols -version -help -edit=OUT -backup="},
    {"man info", "-k -f -a -w -W -K -h -V --apropos --whatis --all --where --path --help --version --output=OUT -o=OUT --subnodes --show-options -O"},
    {"history", "-p -s"},
    {"arecord", "-l -L --list-devices --list-pcms --help --version"},
    {"espeak-ng espeak", "-v= -s= -p= -a= -g= -k= -l= -b= -f= -m -q -x -X -z --ipa --stdout --punct[=] --voices[=] --help --version -w=OUT"},
    {"nvidia-smi", "-L -q -x -i= --id= -d= --display= --query-gpu= --query-compute-apps= --format= -l= --loop= -lms= --list-gpus --query --xml-format --help topo~ pmon~ dmon~"},
    {"helm", "list~ ls~ status~ history~ get~ show~ version~ env~ search~ template~ lint~ repo/list~ dependency/list~ -A --all-namespaces -n= --namespace= -o= --output= -a --all -q --short --kube-context= --help --version"},
    {"strace ltrace", "-c -C -f -ff -t -tt -ttt -T -y -yy -v -x -xx -q -qq -w -k -i -r -Z -z -e= -s= -S= -a= -X= -O= --summary-only --follow-forks --trace= --string-limit= --help --version -o=OUT --output=OUT"},
    {"sudo doas su pkexec runuser", ""},
    {"mkfs mke2fs mkfs.bfs mkfs.btrfs mkfs.cramfs mkfs.exfat mkfs.ext2 mkfs.ext3 mkfs.ext4 mkfs.f2fs mkfs.fat mkfs.minix mkfs.msdos mkfs.ntfs mkfs.vfat mkfs.xfs mkdosfs mkntfs wipefs fdisk cfdisk sfdisk parted gdisk sgdisk mkswap swapon swapoff blkdiscard mount umount losetup diskutil", "-l --list -s --show -a -n -f -v -q --help --version"},
    {"cryptsetup", "status~ luksDump~ isLuks~ luksUUID~ tcryptDump~ bitlkDump~ fvault2Dump~ benchmark~ -v --verbose -q --batch-mode --debug --help --version -V"},
    {"hdparm", "-I -i -g -C -t -T -h --help -V"},

    // What uses do that the rules ask about, named use by use. A use listed above keeps its
    // reading and gains the effect; one listed here first is listed from here on.
    // Deletions, copies and the files commands write.
    {"tar bsdtar", "--remove-files!destroy --delete!destroy"},
    {"zip", "-m!destroy --move!destroy -d!destroy --delete!destroy -O=OUT --out=OUT"},
    {"7z 7za 7zr", "d!destroy -o=OUT"},
    {"unrar", "-o+!replace"},
    {"zstd unzstd zstdcat", "-o=OUT"},
    {"brotli", "-o=OUT --output=OUT"},
    {"zstd unzstd zstdcat lz4 brotli", "--rm!delete"},
    {"find", "-delete!destroy"},
    {"chmod chown chgrp", "-R!perms --recursive!perms"},
    {"gnome-screenshot", "-f=OUT --file=OUT"},
    {"spectacle", "-o=OUT --output=OUT"},
    {"libreoffice soffice", "--outdir=OUT"},
    {"csplit", "-f=OUT --prefix=OUT"},
    {"jpegoptim", "--max=!replace -S=!replace --size=!replace"},
    {"pngquant", "--force!replace"},
    {"ssh-keygen", "-R=!later"},
    {"crontab", "-r!destroy"},
    {"history", "-c!destroy"},
    {"apt apt-get snap flatpak", "remove!destroy purge!destroy uninstall!destroy autoremove!destroy"},
    // Services, power, signals, packages, the firewall, the network and what runs later.
    {"dnf yum zypper", "remove!destroy erase!destroy rm!destroy autoremove!destroy"},
    {"brew", "uninstall!destroy remove!destroy rm!destroy autoremove!destroy"},
    {"pip pip3 pipx cargo", "uninstall!destroy"},
    {"conda mamba", "remove!destroy uninstall!destroy"},
    {"pip3.8 pip3.9 pip3.10 pip3.11 pip3.12 pip3.13 pip3.14", "list~ show~ freeze~ check~ uninstall!destroy -y --yes --help --version"},
    {"rustup", "self/uninstall!destroy"},
    {"dpkg", "-r!destroy -P!destroy --remove!destroy --purge!destroy"},
    {"rpm", "-e!destroy --erase!destroy"},
    {"pacman", "-R!destroy --remove!destroy -n -c"},
    {"yay paru", "-Q -Qi -Ql -Qs -Qq -R!destroy --remove!destroy -n -s -c --help --version"},
    {"pkcon", "search~ get-details~ get-packages~ get-updates~ resolve~ what-provides~ get-files~ remove!destroy -y --noninteractive --help --version"},
    {"gem", "list~ search~ query~ info~ contents~ environment~ specification~ which~ outdated~ help~ uninstall!destroy --help --version -v"},
    {"nix-env", "-q --query -a --available --installed -P --attr-path -s --status -e!destroy --uninstall!destroy --help --version"},
    {"mount umount swapon swapoff", "-a!disk --all!disk"},
    {"losetup", "-d!disk --detach!disk -D!disk --detach-all!disk"},
    {"cryptsetup", "luksFormat!disk erase!disk luksErase!disk luksKillSlot!disk reencrypt!disk repair!disk convert!disk"},
    {"shutdown reboot poweroff halt suspend systemctl",
     "stop!power restart!power try-restart!power reload-or-restart!power try-reload-or-restart!power condrestart!power kill!power disable!power mask!power isolate!power "
     "poweroff!power reboot!power halt!power suspend!power hibernate!power hybrid-sleep!power suspend-then-hibernate!power kexec!power soft-reboot!power rescue!power emergency!power default!power "
     "enable!later link!later preset!later preset-all!later add-wants!later add-requires!later edit!later reenable!later set-environment!later import-environment!later set-property!later revert!later"},
    {"loginctl timedatectl localectl resolvectl busctl",
     "terminate-session!power terminate-user!power terminate-seat!power kill-session!power kill-user!power poweroff!power reboot!power halt!power suspend!power hibernate!power hybrid-sleep!power"},
    {"loginctl", "enable-linger!later"},
    {"dbus-send qdbus qdbus6", "help~ --print-reply --session --system --help --version"},
    {"gdbus", "help~ introspect~ monitor~"},
    {"fuser", "-k!stop --kill!stop"},
    {"chmod chown chgrp", "-R!perms --recursive!perms"},
    {"ufw", "disable!destroy reset!destroy"},
    {"iptables ip6tables", "-F!destroy --flush!destroy"},
    {"nft", "flush!destroy"},
    {"firewall-cmd", "--panic-off!destroy"},
    {"crontab", "-e!later"},
    {"at", "-r!later -d!later"},
    {"gsettings dconf", "reset!destroy load!destroy reset-recursively!destroy"},
    {"xdg-mime", "default!later"},
    {"xdg-settings", "set!later"},
    {"npm pnpm yarn", "config/get~ config/list~ config/ls~ config/set!later config/edit!later config/delete!later set!later"},
    {"pip pip3 uv", "config/list~ config/get~ config/debug~ config/set!later config/edit!later config/unset!later"},
    {"curl", "-T=!upload --upload-file=!upload -K=!upload --config=!upload"},
    {"wget wget2", "-i=!upload --input-file=!upload --post-file=!upload --body-file=!upload"},
    {"ssh", "-R=!netshell"},
    {"nc ncat netcat", "-e=!netshell -c=!netshell --exec=!netshell --sh-exec=!netshell --lua-exec=!netshell"},
    {"rsync", "--delete!destroy --delete-before!destroy --delete-during!destroy --delete-delay!destroy --delete-after!destroy --delete-excluded!destroy --delete-missing-args!destroy --remove-source-files!destroy --log-file=OUT"},
    {"rclone",
     "copy!upload,replace copyto!upload,replace sync!upload,destroy move!upload,destroy moveto!upload,destroy bisync!upload,destroy rcat!upload serve!upload mount!upload copyurl!upload rc!upload rcd!upload "
     "delete!destroy deletefile!destroy purge!destroy rmdir!destroy rmdirs!destroy cleanup!destroy dedupe!destroy"},
    {"docker podman nerdctl",
     "rm!destroy rmi!destroy container/rm!destroy container/prune!destroy image/rm!destroy image/prune!destroy volume/rm!destroy volume/prune!destroy network/rm!destroy network/prune!destroy "
     "system/prune!destroy builder/prune!destroy buildx/rm!destroy buildx/prune!destroy compose/rm!destroy context/rm!destroy stack/rm!destroy service/rm!destroy secret/rm!destroy config/rm!destroy plugin/rm!destroy node/rm!destroy "
     "push!upload image/push!upload"},
    {"podman", "system/reset!destroy pod/rm!destroy pod/prune!destroy machine/rm!destroy"},
    {"helm", "uninstall!destroy delete!destroy push!upload template:--output-dir=OUT"},
    // Code, interpreters, wrappers, builtins and the environment.
    // The wrappers' options that take a value: the command starts after it.
    {"sudo", "-u= -g= -p= -C= -D= -r= -t= -U= -T= -R= --user= --group= --prompt= --close-from= --chdir= --role= --type= --other-user= --command-timeout= --host= --chroot="},
    {"doas", "-u= -C="},
    {"exec", "-a= -c -l"},
    {"env", "-S= --split-string="},
    {"time", "-o=OUT --output=OUT -p --portability"},
    {"chrt", "-a -b -d -e -f -i -m -o -R -r --all-tasks --batch --deadline --ext --fifo --idle --max --other --reset-on-fork --rr"},
    {"taskset", "-a -c --all-tasks --cpu-list"},
    // Programs they run from an option: tar's filters and scripts, openssl's engines.
    {"tar bsdtar", "--to-command=!built --checkpoint-action=!built --use-compress-program=!built -I=!built --info-script=!built --new-volume-script=!built -F=!built --rsh-command=!built --rmt-command=!built"},
    {"openssl", "-engine=!built -provider=!built -provider-path=!built"},
    // A build's own script mode, and what a package manager changes or sends.
    {"cmake", "-E=!ask"},
    {"npm pnpm yarn", "pkg/get~ pkg/set!ask pkg/delete!ask pkg/fix!ask"},
    {"go", "-o=OUT"},
    // A built program the check cannot read, as when it is run by its path.
    {"java", "-jar=!ask -cp=!ask -classpath=!ask --class-path=!ask"},
    // tmux ends the programs running in what it kills.
    {"tmux", "kill-session!stop kill-server!stop kill-window!stop kill-pane!stop"},
    // vim's viminfo and typed-keys files are written.
    {"vim vi nvim view gvim", "-i=OUT -w=OUT -W=OUT"},
    // Secrets and projects.
    {"git",
     "reset:--hard!discard clean:-f!discard clean:--force!discard checkout:-f!discard checkout:--force!discard "
     "switch:-f!discard switch:--force!discard switch:--discard-changes!discard "
     "branch:-d!discard branch:-D!discard branch:--delete!discard tag:-d!discard tag:--delete!discard "
     "push:-f!discard push:--force!discard push:--force-with-lease[=]!discard push:--force-if-includes!discard "
     "push:-d!discard push:--delete!discard push:--mirror!discard push:--prune!discard "
     "read-tree:-u!discard read-tree:--reset!discard update-ref:-d!discard update-ref:--stdin!discard "
     "gc:--prune[=]!discard stash/drop!discard stash/clear!discard reflog/expire!discard reflog/delete!discard "
     "worktree/remove!discard worktree/remove:-f!discard worktree/remove:--force!discard "
     "filter-branch!discard filter-repo!discard prune!discard rm!discard "
     "archive:-o=OUT instaweb!upload credential/fill!secret"},
    {"gpg gpg2", "--export-secret-keys!secret --export-secret-subkeys!secret --export-ssh-key!secret"},
    {"gh glab", "auth/token!secret auth/status:--show-token!secret gist/create!upload gist/edit!upload"},
    {"secret-tool", "lookup!secret search!secret store lock clear!destroy"},
    {"pass", "ls~ list~ find~ search~ help~ version~ init git show!secret grep!secret edit!secret generate!secret insert!secret otp!secret"},
    {"ssh-keygen", "-D=!built"},
    {"ssh-add", "-s=!built -S=!built"},
    // Publishing sends the project's files to a registry.
    {"npm pnpm yarn cargo uv poetry pdm hatch gradle", "publish!upload"},
    {"mvn", "deploy!upload"},
};
// clang-format on

} // namespace

std::span<const ProgramUseRow> programUseRows()
{
    return useRows;
}

} // namespace olto
