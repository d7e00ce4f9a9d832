#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Python's and the system's package managers, test and lint tools, and compilers.
const char *packageProgramRows()
{
    return R"rows(
program pip pip3 pipx uv poetry pdm hatch conda mamba micromamba
    powers write run net
    why installs packages; config writes are read by the rules
    -r=
    -c=
    -e=
    -t=
    --target=
    --prefix=
    --index-url=
    -i=
    --extra-index-url=
    --requirement=
    --constraint=
    --python=
    -p=
    -n=
    --name=
    sub install
    sub uninstall
    sub list~
    sub show~
    sub freeze~
    sub check~
    sub download
    sub wheel
    sub hash
    sub search~
    sub cache
    sub config
    sub debug~
    sub index~
    sub inspect~
    sub run
    sub add
    sub remove
    sub sync
    sub lock
    sub venv
    sub pip
    sub tool
    sub init
    sub build
    sub env
    sub shell
    sub update
    sub create
    sub activate
    sub info~
    sub upgrade
    sub upgrade-all
    sub reinstall
    sub ensurepath
    sub tool/run
    sub tool/install
    sub tool/list~
    sub cache/list~
    sub cache/dir~
    sub cache/info~
    sub cache/purge
    sub cache/remove
    sub config/list~
    sub config/get~
    sub pip/install
    sub pip/list~
    sub pip/show~
    sub pip/freeze~
    sub pip/compile
    sub pip/sync
    -U
    -q
    -v
    -y
    --user
    --upgrade
    --quiet
    --verbose
    --yes
    --no-deps
    --force-reinstall
    --no-cache-dir
    --pre
    --dry-run
    --break-system-packages
    --editable
    --outdated
    -o
    --uptodate
    --not-required
    --format=
    --files
    -f
    --all-extras
    --dev
    -d
    --no-dev
    --frozen
    --locked
    --help
    --version
    -V
uses pip pip3 pipx cargo
    sub uninstall!destroy
uses conda mamba
    sub remove!destroy
    sub uninstall!destroy
# run runs the command or the package it is given, which is not read.
uses conda mamba micromamba pipx
    sub run!ask
uses pip pip3 uv
    sub config/list~
    sub config/get~
    sub config/debug~
    sub config/set!later
    sub config/edit!later
    sub config/unset!later
program pytest py.test tox nox mypy ruff black isort flake8 pylint pyright eslint prettier tsc jest vitest
    also mocha
    powers write run
    why checks and tests the project's own files
    ask -p=
    ask --pyargs
    -k=
    -m=
    -c=
    -n=
    --rootdir=
    --config=
    --config-file=
    -o=
    --override-ini=
    --ignore=
    --maxfail=
    --tb=
    --cov=
uses pytest py.test tox nox mypy black isort flake8 pylint pyright eslint prettier tsc jest vitest mocha
    -x
    -q
    -v
    -s
    -l
    -e=
    -vv
    -qq
    -ra
    -rA
    --lf
    --ff
    --last-failed
    --failed-first
    --exitfirst
    --quiet
    --verbose
    --collect-only
    --co
    --no-header
    --strict
    --durations=
    --fix
    --diff
    --check
    --write
    --noEmit
    --watch
    --pretty
    --strict-optional
    --ignore-missing-imports
    --show-error-codes
    --statistics
    --count
    --max-line-length=
    --select=
    --extend-select=
    --line-length=
    --profile=
    --help
    --version
    --coverage
    --runInBand
    --ci
    --run
    --list-files
    --no-cache
    -p=
    --project=
    --showConfig
    --cov-report=
    --cov-branch
    --cov-append
    --cov-fail-under=
    --junitxml=OUT
    --html=OUT
uses ruff
    sub check~
    sub format
    sub version~
    --fix
    --diff
    --check
    --select=
    --extend-select=
    --ignore=
    --line-length=
    --statistics
    --show-fixes
    --quiet
    -q
    --help
    --version
program gcc g++ cc c++ clang clang++
    powers write run @file
    why compiles C and C++ programs
    ask -wrapper=
    ask -fplugin=
    ask -fuse-ld=
    ask -B=
    ask -specs=
    ask -Wl,*
    ask -Wp,*
    ask -Wa,*
    ask -Xlinker=
    ask -Xassembler=
    ask -Xpreprocessor=
    ask -fopt-info*
    -Wl,-rpath,*
    -Wl,-rpath-link,*
    -Wl,-soname,*
    -Wl,--as-needed
    -Wl,--no-as-needed
    -Wl,-O1
    -Wl,--gc-sections
    -Wl,-z,relro
    -Wl,-z,now
    -Wl,-z,defs
    -Wl,--no-undefined
    -Wl,-E
    -Wl,--export-dynamic
    -Wl,-s
    -Wp,-D_FORTIFY_SOURCE=2
    -Wp,-D_GLIBCXX_ASSERTIONS
    -Wa,--noexecstack
    -o=OUT
    -I=
    -L=
    -l=
    -D=
    -U=
    -x=
    -std=
    -MF=
    -MT=
    -f*
    -W*
    -m*
    -g*
    -O*
    -c
    -S
    -E
    -g
    -O
    -O0
    -O1
    -O2
    -O3
    -Os
    -Og
    -Ofast
    -Wall
    -Wextra
    -Werror
    -Wpedantic
    -pedantic
    -w
    -v
    -shared
    -static
    -fPIC
    -fpic
    -pthread
    -pipe
    -M
    -MM
    -MD
    -MMD
    -MP
    -g3
    -ggdb
    -C
    -s
    -r
    -p
    -T
    --version
    --help
program ld as ar nm objdump readelf size gdb-add-index
    powers write @file
    why links, assembles, packs and inspects object files
    ask -plugin=
    ask --plugin=
    -o=OUT
    -L=
    -l=
    -h
    -d
    -t
    -T
    -C
    -a
    -s
    -r
    -D
    -p
    -x
    -V
    -v
    --version
    --help
# strip rewrites the programs it is given, unless -o names another file.
program strip
    powers write
    why removes symbols from programs
    -o=OUT
    -s
    -g
    -S
    -d
    -p
    -v
    -R=
    -K=
    -N=
    --strip-all
    --strip-debug
    --strip-unneeded
    --remove-section=
    --keep-symbol=
    --strip-symbol=
    --preserve-dates
    --verbose
    --version
    --help
# ldd may run the program it is asked about, so one that is not the user's asks.
program ldd
    powers run
    why lists the libraries a program loads
    -v
    -u
    -d
    -r
    --verbose
    --unused
    --data-relocs
    --function-relocs
    --version
    --help
program pkg-config
    powers strict
    why prints the compiler and linker flags of installed libraries
    --cflags
    --libs
    --modversion
    --exists
    --list-all
    --static
    --variable=
    --atleast-version=
    --cflags-only-I
    --libs-only-l
    --libs-only-L
    --print-errors
    --short-errors
    --version
    --help
# A class, jar or class path runs what lies there, judged by where it lies.
program java
    powers run @file
    why runs Java programs
    -jar=!ask
    -cp=!ask
    -classpath=!ask
    --class-path=!ask
    -version
    --version
    -showversion
    -help
    --help
    -h
    -ea
    -da
    -Xmx*
    -Xms*
    -Xss*
program javac kotlinc
    powers write run @file
    why compiles Java and Kotlin sources
    ask -processorpath=
    ask --processor-path=
    ask -processor=
    ask -Xplugin*
    -d=OUT
    -cp=
    -classpath=
    --class-path=
    -source=
    -target=
    --release=
    -encoding=
    -include-runtime
    -g
    -nowarn
    -verbose
    -deprecation
    -Xlint*
    -version
    -help
    --help
program dotnet
    powers write run
    why builds, tests and runs .NET projects; what it builds is the project's own
    sub build
    sub run
    sub test
    sub restore
    sub clean
    sub format
    -c=
    --configuration=
    -f=
    --framework=
    -v=
    --verbosity=
    --no-restore
    --no-build
    --info
    --version
    --list-sdks
    --list-runtimes
    -h
    --help
program swift swiftc
    powers write run @file
    why compiles and runs Swift programs
    -o=OUT
    -I=
    -L=
    -l=
    -D=
    -module-name=
    -O
    -Onone
    -Osize
    -g
    -c
    -v
    -emit-executable
    --version
    -version
    --help
    -help
program zig
    powers write run
    why builds and runs Zig programs; a project's build.zig is its own
    sub build
    sub run
    sub test
    sub build-exe
    sub build-lib
    sub build-obj
    sub version
    sub fmt
    sub env
    sub targets
    -D*
    -O=
    --release=
    --summary=
    --prefix=
    -h
    --help
program apt apt-get dpkg snap flatpak dnf yum pacman zypper rpm brew
    powers system
    why installs and lists packages; removals are read by the rules
    -t=
    --target-release=
# dpkg has no settings option of its own: its -c lists a package file's contents.
uses apt apt-get snap flatpak dnf yum pacman zypper rpm brew
    ask -o=
    ask --option=
    ask -c=
uses apt apt-get snap flatpak
    sub remove!destroy
    sub purge!destroy
    sub uninstall!destroy
    sub autoremove!destroy
uses dnf yum zypper
    sub remove!destroy
    sub erase!destroy
    sub rm!destroy
    sub autoremove!destroy
uses brew
    sub uninstall!destroy
    sub remove!destroy
    sub rm!destroy
    sub autoremove!destroy
uses dpkg
    -r!destroy
    -P!destroy
    --remove!destroy
    --purge!destroy
# Looking into a package file, handed on to dpkg-deb: its list of files, its control data.
uses dpkg
    -c
    --contents
    -I
    --info
    -f
    --field
uses rpm
    -e!destroy
    --erase!destroy
uses pacman
    -R!destroy
    --remove!destroy
    -n
    -c
# A .deb fetched into the current folder under its own name, installed by nothing.
uses apt-get
    sub download
    --print-uris
# Apps installed into the user's own sandboxed area; --system and a ref file are not listed.
uses flatpak
    --user
    --app
    --runtime
    --columns=
    --noninteractive
    --or-update
# Looking into a package file: its list of files, its control data. Extracting it is not listed.
program dpkg-deb
    powers write?
    why shows what a package file holds; extracting or building one asks
    -c
    --contents
    -I
    --info
    -f
    --field
    -W
    --show
    --showformat=
    --help
    --version
# Reads the code it is given and reports mistakes; runs none of it.
program pyflakes
    powers strict
    why reads code and reports mistakes without running it
    --help
    --version
# Runs the program its operands spell, under a checker: that program is checked as a command.
program valgrind
    powers cmd write? optsfirst
    why runs a program under a memory checker; the program is checked as a command
    --tool=
    --leak-check=
    --show-leak-kinds=
    --track-origins=
    --error-exitcode=
    --num-callers=
    --trace-children=
    --suppressions=
    --gen-suppressions=
    -q
    -v
    --quiet
    --verbose
    --help
    --version
# Runs the program its operands spell (after --args, its arguments too) under a debugger: that
# program is checked as a command. The debugger's own commands (-ex) are read by the rules, and
# its script files, an attached process and its other options are not listed.
program gdb
    powers cmd run
    why runs a program under a debugger; the program is checked as a command and the debugger's commands are read
    -batch
    --batch
    -q
    -quiet
    --quiet
    -silent
    --silent
    -nx
    --nx
    -nh
    -ex=
    --ex=
    -eval-command=
    --eval-command=
    --args
    -return-child-result
    --return-child-result
    --help
    --version
    ask -x=
    ask --command=
    ask -ix=
    ask -p=
    ask --pid=
# Counts what the program its operands spell does; that program is checked as a command.
program perf
    powers cmd write?
    why counts a program's events; the program it runs is checked as a command
    sub stat
    sub list~
    -e=
    --event=
    -r=
    --repeat=
    -d
    --detailed
    --help
    --version
program apt-cache dpkg-query
    why lists and shows packages
    ask -o=
    ask --option=
    ask -c=
    -f=
    --showformat=
    -l
    -L
    -s
    -S
    -W
    -p
    -q
    -i
    -n
    --list
    --listfiles
    --status
    --search
    --show
    --print-avail
    --names-only
    --full
    --installed
    --recurse
    --no-pre-depends
    --no-all-versions
    --quiet
    --help
    --version
uses apt-cache
    sub search
    sub show
    sub showpkg
    sub showsrc
    sub policy
    sub madison
    sub depends
    sub rdepends
    sub pkgnames
    sub stats
    sub dump
    sub unmet
uses apt apt-get apt-cache snap flatpak dnf yum zypper brew
    sub list~
    sub search~
    sub show~
    sub policy~
    sub depends~
    sub rdepends~
    sub madison~
    sub showpkg~
    sub info~
    sub files~
    sub changelog~
    sub install
    sub remove
    sub purge
    sub autoremove
    sub update
    sub upgrade
    sub full-upgrade
    sub dist-upgrade
    sub clean
    sub autoclean
    sub reinstall
    sub refresh
    -l
    -L
    -s
    -S
    -W
    -p
    -q
    -i
    -a
    -y
    -f
    -h
    --list
    --listfiles
    --status
    --search
    --show
    --showformat=
    -f=
    --installed
    --upgradable
    --all-versions
    --names-only
    --full
    --no-install-recommends
    --classic
    --help
    --version
    -V
uses dpkg dpkg-query rpm pacman
    -y
    -u
    -R
    -l
    -L
    -s
    -S
    -W
    -p
    -i
    -q
    -a
    -f=
    --list
    --listfiles
    --status
    --search
    --show
    --showformat=
    --print-architecture
    --get-selections
    -Q
    -Qi
    -Ql
    -Qs
    -Qq
    -Ss
    -Si
    -Sy
    -qa
    -qi
    -ql
    -qf
    -V
    --help
    --version
program yay paru
    powers write? net? run system
    why lists packages and removes them; building and installing from their recipes asks
    -Q
    -Qi
    -Ql
    -Qs
    -Qq
    -R!destroy
    --remove!destroy
    -n
    -s
    -c
    --help
    --version
program pkcon
    powers system
    why lists packages and removes them; installing asks
    sub search~
    sub get-details~
    sub get-packages~
    sub get-updates~
    sub resolve~
    sub what-provides~
    sub get-files~
    sub remove!destroy
    -y
    --noninteractive
    --help
    --version
program pip3.8 pip3.9 pip3.10 pip3.11 pip3.12 pip3.13 pip3.14
    powers write? run? net? system
    why the pip of one Python version: lists packages and removes them; installing asks
    sub list~
    sub show~
    sub freeze~
    sub check~
    sub uninstall!destroy
    -y
    --yes
    --help
    --version
program gem
    powers write? run? net? system
    why lists the gems installed and removes them; installing asks
    sub list~
    sub search~
    sub query~
    sub info~
    sub contents~
    sub environment~
    sub specification~
    sub which~
    sub outdated~
    sub help~
    sub uninstall!destroy
    --help
    --version
    -v
program nix-env
    powers write? run? net? system
    why lists the packages of a profile and removes them; installing asks
    -f=
    --file=
    -p=
    --profile=
    -A=
    --attr=
    -q
    --query
    -a
    --available
    --installed
    -P
    --attr-path
    -s
    --status
    -e!destroy
    --uninstall!destroy
    --help
    --version
)rows";
}

} // namespace olto
