#include "agent/riskcheck/ProgramRows.h"

namespace olto {

// Desktop helpers, media and documents.
const char *desktopProgramRows()
{
    return R"rows(
# Desktop helpers.
program xdg-open gio-open open see
    powers desktop
    why opens a file or link in the program the user chose for it
    --help
    --version
    --manual
program gio
    powers write desktop
    why reads files through the desktop's file layer
    -a=
    --attributes=
    -t=
    sub info
    sub list
    sub ls
    sub cat
    sub tree
    sub mime
    sub open
    sub monitor
    sub trash
    trash:--empty!delete
    -h
    -f
    -c
    -l
    -L
    -n
    -q
    --help
    --force
    --follow-symlinks
    --nofollow-symlinks
    --hidden
    -d
    -i
    -u
    --default
    --empty
    --list
program code codium subl gedit kate mousepad evince okular eog feh vlc totem
    also gimp nautilus thunar zathura gnome-text-editor gnome-calculator
    powers write? desktop
    why opens files in an editor or viewer for the person to use
    ask --install-extension=
    ask --uninstall-extension=
    ask --extensions-dir=
    ask --user-data-dir=
    ask --extensionDevelopmentPath=
    ask --inspect-extensions=
    ask --open-url
    -g=
    --goto=
    -n
    -r
    -w
    -d
    -a
    -g
    -v
    --new-window
    --reuse-window
    --wait
    --diff
    --add
    --goto
    --version
    --help
    --list-extensions
    --show-versions
    --status
    -F
    -Z
    -z
    -f
    -x
    --fullscreen
    --zoom
    --auto-zoom
    --scale-down
    --sort=
    --recursive
    --slideshow
    --playlist
    --quiet
    --play-and-exit
    --started-from-file
    --new-instance
program mpv
    powers write? run? desktop
    why plays media; options that write files or name programs and scripts ask
    ask --script=
    ask --scripts=
    ask --script-opts=
    ask --include=
    ask --config-dir=
    ask --input-conf=
    ask --input-ipc-server=
    --start=
    --end=
    --volume=
    --speed=
    --fs
    --fullscreen
    --no-video
    --no-audio
    --loop[=]
    --loop-file[=]
    --loop-playlist[=]
    --mute[=]
    --really-quiet
    --quiet
    --shuffle
    --playlist=
    --sub-file=
    --aid=
    --sid=
    --vid=
    --ytdl-format=
    --no-terminal
    --pause
    --geometry=
    --autofit=
    --osd-level=
    --no-config
    --idle[=]
    --force-window[=]
    --hwdec[=]
    --vo=
    --ao=
    --title=
    --screen=
    --keep-open[=]
    --save-position-on-quit
    --no-resume-playback
    --help
    --version
    --list-options
program firefox chromium chromium-browser google-chrome google-chrome-stable brave-browser
    powers net desktop
    why opens links in the browser for the person to use
    ask --remote-debugging-port=
    ask --remote-debugging-pipe
    ask --load-extension=
    ask --headless
    ask --user-data-dir=
    ask --profile=
    ask -P=
    ask --marionette
    ask --remote-allow-origins=
    ask --remote-debugging-address=
    --new-window=
    --new-tab=
    --private-window
    --incognito
    --version
    --help
    -new-window
    -new-tab
    -private-window
program notify-send
    powers desktop
    why shows a message
    -u=
    -t=
    -i=
    -a=
    -c=
    -h=
    -e
    -p
    -r=
    --urgency=
    --expire-time=
    --icon=
    --app-name=
    --category=
    --hint=
    --transient
    --print-id
    --replace-id=
    --help
    --version
program zenity
    powers desktop
    why shows a message or asks the person a question; a password prompt that looks like the system's asks
    --info
    --warning
    --error
    --question
    --notification
    --entry
    --calendar
    --list
    --progress
    --scale
    --text-info
    --file-selection
    --color-selection
    --forms
    --title=
    --text=
    --width=
    --height=
    --timeout=
    --ok-label=
    --cancel-label=
    --extra-button=
    --icon-name=
    --window-icon=
    --column=
    --entry-text=
    --separator=
    --filename=
    --add-entry=
    --add-calendar=
    --add-combo=
    --combo-values=
    --checklist
    --radiolist
    --multiple
    --directory
    --save
    --no-wrap
    --no-markup
    --ellipsize
    --default-cancel
    --auto-close
    --pulsate
    --percentage=
    --value=
    --min-value=
    --max-value=
    --step=
    --modal
    --help
    --version
    --password!secret
    --hide-text!secret
    --add-password=!secret
program kdialog
    powers desktop
    why shows a message or asks the person a question; a password prompt that looks like the system's asks
    --title=
    --icon=
    --geometry=
    --msgbox=
    --sorry=
    --error=
    --detailedsorry=
    --detailederror=
    --yesno=
    --yesnocancel=
    --warningyesno=
    --warningcontinuecancel=
    --warningyesnocancel=
    --inputbox=
    --textinputbox=
    --passivepopup=
    --combobox=
    --menu=
    --checklist=
    --radiolist=
    --getopenfilename
    --getsavefilename
    --getexistingdirectory
    --help
    --version
    --password=!secret
    --newpassword=!secret
program gsettings dconf
    powers later desktop
    why reads desktop settings; writes are read by the settings rule
    --schemadir=
    sub get
    sub list-schemas
    sub list-relocatable-schemas
    sub list-keys
    sub list-children
    sub list-recursively
    sub range
    sub describe
    sub writable
    sub monitor
    sub set
    sub reset!destroy
    sub reset-recursively!destroy
    sub read
    sub list
    sub dump
    sub write
    sub load!destroy
    sub watch
    sub help
program pactl pacmd pw-cli
    powers system? desktop
    why reads and sets sound; loading modules asks
    -s=
    --server=
    -f=
    --format=
    sub list~
    sub info~
    sub stat~
    sub get-sink-volume~
    sub get-source-volume~
    sub get-sink-mute~
    sub get-source-mute~
    sub get-default-sink~
    sub get-default-source~
    sub list-sinks~
    sub list-sources~
    sub list-sink-inputs~
    sub list-cards~
    sub list-objects~
    sub ls~
    sub dump~
    sub help~
    sub set-sink-volume
    sub set-source-volume
    sub set-sink-mute
    sub set-source-mute
    sub set-default-sink
    sub set-default-source
    sub set-sink-input-volume
    sub set-sink-input-mute
    sub set-card-profile
    sub set-sink-port
    sub set-source-port
    sub move-sink-input
    --help
    --version
program amixer
    powers desktop
    why reads and sets sound
    -c=
    -D=
    -q
    -M
    -R
    -i
    -n
    -s
    --card=
    --device=
    --quiet
    --help
    --version
    sub scontrols
    sub scontents
    sub controls
    sub contents
    sub sget
    sub sset
    sub get
    sub set
    sub cget
    sub cset
    sub info
program wpctl
    powers desktop
    why reads and sets sound
    set-volume:-l=
    sub status
    sub get-volume
    sub inspect
    sub set-default
    sub set-volume
    sub set-mute
    sub set-profile
program pw-dump
    powers desktop
    why prints the sound system's state
    -r=
    -m
    -N
    -C[=]
    --remote=
    --monitor
    --no-colors
    --color[=]
    --help
    --version
program playerctl
    powers desktop
    why reads and controls media playback; opening an address asks
    -p=
    -a
    -i=
    -f=
    -F
    -l
    -s
    --player=
    --all-players
    --ignore-player=
    --format=
    --follow
    --list-all
    --no-messages
    --help
    --version
    sub status
    sub metadata
    sub position
    sub volume
    sub play
    sub pause
    sub play-pause
    sub stop
    sub next
    sub previous
    sub loop
    sub shuffle
program xrdb
    powers run? desktop
    why reads and loads X resources; its preprocessor options run programs
    -display=
    -D=
    -U=
    -I=
    -screen
    -screens
    -global
    -all
    -n
    -quiet
    -query
    -load
    -merge
    -override
    -remove
    -retain
    -nocpp
    -symbols
    -version
    -help
    -edit=OUT
    -backup=
program wmctrl
    powers system desktop
    why lists, moves and raises windows; closing them asks
    -l
    -d
    -m
    -p
    -G
    -x
    -i
    -u
    -v
    -F
    -a=
    -r=
    -R=
    -e=
    -b=
    -t=
    -s=
    -o=
    -N=
    -I=
    -T=
    -w=
    -c=!stop
    -k=!stop
    -n=
    -h
    --help
program xrandr
    powers desktop
    why reads and arranges displays; turning one off or dimming it asks
    -q
    -d=
    -r=
    -s=
    --query
    --current
    --verbose
    --listmonitors
    --listactivemonitors
    --listproviders
    --prop
    --props
    --display=
    --screen=
    --output=
    --auto
    --mode=
    --rate=
    --pos=
    --scale=
    --rotate=
    --reflect=
    --primary
    --right-of=
    --left-of=
    --above=
    --below=
    --same-as=
    --dpi=
    --size=
    --help
    --version
program xdpyinfo
    powers desktop
    why reads the display's facts
    -display=
    -queryExtensions
    -ext=
    -version
program xprop xwininfo
    powers desktop
    why reads windows' properties; setting or removing one asks
    -root
    -id=
    -name=
    -frame
    -display=
    -len=
    -notype
    -spy
    -grammar
    -int
    -children
    -tree
    -stats
    -bits
    -events
    -size
    -wm
    -shape
    -all
    -english
    -metric
    -help
    -version
program xset
    powers desktop
    why prints the display's settings; changing them asks
    -q
    -display=
    sub q
program xclip
    powers desktop
    does secret with -o -out unless -t=TARGETS -target=TARGETS
    why copies text to the clipboard; reading the clipboard gives out what it holds, which may be a password; the list of its types holds none of it
    -i
    -in
    -f
    -filter
    -r
    -rmlastnl
    -silent
    -quiet
    -verbose
    -noutf8
    -sensitive
    -selection=
    -sel=
    -t=
    -target=
    -d=
    -display=
    -l=
    -loops=
    -version
    -help
    -o
    -out
program xsel
    powers desktop
    does secret unless -i --input -a --append -c --clear -d --delete
    why copies text to the clipboard; reading the clipboard gives out what it holds, which may be a password
    -i
    -a
    -f
    -z
    -c
    -d
    -p
    -s
    -b
    -k
    -x
    -n
    -v
    -t=
    -l=
    --input
    --append
    --follow
    --zeroflush
    --clear
    --delete
    --primary
    --secondary
    --clipboard
    --keep
    --exchange
    --nodetach
    --verbose
    --trim
    --selectionTimeout=
    --logfile=
    --display=
    --help
    --version
    -o!secret
    --output!secret
program wl-copy
    powers desktop
    why copies text to the clipboard
    -o
    -n
    -c
    -p
    -f
    -t=
    --paste-once
    --trim-newline
    --clear
    --primary
    --foreground
    --type=
    --seat=
    --help
    --version
program wl-paste
    powers desktop
    does secret unless -l --list-types
    why prints the clipboard, which may hold a password; the list of its types holds none of it
    -n
    -l
    -p
    -t=
    --no-newline
    --list-types
    --primary
    --type=
    --seat=
    --help
    --version
program xdotool-getactivewindow
    powers desktop
    why reads which window has the keyboard
program xdg-mime xdg-settings
    powers later desktop
    why reads desktop defaults; defaults changes are read by the rules
uses xdg-mime
    sub query~
    sub default
    --help
    --version
    --manual
uses xdg-settings
    sub get~
    sub check~
    sub set
    --help
    --version
    --manual
uses xdg-mime
    sub default!later
uses xdg-settings
    sub set!later
program xdg-user-dir desktop-file-validate update-desktop-database
    why prints the user's folders, checks launcher entries, or rebuilds the cache of the file kinds installed programs open from their own entries
    --help
    --version
    -q
    --quiet
    --warn-kde
    --no-hints
program xdotool
    powers chain desktop
    why reads windows; typing, clicking and window changes ask, in every command of a chain
    --name=
    --class=
    --classname=
    --pid=
    --desktop=
    --limit=
    --screen=
    --maxdepth=
    --onlyvisible
    --all
    --any
    --shell
    --prefix=
    --help
    --version
    sub getwindowclassname
    sub get_desktop
    sub get_num_desktops
    sub get_desktop_for_window
    sub version
    sub getactivewindow
    sub getwindowfocus
    sub getwindowname
    sub getwindowpid
    sub getwindowgeometry
    sub getmouselocation
    sub getdisplaygeometry
    sub search
program brightnessctl
    why reads and sets the screen's brightness
    -d=
    --device=
    -c=
    --class=
    -m
    -q
    -p
    -h
    -V
    --machine-readable
    --quiet
    --pretend
    --help
    --version
    sub get
    sub set
    sub info
    sub max
    sub -l
    sub --list
program bluetoothctl
    why lists Bluetooth devices
    sub devices
    sub paired-devices
    sub info
    sub show
    sub list
program scrot gnome-screenshot import maim flameshot spectacle
    powers write desktop
    why saves a screenshot to the file it is given
    ask -e=
    ask --exec=
    -f=
    --file=
    -w=
    -window=
    -d=
    --delay=
    -a
    -b
    -c
    -s
    -u
    -w
    -o
    -p
    -i
    -q
    -B
    -l=
    -q=
    -z
    -P
    -F=
    --area
    --border
    --clipboard
    --select
    --focused
    --window
    --overwrite
    --pointer
    --include-pointer
    --interactive
    --silent
    --quality=
    --hidetoolbar
uses flameshot
    sub gui
    sub full
    sub screen
    sub launcher
    -p=OUT
    --path=OUT
    -d=
    --delay=
    -c
    --clipboard
    -r
    --raw
    -s
    --accept-on-select
uses gnome-screenshot
    -f=OUT
    --file=OUT
uses spectacle
    -o=OUT
    --output=OUT
program clang-format
    powers write
    why formats the project's sources in place
    -style=
    --style=
    -assume-filename=
    -i
    -n
    --dry-run
    --Werror
    --verbose
    --version
    --help
    -dump-config
    --dump-config
program mvn gradle ./gradlew gradlew
    powers write run net
    why builds the project from its own build files
    -f=
    -P=
    -D=
    -pl=
    -q
    -B
    -U
    -o
    -e
    -X
    --batch-mode
    --quiet
    --offline
    --errors
    --debug
    --no-daemon
    --info
    --stacktrace
    --scan
    --version
    --help
    sub clean
    sub compile
    sub test
    sub package
    sub verify
    sub install
    sub build
    sub check
    sub assemble
    sub run
    sub tasks
    sub dependencies
# Publishing sends the project's files to a registry.
uses npm pnpm yarn cargo uv poetry pdm hatch gradle
    sub publish!upload
uses mvn
    sub deploy!upload
program yt-dlp youtube-dl
    powers write net
    why downloads media into the file it is given
    ask --exec=
    ask --exec-before-download=
    ask --downloader=
    ask --external-downloader=
    ask --external-downloader-args=
    ask --postprocessor-args=
    ask --config-locations=
    ask --batch-file=
    ask -a=
    -o=OUT
    -f=
    -x
    --audio-format=
    --output=OUT
    --format=
    -F
    -k
    -q
    -s
    -g
    -j
    -i
    -w
    --list-formats
    --extract-audio
    --keep-video
    --quiet
    --simulate
    --get-url
    --dump-json
    --ignore-errors
    --no-overwrites
    --no-playlist
    --yes-playlist
    --embed-subs
    --write-subs
    --write-auto-subs
    --sub-langs=
    --embed-thumbnail
    --add-metadata
    --embed-metadata
    --restrict-filenames
    --no-mtime
    --help
    --version
    -P=OUT
    --paths=OUT
program pdfunite pdfseparate pdftoppm pdfimages libreoffice soffice
    powers write
    why converts documents into the files it is given
    --convert-to=
    --outdir=
    -f=
    -l=
    -r=
    -png
    -jpeg
    -tiff
    -gray
    -mono
    -singlefile
    -scale-to=
    -x=
    -y=
    -W=
    -H=
    -j
    -all
    -list
    -p
    --headless
    --invisible
    --nologo
    --norestore
    --version
    --help
    -v
    -h
    -q
    -opw=
    -upw=
uses libreoffice soffice
    --outdir=OUT
program setxkbmap
    powers system? nooperands desktop
    why shows the keyboard layout; any layout, option or rules it is given is set for the session
    -query
    -print
    -verbose=
    -v=
    -help
    -version
    -display=
program lame
    powers write
    why encodes and decodes MP3; its second operand is the file it writes
    -b=
    -B=
    -V=
    -q=
    -m=
    -s=
    -h
    -f
    -a
    -p
    -r
    -x
    -S
    --preset=
    --quiet
    --silent
    --verbose
    --resample=
    --abr=
    --cbr
    --vbr-new
    --vbr-old
    --decode
    --mp3input
    --lowpass=
    --highpass=
    --tt=
    --ta=
    --tl=
    --ty=
    --tn=
    --tg=
    --tc=
    --id3v1-only
    --id3v2-only
    --add-id3v2
    --nohist
    --noreplaygain
    --replaygain-fast
    --replaygain-accurate
    --bitwidth=
    --signed
    --unsigned
    --little-endian
    --big-endian
    --disptime=
    --flush
    --nores
    --strictly-enforce-ISO
    --help
    --version
# Media and documents.
program ffmpeg ffprobe convert magick identify mogrify exiftool pdftotext pdfinfo pandoc sox mediainfo
    also optipng pngquant jpegoptim cwebp inkscape rsvg-convert gs qpdf
    powers write
    why converts media and documents into the file it is given
    -i=
    -f=
    -c=
    -b=
    -r=
    -s=
    -t=
    -o=OUT
    -ss=
    -to=
    -vf=
    -af=
    -map=
    -y
    -n
    -hide_banner
    -nostdin
    -loglevel=
    -v=
    -an
    -vn
    -sn
    -dn
    -stats
    -nostats
    -show_format
    -show_streams
    -show_entries=
    -of=
    -print_format=
    -codec=
    -c:v=
    -c:a=
    -b:v=
    -b:a=
    -crf=
    -preset=
    -q:v=
    -q:a=
    -ar=
    -ac=
    -aspect=
    -pix_fmt=
    -frames:v=
    -vframes=
    -filter:v=
    -filter:a=
    -filter_complex=
    -movflags=
    -shortest
    -stream_loop=
    -strict=
    -path=OUT
    -resize=
    -quality=
    -rotate=
    -crop=
    -gravity=
    -extent=
    -strip
    -thumbnail=
    -density=
    -flatten
    -colorspace=
    -format=
    -verbose
    -ping
    -auto-orient
    -background=
    -alpha=
    -trim
    -append
    -layout
    -raw
    -nopgbrk
    -enc=
    -l=
    -s
    -q
    -json
    -j
    -G
    -a
    -T
    -S
    -i
    -h
    -v
    -V
    --version
    --help
    --standalone
    --toc
    --from=
    --to=
    --metadata=
    --pdf-engine=
    --template=
    --css=
    --wrap=
    --columns=
    --number-sections
    -strip-all
    -o7
    -o2
    -o3
    --strip=
    --quality=
    --force
    --ext=
    --skip-if-larger
    --max=
    --all-progressive
    -sDEVICE=
    -dNOPAUSE
    -dBATCH
    -dQUIET
    -dSAFER
    -dPDFSETTINGS=
    --linearize
    --decrypt
    --check
    --show-npages
    --pages
    --empty
    --output=OUT
    -sOutputFile=OUT
    --export-filename=OUT
    --export-type=
    --export-png=OUT
uses exiftool
    -overwrite_original!replace
    -overwrite_original_in_place!replace
uses jpegoptim
    --max=!replace
    -S=!replace
    --size=!replace
uses pngquant
    --force!replace

program xmllint
    powers write
    why checks and formats XML and prints it
    --noout
    --format
    --pretty=
    --xpath=
    --valid
    --dtdvalid=
    --schema=
    --relaxng=
    --html
    --recover
    --nonet
    --noblanks
    --encode=
    --c14n
    --output=OUT

program inotifywait
    powers write
    why prints the changes to the files it watches
    -m
    --monitor
    -r
    --recursive
    -q
    --quiet
    -e=
    --event=
    -t=
    --timeout=
    --format=
    --timefmt=
    --exclude=
    --include=
    -o=OUT
    --outfile=OUT

program terraform
    powers write? run? net?
    why plans and formats infrastructure code; applying and destroying ask
    sub plan
    sub fmt
    sub validate
    sub version~
    sub providers~
    -chdir=

program aws
    powers write? net? delete?
    why lists cloud storage; every change asks
    sub s3/ls~
    --profile=
    --region=
    --output=

program csvtool
    powers write
    why reads and reshapes CSV files and prints them
    sub col~
    sub namedcol~
    sub head~
    sub take~
    sub drop~
    sub height~
    sub width~
    sub readable~
    sub format~
    -t=
    -u=
    -o=OUT

program ctags
    powers write
    why indexes a project's sources into its tags file
    -R
    --recurse
    -f=OUT
    -o=OUT
    --languages=
    --exclude=
    --fields=
    --extras=
    -x
)rows";
}

} // namespace olto
