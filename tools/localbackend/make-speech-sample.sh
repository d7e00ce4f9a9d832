#!/usr/bin/env bash
# Makes the short MP3 the local backend's "/tts" answers with: espeak-ng speaks a sentence, lame
# encodes it as the proxy's format (22,050 Hz mono, 32 kbit/s).
#   make-speech-sample.sh OUTPUT.mp3
set -euo pipefail
out="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -v en-us -s 165 -w "$work/speech.wav" "Hello from the local backend. This is a short test of speech output."
lame --quiet -m m --resample 22.05 -b 32 "$work/speech.wav" "$work/speech.mp3"
mv "$work/speech.mp3" "$out"
