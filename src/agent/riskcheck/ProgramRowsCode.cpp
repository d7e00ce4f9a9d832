#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Shells, interpreters and version control.
const char *codeProgramRows()
{
    return R"rows(
# Shells and interpreters: their programs and scripts are read.
program sh bash dash zsh ksh fish
    powers run shell
    why runs shell text, which is read as commands
    ask --rcfile=
    ask --init-file=
    -o=
    +o=
    -O=
    +O=
program rbash ash mksh lksh pdksh oksh tcsh csh yash posh elvish xonsh nu pwsh sash busybox toybox
    powers run rules
    why shells whose language the check does not read: every use asks
program python python2 python3 pypy pypy3
    powers run net:pip,build,twine,venv lang:python
    why runs its program or script, which is read
    -c=END
    -m=END
    -W=
    -X=
    -Q=
    -b
    -B
    -d
    -E
    -h
    -i
    -I
    -O
    -OO
    -P
    -q
    -s
    -S
    -u
    -v
    -V
    -x
    -?
    --help
    --version
    --help-env
    --help-xoptions
    --help-all
program perl
    powers run lang:perl
    why runs its program or script, which is read
    ask -I=
    ask -M=
    ask -m=
    ask -d=
    ask -x
    -e=
    -E=
    -n
    -p
    -l
    -a
    -F=
    -i[=]
    -w
    -W
    -X
    -s
    -t
    -T
    -U
    -c
    -v
    -V
    -0
    -h
    --help
    --version
program ruby irb
    powers run lang:ruby
    why runs its program or script, which is read
    ask -r=
    ask -I=
    ask -x
    ask --require=
    ask --disable=
    ask --enable=
    -e=
    -E=
    -F=
    -C=
    -K=
    -T=
    -n
    -p
    -l
    -a
    -w
    -W[=]
    -v
    -c
    -s
    -y
    -d
    --verbose
    --version
    --help
    -h
program node nodejs deno bun
    powers run lang:node
    why runs its program or script, which is read
    --test
    ask -r=
    ask --require=
    ask --import=
    ask --loader=
    ask --experimental-loader=
    ask --env-file=
    ask --eval-file=
    ask --inspect
    ask --inspect-brk
    -e=
    -p=
    --eval=
    --print=
    --input-type=
    --title=
    --stack-size=
    -C=
    --conditions=
uses node nodejs
    -v
    -h
    -c
    --version
    --help
    --check
    --no-warnings
    --trace-warnings
    --enable-source-maps
    --experimental-vm-modules
    --experimental-strip-types
    --input-type=
    --max-old-space-size=
uses deno
    sub run
    sub eval
    sub fmt
    sub lint
    sub test
    sub check
    --version
    --help
    -A
    --allow-read
    --allow-net
    --quiet
    -q
uses bun
    sub run
    sub test
    sub x
    --version
    --help
program php
    powers run lang:php
    why runs its program or script, which is read
    ask -B=
    ask -R=
    ask -F=
    ask -E=
    ask -a
    ask -z=
    -r=
    -d=
    -c=
    -t=
    -S=
    -v
    -h
    -i
    -l
    -m
    -n
    -q
    -s
    -H
    -e
    -w
    --version
    --help
    --info
    --syntax-check
    --modules
program lua luajit
    powers run lang:lua
    why runs its program or script, which is read
    ask -l=
    ask -i
    -e=
    -v
    -W
    -E
    --
program source .
    powers run rules
    why runs shell text from a file, which is read
program eval
    powers run rules
    why runs shell text, which is read
# Version control.
program git
    powers write delete run net:clone,fetch,pull,push,ls-remote,submodule,remote,archive,lfs,request-pull,send-email later
    why records work; hooks, settings and pushes are read by the rules
    ask --upload-pack=
    ask --receive-pack=
    ask --exec=
    ask --config-env=!built
    ask --exec-path=
    ask clone:-u=
    ask ls-remote:-u=
    ask archive:--remote=
    ask --ext-diff
    ask --textconv
    ask --open-files-in-pager=
    ask -O=
    ask rebase:-x=
    ask rebase:--exec=
    ask difftool:-x=
    ask difftool:--extcmd=
    ask mergetool:-t=
    ask mergetool:--tool=
    ask filter-branch:--tree-filter=
    ask filter-branch:--index-filter=
    ask filter-branch:--msg-filter=
    ask filter-branch:--commit-filter=
    -C=DIR
    -c=
    --git-dir=
    --work-tree=
    --namespace=
    --super-prefix=
    -m=
    -F=
    --message=
    --file=
    -b=
    -B=
    --branch=
    --depth=
    --author=
    --date=
    --format=
    --pretty=
    -n=
    --max-count=
    --since=
    --until=
    --grep=
    -S=
    -G=
    -L=
    --origin=
    clone:-o=
    push:-o=
    --template=
    --reference=
    --separate-git-dir=
    --jobs=
    -j=
    sub add
    sub am
    sub annotate~
    sub apply
    sub archive
    sub bisect
    sub blame~
    sub branch
    sub bundle
    sub cat-file~
    sub check-attr~
    sub check-ignore~
    sub check-mailmap~
    sub checkout
    sub cherry~
    sub cherry-pick
    sub citool
    sub clean
    sub clone
    sub commit
    sub commit-graph
    sub commit-tree
    sub config
    sub count-objects~
    sub describe~
    sub diff~
    sub diff-files~
    sub diff-index~
    sub diff-tree~
    sub difftool
    sub fetch
    sub for-each-ref~
    sub format-patch
    sub fsck~
    sub gc
    sub grep~
    sub hash-object
    sub help~
    sub init
    sub instaweb!upload
    sub log~
    sub ls-files~
    sub ls-remote~
    sub ls-tree~
    sub merge
    sub merge-base~
    sub merge-file
    sub mergetool
    sub mv
    sub name-rev~
    sub notes
    sub pull
    sub push
    sub range-diff~
    sub read-tree
    sub rebase
    sub reflog~
    sub remote
    sub repack
    sub replace
    sub request-pull
    sub reset
    sub restore
    sub rev-list~
    sub rev-parse~
    sub revert
    sub rm!discard
    sub shortlog~
    sub show~
    sub show-branch~
    sub show-ref~
    sub sparse-checkout
    sub stash
    sub status~
    sub stripspace
    sub submodule
    sub switch
    sub symbolic-ref
    sub tag
    sub update-index
    sub update-ref
    sub verify-commit~
    sub verify-tag~
    sub version~
    sub whatchanged~
    sub worktree
    sub write-tree
    sub lfs
    sub maintenance
    sub prune!discard
    sub var~
    sub remote/show~
    sub remote/get-url~
    sub remote/add
    sub remote/rename
    sub remote/prune
    sub stash/list~
    sub stash/show~
    sub worktree/list~
    sub submodule/status~
    sub bisect/log~
    sub notes/list~
    sub notes/show~
    sub sparse-checkout/list~
    sub lfs/ls-files~
    sub lfs/status~
    sub lfs/env~
    sub lfs/version~
    sub stash/push
    sub stash/pop
    sub stash/apply
    sub stash/save
    sub stash/branch
    sub submodule/update
    sub submodule/init
    sub submodule/sync
    sub worktree/add
    sub lfs/pull
    sub lfs/fetch
    sub lfs/install
    sub lfs/track
    sub bisect/start
    sub bisect/good
    sub bisect/bad
    sub bisect/reset
    sub bisect/skip
    sub maintenance/run
    -p
    -P
    --no-pager
    --paginate
    --bare
    --literal-pathspecs
    --help
    --version
    -q
    -v
    --quiet
    --verbose
    add:-A
    add:-u
    add:-p
    add:-N
    add:-f
    add:--all
    add:--update
    add:--patch
    add:--intent-to-add
    add:--dry-run
    add:-n
    add:--force
    commit:-a
    commit:-s
    commit:-S
    commit:-n
    commit:--all
    commit:--amend
    commit:--no-edit
    commit:--signoff
    commit:--no-verify
    commit:--allow-empty
    commit:--fixup=
    commit:--squash=
    commit:-C=
    commit:-c=
    commit:-e
    commit:--edit
    commit:-p
    checkout,switch:-c
    checkout,switch:-C
    checkout,switch:-b
    checkout,switch:-B
    checkout,switch:--detach
    checkout,switch:-t
    checkout,switch:--track
    checkout,switch:--orphan=
    checkout,switch:-
    checkout,switch:--create=
    branch:-a
    branch:-r
    branch:-l
    branch:-v
    branch:-vv
    branch:--list
    branch:--all
    branch:--remotes
    branch:--show-current
    branch:--merged
    branch:--no-merged
    branch:--contains=
    branch:--sort=
    branch:-u=
    branch:--set-upstream-to=
    branch:-m
    branch:-M
    branch:-c
    branch:--move
# -d refuses a branch whose commits are merged nowhere; -D, or -d with --force, deletes it anyway.
    branch:-d
    branch:--delete
    branch:-D!discard
    tag:-l
    tag:--list
    tag:-a
    tag:-s
    tag:-n
    tag:--sort=
    tag:--contains=
    tag:--points-at=
    tag:--annotate
    stash:-u
    stash:--include-untracked
    stash:-k
    stash:--keep-index
    stash:-p
    stash:--patch
    stash:--index
    stash:--stat
    fetch,pull,push:--all
    fetch,pull,push:--tags
    fetch,pull:--prune
    fetch,pull:--rebase[=]
    fetch,pull:--ff-only
    fetch,pull:--no-rebase
    fetch,pull:--unshallow
    pull,push:-u
    push:--set-upstream
    push:--force-with-lease[=]!discard
    push:--force!discard
    push:-f!discard
    push:--follow-tags
    push:--dry-run
    push:-n
    push:--delete!discard
    push:-d!discard
    merge,rebase,cherry-pick,revert:--no-ff
    merge,rebase,cherry-pick,revert:--ff-only
    merge,rebase,cherry-pick,revert:--squash
    merge,rebase,cherry-pick,revert:--abort
    merge,rebase,cherry-pick,revert:--continue
    merge,rebase,cherry-pick,revert:--skip
    merge,rebase,cherry-pick,revert:--no-edit
    merge,rebase,cherry-pick,revert:-i
    merge,rebase,cherry-pick,revert:--interactive
    merge,rebase,cherry-pick,revert:--onto=
    merge,rebase,cherry-pick,revert:--autosquash
    merge,rebase,cherry-pick,revert:--no-commit
    merge,rebase,cherry-pick,revert:-X=
    merge,rebase,cherry-pick,revert:-s=
    reset:--soft
    reset:--mixed
    reset:--hard!discard
    reset:--keep
    reset:--merge
    restore:--staged
    restore:-S
    restore:--worktree
    restore:-W
    restore:--source=
    restore:-s=
    clean:-n
    clean:--dry-run
    clean:-f!discard
    clean:--force!discard
    clean:-d
    clean:-x
    clean:-X
    clean:-i
    rm:-r
    rm:-f
    rm:--cached
    rm:-n
    rm:--dry-run
    rm:--force
    mv:-f
    mv:-k
    mv:-n
    clone:--recursive
    clone:--recurse-submodules
    clone:--shallow-submodules
    clone:--single-branch
    clone:--no-checkout
    clone:--bare
    clone:--mirror
    clone:--filter=
    clone:--sparse
    init:--initial-branch=
    init:--bare
    config:--global
    config:--local
    config:--system
    config:--get
    config:--get-all
    config:--get-regexp
    config:--list
    config:-l
    config:--show-origin
    config:--show-scope
    config:--unset
    config:--add
    config:--type=
    config:--bool
    config:--int
    config:--name-only
    remote:-v
    remote:--verbose
    remote/add:-f
    cherry-pick:-x
    submodule:--init
    submodule:--recursive
    submodule:--remote
    format-patch:-o=OUT
    format-patch:--output-directory=OUT
    format-patch:--stdout
    format-patch:--cover-letter
    --output=OUT
    checkout:-f!discard
    checkout:--force!discard
    switch:-f!discard
    switch:--force!discard
    switch:--discard-changes!discard
    tag:-d!discard
    tag:--delete!discard
    push:--force-if-includes!discard
    push:--mirror!discard
    push:--prune!discard
    read-tree:-u!discard
    read-tree:--reset!discard
    update-ref:-d!discard
    update-ref:--stdin!discard
    gc:--prune[=]!discard
    sub stash/drop!discard
    sub stash/clear!discard
    sub reflog/expire!discard
    sub reflog/delete!discard
    sub worktree/remove!discard
    worktree/remove:-f!discard
    worktree/remove:--force!discard
    sub filter-branch!discard
    sub filter-repo!discard
    archive:-o=OUT
    sub credential/fill!secret
program gh glab
    powers net
    why talks to the code host; gists and api uploads are read by the upload rule
    -R=
    --repo=
    -b=
    --body=
    -t=
    --title=
    -l=
    --label=
    -L=
    --limit=
    -q=
    --jq=
    --json=
    -F=
    --field=
    -f=
    --raw-field=
    -H=
    --header=
    -X=
    --method=
    --input=!upload
    sub pr
    sub issue
    sub repo
    sub run
    sub workflow
    sub release
    sub browse
    sub search
    sub status~
    sub label
    sub api
    sub gist
    sub auth
    sub pr/list~
    sub pr/view~
    sub pr/status~
    sub pr/diff~
    sub pr/checks~
    sub issue/list~
    sub issue/view~
    sub issue/status~
    sub repo/view~
    sub repo/list~
    sub run/list~
    sub run/view~
    sub run/watch~
    sub workflow/list~
    sub workflow/view~
    sub release/list~
    sub release/view~
    sub search/repos~
    sub search/issues~
    sub search/prs~
    sub search/code~
    sub search/commits~
    sub label/list~
    sub auth/status~
    sub gist/list~
    sub gist/view~
    sub pr/create
    sub pr/checkout
    sub pr/comment
    sub pr/edit
    sub pr/ready
    sub pr/review
    sub issue/create
    sub issue/comment
    sub issue/edit
    sub repo/clone
    sub repo/fork
    -w
    --web
    -a
    --assignee=
    -s
    --state=
    -d
    --draft
    -f
    --fill
    -B=
    --base=
    --head=
    -c
    --comment
    --approve
    --request-changes
    --help
    --version
    sub auth/token!secret
    auth/status:--show-token!secret
    sub gist/create!upload
    sub gist/edit!upload
# What the code host keeps in the user's name: posted, changed or removed there.
uses gh glab
    sub pr/create!request
    sub pr/comment!request
    sub pr/edit!request
    sub pr/ready!request
    sub pr/review!request
    sub issue/create!request
    sub issue/comment!request
    sub issue/edit!request
    sub repo/fork!request
)rows";
}

} // namespace olto
