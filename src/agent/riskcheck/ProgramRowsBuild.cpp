#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Build tools and the language package managers: they run the project's own files.
const char *buildProgramRows()
{
    return R"rows(
# Build tools and package managers: they run the project's own files.
program make gmake
    powers write run
    why builds the project from its own makefile
    ask --eval=
    -C=
    -j=
    -l=
    -o=
    -W=
    -I=
    --directory=
    --jobs=
    --load-average=
    --old-file=
    --what-if=
    --include-dir=
    -f=
    --file=
    --makefile=
    -B
    -d
    -e
    -i
    -k
    -n
    -p
    -q
    -r
    -R
    -s
    -S
    -t
    -v
    -w
    --always-make
    --debug[=]
    --environment-overrides
    --ignore-errors
    --keep-going
    --just-print
    --dry-run
    --recon
    --print-data-base
    --question
    --no-builtin-rules
    --no-builtin-variables
    --silent
    --quiet
    --no-keep-going
    --stop
    --touch
    --version
    --print-directory
    --no-print-directory
    --warn-undefined-variables
    --output-sync[=]
    -O[=]
    --trace
    --help
program cmake ctest cpack
    powers write run
    why builds and tests the project
    ask -P=
    ask --install-prefix-
    -S=
    -B=
    -G=
    -D=
    -T=
    -A=
    -C=
    -j=
    --build=
    --target=
    --config=
    --parallel=
    -L=
    -R=
    -E=
    --preset=
    --test-dir=
    --output-on-failure
    --build
    --install
    --fresh
    --version
    --help
    --system-information
    --log-level=
    --warn-uninitialized
    -Wdev
    -Wno-dev
    -Werror=dev
    --verbose
    -v
    -V
    -VV
    -N
    -Q
    --quiet
    --show-only[=]
    --rerun-failed
    --stop-on-failure
    --timeout=
    --repeat=
    --schedule-random
    --no-tests=
    --list-presets[=]
    --clean-first
    --no-compress-output
    --prefix=
    --component=
    --strip
# A build's own script mode, and what a package manager changes or sends.
uses cmake
    -E=!ask
program ninja meson
    powers write run
    why builds the project
    -C=
    -j=
    -k=
    -l=
    -f=
    -t=
uses ninja
    -v
    -n
    -d=
    -w=
    --verbose
    --dry-run
    --version
    --help
uses meson
    sub setup
    sub compile
    sub test
    sub install
    sub configure
    sub introspect~
    sub dist
    sub init
    -v
    -D=
    --reconfigure
    --wipe
    --buildtype=
    --prefix=
    --backend=
    --print-errorlogs
    --verbose
    --version
    --help
program cargo rustup
    powers write run net
    why builds and tests the project
    ask --config=
    -p=
    -j=
    --package=
    --bin=
    --example=
    --test=
    --bench=
    --features=
    --target=
    --manifest-path=
    --target-dir=
    -Z=
uses cargo
    sub build
    sub b
    sub check
    sub c
    sub test
    sub t
    sub run
    sub r
    sub bench
    sub doc
    sub fmt
    sub clippy
    sub clean
    sub new
    sub init
    sub add
    sub remove
    sub rm
    sub update
    sub tree
    sub metadata
    sub search
    sub version
    sub help
    sub fix
    sub vendor
    sub fetch
    sub generate-lockfile
    sub locate-project
    sub pkgid
    sub verify-project
    sub install
    sub uninstall
    sub show~
    sub toolchain/list~
    sub target/list~
    sub component/list~
    --release
    -r
    --all
    --workspace
    --all-targets
    --all-features
    --no-default-features
    --lib
    --bins
    --tests
    --examples
    --benches
    --locked
    --frozen
    --offline
    -q
    --quiet
    -v
    --verbose
    -vv
    --version
    -V
    --help
    -h
    --list
    --check
    --no-run
    --open
    --no-deps
    --dev
    --build
    -D=
    -W=
    -A=
    --emit=
    --edition=
    --crate-type=
    --crate-name=
    --color=
    --message-format=
    --timings
    --fix
    --allow-dirty
    --allow-staged
    --doc
    tree:-d
    tree:--duplicates
    tree:-e=
    tree:-i=
    tree:--invert=
    tree:--depth=
uses rustup
    sub show~
    sub toolchain/list~
    sub target/list~
    sub component/list~
    sub which~
    sub update
    --version
    --help
    -V
uses rustup
    sub self/uninstall!destroy
program rustc rustfmt clippy-driver
    powers write run
    why compiles and formats the project's sources
    ask --config=
    -C=
    --codegen=
    --target=
    -Z=
    -O
    -g
    -v
    -V
    -q
    --verbose
    --version
    --help
    --check
    --edition=
    --emit=
    --crate-type=
    --crate-name=
    --test
    --color=
    -W=
    -A=
    -D=
    -C=
    --explain=
    -o=OUT
program go
    powers write run net
    why builds and tests the project
    ask -toolexec=
    ask -exec=
    ask env:-w
    ask env:-u
    -o=OUT
    -C=
    -tags=
    -run=
    -bench=
    -timeout=
    -p=
    sub build
    sub test
    sub vet
    sub run
    sub mod/tidy
    sub mod/download
    sub mod/verify
    sub mod/graph~
    sub mod/why~
    sub mod/init
    sub fmt
    sub list~
    sub version~
    sub env~
    sub doc~
    sub help~
    sub clean
    sub generate
    sub get
    sub install
    sub work/init
    sub work/use
    -v
    -x
    -n
    -a
    -race
    -cover
    -count=
    -short
    -json
    -mod=
    -trimpath
    -ldflags=
    -gcflags=
    -coverprofile=OUT
    -cpuprofile=OUT
    -memprofile=OUT
    -l
    -d
    -s
    -w
    -e
    -m
    -u
    -cache
    -testcache
    -modcache
program gofmt
    powers write
    why formats Go sources in place
    -l
    -d
    -s
    -e
    -w
program npm pnpm yarn
    powers write run net:install,i,ci,add,exec,x,view,v,info,show,outdated,audit,init,create,publish,search,doctor,dedupe,update,up,upgrade,remove,rm,uninstall,un,r,link,rebuild,cache,dlx,store,workspace,workspaces
    why installs packages and runs the project's scripts; config writes and script changes are read by the rules
    -w=
    --workspace=
    --prefix=
    -C=
    --dir=
    --filter=
    --registry=
    --tag=
    --cwd=
    sub install
    sub i
    sub ci
    sub add
    sub run^
    sub run-script^
    sub test^
    sub t^
    sub start^
    sub build^
    sub exec
    sub x
    sub ls~
    sub list~
    sub la~
    sub ll~
    sub view~
    sub v~
    sub info~
    sub show~
    sub outdated~
    sub audit~
    sub init
    sub create
    sub pack
    sub publish
    sub version~
    sub why~
    sub explain~
    sub search~
    sub root~
    sub bin~
    sub prefix~
    sub help~
    sub doctor~
    sub dedupe
    sub update
    sub up
    sub upgrade
    sub remove
    sub rm
    sub uninstall
    sub un
    sub r
    sub unlink
    sub link
    sub config
    sub set!later
    sub get
    sub cache
    sub fund~
    sub prune
    sub rebuild
    sub pkg
    sub dlx
    sub store
    sub workspace
    sub workspaces
    sub config/get~
    sub config/list~
    sub config/ls~
    sub cache/ls~
    sub cache/verify~
    sub cache/clean
    -D
    -S
    -E
    -g
    -y
    -s
    -q
    --save
    --save-dev
    --save-exact
    --save-optional
    --no-save
    --global
    --yes
    --silent
    --quiet
    --production
    --omit=
    --include=
    --dry-run
    --json
    --long
    --depth=
    --all
    --frozen-lockfile
    --immutable
    --force
    --legacy-peer-deps
    --no-audit
    --no-fund
    --prefer-offline
    --offline
    --if-present
    --help
    --version
    -v
    -h
    --fix
    --audit-level=
    --loglevel=
    --workspaces
    --ws
    sub config/set!later
    sub config/edit!later
    sub config/delete!later
    sub pkg/get~
    sub pkg/set!ask
    sub pkg/delete!ask
    sub pkg/fix!ask
program npx pnpx bunx
    powers run net optsfirst
    why runs the project's (or a named package's) tool
    ask -c=
    ask --call=
    -p=
    --package=
    -y
    --yes
    --no
    --no-install
    --quiet
    -q
    --help
    --version
)rows";
}

} // namespace olto
