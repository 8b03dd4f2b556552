#!/bin/sh
# Fixtures of the header and status-bar window tests, made from a corpus file:
#   rotated.pdf  tracemonkey.pdf with page 2 turned by /Rotate 90 and page 3 by /Rotate 270 (qpdf)
#   signed.pdf   tracemonkey.pdf signed by a throw-away key and certificate (openssl, velotool sign)
# usage: make_panel_fixtures.sh OUT_DIR VELOTOOL CORPUS_DIR
set -eu
out=$1 velotool=$2 corpus=$3
mkdir -p "$out"
src="$corpus/pdfjs/tracemonkey.pdf"
qpdf "$src" "$out/rotated.pdf" --rotate=+90:2 --rotate=+270:3
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Throwaway Signer' \
  -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
"$velotool" sign "$src" -o "$out/signed.pdf" --key "$out/key.pem" --cert "$out/cert.pem" > /dev/null
