#!/bin/sh
# The audio import tests' files, made by sox into the folder given: tones as 16-bit, 8-bit and
# float WAV, FLAC and MP3, a mono WAV, a WAV without samples and a text file.
set -e
out="$1"
mkdir -p "$out"
cd "$out"
sox -n -r 22050 -c 2 -b 16 tone16.wav synth 1.3 sine 300 sine 500 gain -3
sox tone16.wav tone.flac
sox tone16.wav -b 8 -e unsigned-integer tone8.wav
sox tone16.wav -b 32 -e floating-point tonef.wav
sox tone16.wav -C 128 tone.mp3
sox -n -r 11025 -c 1 -b 16 mono.wav synth 0.4 square 220 gain -6
sox -n -r 8000 -c 1 -b 16 empty.wav trim 0 0
printf 'just words, no sound\n' > notes.txt
