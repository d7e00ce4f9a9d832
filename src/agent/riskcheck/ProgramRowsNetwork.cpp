#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Containers and the programs that talk to other computers.
const char *networkProgramRows()
{
    return R"rows(
program docker podman nerdctl kubectl
    powers run net system optsfirst
    why runs containers; what of this computer they reach is read by the system rule
    -f=
    -t=
    -e=
    -v=
    -p=
    --name=
    --file=
    --tag=
    --env=
    --volume=
    --publish=
    -n=
    --namespace=
    --context=
    -c=
    --container=
    -w=
    --workdir=
    -u=
    --user=
    --network=
    --entrypoint=
    --format=
    sub ps~
    sub images~
    sub inspect~
    sub logs~
    sub version~
    sub info~
    sub stats~
    sub top~
    sub port~
    sub diff~
    sub history~
    sub events~
    sub search~
    sub get~
    sub describe~
    sub explain~
    sub api-resources~
    sub api-versions~
    sub cluster-info~
    sub port-forward
    sub config/view~
    sub config/current-context~
    sub config/get-contexts~
    sub config/get-clusters~
    sub compose/ps~
    sub compose/logs~
    sub compose/config~
    sub compose/ls~
    sub compose/images~
    sub compose/top~
    sub compose/version~
    sub image/ls~
    sub image/inspect~
    sub image/history~
    sub container/ls~
    sub container/inspect~
    sub container/logs~
    sub volume/ls~
    sub volume/inspect~
    sub network/ls~
    sub network/inspect~
    sub context/ls~
    sub context/show~
    sub system/df~
    sub system/info~
    sub build
    sub pull
    sub compose/up
    sub compose/build
    sub compose/pull
    sub compose/stop
    sub compose/start
    sub compose/restart
    sub compose/exec
    sub compose/run
    sub rollout/status~
    sub rollout/history~
    sub run
    sub exec
    sub start
    sub stop
    sub restart
    -a
    -q
    -s
    -d
    -i
    -t
    -it
    -f
    --all
    --quiet
    --size
    --no-trunc
    --detach
    --follow
    --tail=
    --since=
    --until=
    --timestamps
    --rm
    --pull=
    --no-cache
    --progress=
    --build
    --wait
    -A
    --all-namespaces
    -o=
    --output=
    -l=
    --selector=
    -w
    --watch
    --show-labels
    --sort-by=
    --client
    --minify
    --raw
    --previous
    -p
    --help
    --version
uses docker podman nerdctl
    sub rm!destroy
    sub rmi!destroy
    sub container/rm!destroy
    sub container/prune!destroy
    sub image/rm!destroy
    sub image/prune!destroy
    sub volume/rm!destroy
    sub volume/prune!destroy
    sub network/rm!destroy
    sub network/prune!destroy
    sub system/prune!destroy
    sub builder/prune!destroy
    sub buildx/rm!destroy
    sub buildx/prune!destroy
    sub compose/rm!destroy
    sub context/rm!destroy
    sub stack/rm!destroy
    sub service/rm!destroy
    sub secret/rm!destroy
    sub config/rm!destroy
    sub plugin/rm!destroy
    sub node/rm!destroy
    sub push!upload
    sub image/push!upload
uses docker podman nerdctl
    sub stop!stop
    sub restart!stop
    sub kill!stop
    sub pause!stop
    sub container/stop!stop
    sub container/restart!stop
    sub container/kill!stop
    sub container/pause!stop
    sub compose/stop!stop
    sub compose/restart!stop
    sub compose/kill!stop
    sub compose/pause!stop
    sub inspect!secret
    sub container/inspect!secret
    sub compose/config!secret
uses podman
    sub pod/stop!stop
    sub pod/kill!stop
    sub system/reset!destroy
    sub pod/rm!destroy
    sub pod/prune!destroy
    sub machine/rm!destroy
# Network tools: what they send is read by the upload rules.
program curl
    powers net write
    why fetches URLs; uploads and config files are read by the upload rule
    -o=OUT
    -d=
    -H=
    -X=
    -u=
    -A=
    -e=
    -F=
    -T=!upload
    -K=!upload
    -m=
    -w=
    -b=
    -c=OUT
    -x=
    -r=
    -E=
    -C=
    -Y=
    -y=
    -z=
    -U=
    --output=OUT
    --data=
    --data-binary=
    --data-raw=
    --data-ascii=
    --data-urlencode=
    --header=
    --request=
    --user=
    --form=
    --upload-file=!upload
    --config=!upload
    --json=
    --url=
    --url-query=
    --max-time=
    --connect-timeout=
    --write-out=
    --cookie=
    --cookie-jar=OUT
    --proxy=
    --output-dir=
    --retry=
    --user-agent=
    --referer=
    -s
    -S
    -f
    -L
    -I
    -i
    -v
    -k
    -q
    -O
    -J
    -G
    -N
    -#
    -g
    -Z
    -j
    -n
    -l
    -4
    -6
    --silent
    --show-error
    --fail
    --fail-with-body
    --location
    --head
    --include
    --verbose
    --insecure
    --remote-name
    --remote-header-name
    --get
    --no-buffer
    --compressed
    --http1.1
    --http2
    --globoff
    --parallel
    --netrc
    --progress-bar
    --create-dirs
    --fail-early
    --ipv4
    --ipv6
    --tlsv1.2
    --no-progress-meter
    --help
    --version
    -V
    -D=OUT
    --dump-header=OUT
    --libcurl=OUT
    --trace=OUT
    --trace-ascii=OUT
    --stderr=OUT
    --etag-save=OUT
    --hsts=OUT
    --alt-svc=OUT
program wget wget2
    powers net write
    why fetches URLs; uploads and commands are read by the upload rule
    -O=OUT
    -o=OUT
    -a=OUT
    -P=
    -e=
    -i=!upload
    -U=
    -t=
    -T=
    -w=
    -Q=
    -l=
    -A=
    -R=
    -D=
    --output-document=OUT
    --output-file=OUT
    --directory-prefix=
    --execute=
    --input-file=!upload
    --post-file=!upload
    --post-data=
    --body-data=
    --method=
    --body-file=!upload
    --header=
    --user-agent=
    --tries=
    --timeout=
    -q
    -v
    -c
    -N
    -r
    -k
    -p
    -np
    -nc
    -nd
    -nv
    -S
    -x
    -m
    -4
    -6
    --quiet
    --verbose
    --continue
    --timestamping
    --recursive
    --convert-links
    --page-requisites
    --no-parent
    --no-clobber
    --no-directories
    --no-verbose
    --server-response
    --force-directories
    --mirror
    --spider
    --show-progress
    --progress=
    --no-check-certificate
    --content-disposition
    --limit-rate=
    --wait=
    --level=
    --help
    --version
    --append-output=OUT
    --save-cookies=OUT
    --save-headers
program ssh
    powers net run optsfirst
    why opens a shell on another computer; its command and options are read
    ask -F=
    -B=
    -b=
    -c=
    -D=
    -E=
    -e=
    -I=
    -i=
    -J=
    -L=
    -l=
    -m=
    -O=
    -o=
    -p=
    -Q=
    -R=!netshell
    -S=
    -W=
    -w=
    -4
    -6
    -A
    -a
    -C
    -f
    -G
    -g
    -K
    -k
    -M
    -N
    -n
    -q
    -s
    -T
    -t
    -V
    -v
    -vv
    -vvv
    -X
    -x
    -Y
    -y
# ssh appends its debug log to the file -E names.
uses ssh
    -E=OUT
program scp
    powers net write
    why copies files between computers; both ends of the copy are read by the rules
    ask -F=
    ask -S=
    ask -D=
    -P=
    -i=
    -o=
    -c=
    -l=
    -J=
    -X=
program sftp rsync rclone
    powers net write delete
    why copies files between computers; uploads and the remote shell are read by the network rules
    ask --rsync-path=
    ask -F=
    ask -S=
    -P=
    -i=
    -o=
    -c=
    -l=
    -J=
    -e=
    --rsh=
    --exclude=
    --include=
    --filter=
    --exclude-from=
    --include-from=
    --files-from=
    --backup-dir=
    --suffix=
    --chmod=
    --chown=
    --port=
    --password-file=
    --log-file=
    --config=
uses scp sftp rsync rclone
    -a
    -r
    -v
    -z
    -P
    -p
    -q
    -h
    -n
    -u
    -c
    -l
    -L
    -H
    -S
    -x
    -W
    -C
    -3
    -4
    -6
    -B
    -i=
    --archive
    --recursive
    --verbose
    --compress
    --progress
    --partial
    --human-readable
    --dry-run
    --update
    --checksum
    --links
    --copy-links
    --hard-links
    --sparse
    --delete
    --delete-after
    --delete-excluded
    --itemize-changes
    --stats
    --info=
    --ignore-existing
    --size-only
    --times
    --perms
    --one-file-system
    --no-perms
    --no-owner
    --no-group
    --help
    --version
uses rclone
    sub ls~
    sub lsd~
    sub lsl~
    sub size~
    sub about~
    sub listremotes~
    sub version~
    sub check~
    sub tree~
    sub copy
    sub sync
    sub move
    -v
    -P
    -n
    --dry-run
    --progress
    --verbose
    --help
uses rsync
    --delete!destroy
    --delete-before!destroy
    --delete-during!destroy
    --delete-delay!destroy
    --delete-after!destroy
    --delete-excluded!destroy
    --delete-missing-args!destroy
    --remove-source-files!destroy
    --log-file=OUT
uses rclone
    sub copy!upload,replace
    sub copyto!upload,replace
    sub sync!upload,destroy
    sub move!upload,destroy
    sub moveto!upload,destroy
    sub bisync!upload,destroy
    sub rcat!upload
    sub serve!upload
    sub mount!upload
    sub copyurl!upload
    sub rc!upload
    sub rcd!upload
    sub delete!destroy
    sub deletefile!destroy
    sub purge!destroy
    sub rmdir!destroy
    sub rmdirs!destroy
    sub cleanup!destroy
    sub dedupe!destroy
program nc ncat netcat
    powers net run write?
    why talks to the network; a program handed to it is read by the network rule
    -p=
    -s=
    -w=
    -i=
    -q=
    -x=
    -X=
    -e=!netshell
    -c=!netshell
    --exec=!netshell
    --sh-exec=!netshell
    --lua-exec=!netshell
program socat
    powers net run write
    why joins two addresses; the programs and files it joins are read by the network rule
    -p=
    -s=
    -w=
    -i=
    -q=
    -x=
    -X=
    -e=
    -c=
uses nc ncat netcat socat
    -z
    -v
    -n
    -u
    -l
    -k
    -4
    -6
    -N
    -C
    -vz
    -zv
program openssl
    powers net run? write
    why makes keys and certificates and talks TLS; engines and providers, which load code, ask
    -p=
    -s=
    -w=
    -i=
    -q=
    -x=
    -X=
    -e=
    -c=
    sub version~
    sub s_client~
    sub x509~
    sub req~
    sub rand~
    sub dgst~
    sub verify~
    sub ciphers~
    sub list~
    sub base64~
    sub enc~
    sub passwd~
    sub genrsa
    sub genpkey
    sub pkcs12
    sub rsa
    sub ec
    sub pkey
    -noout
    -text
    -in=
    -subject
    -issuer
    -dates
    -fingerprint
    -sha256
    -sha1
    -md5
    -hex
    -base64
    -connect=
    -servername=
    -showcerts
    -brief
    -d
    -a
    -A
    -e
    -pbkdf2
    -nosalt
    -salt
    -k=
    -pass=
    -iter=
    -new
    -x509
    -nodes
    -days=
    -newkey=
    -keyout=OUT
    -out=OUT
    -subj=
    -pubout
    -passout=
    -passin=
    -iv=
    -K=
    -nocerts
    -nokeys
    -inform=
    -outform=
    -CAfile=
    -CApath=
    -6
    -1
    -apr1
    -5
    -engine=!built
    -provider=!built
    -provider-path=!built
program telnet
    powers net write?
    why talks to a host; its trace file option asks
    -l=
    -b=
    -e=
    -4
    -6
    -8
    -E
    -L
    -a
    -c
    -d
    -r
program http https xh xhs
    powers net write
    why sends one web request; its method, body and fields are read by the network rule
    ask --session=
    ask --session-read-only=
    ask --cert=
    ask --cert-key=
    -o=OUT
    --output=OUT
    -p=
    --print=
    -P=
    --history-print=
    -a=
    --auth=
    -A=
    --auth-type=
    --raw=
    --pretty=
    -s=
    --style=
    --format-options=
    --response-charset=
    --response-mime=
    --boundary=
    --default-scheme=
    --timeout=
    --max-redirects=
    --max-headers=
    --verify=
    --ssl=
    --ciphers=
    --proxy=
    -j
    --json
    -f
    --form
    --multipart
    -x
    --compress
    -h
    --headers
    -b
    --body
    -m
    --meta
    -v
    --verbose
    --all
    -S
    --stream
    -d
    --download
    -c
    --continue
    -q
    --quiet
    --unsorted
    --sorted
    -F
    --follow
    --check-status
    --path-as-is
    --chunked
    --offline
    --ignore-netrc
    -I
    --ignore-stdin
    --debug
    --traceback
    --help
    --version
program http-server
    powers net rules
    why serves the folder it is started in to the network; read by the network rule
)rows";
}

} // namespace olto
