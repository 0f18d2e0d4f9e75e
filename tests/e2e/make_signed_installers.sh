#!/usr/bin/env bash
# Builds and signs the installers of the signed-installer tests, with test certificates
# made here by the openssl command line.
#   make_signed_installers.sh OUT_DIR BUILDER
# OUT_DIR/certs: the certificates (make_test_certificates.sh). The installers, each with its
# stub verification and archive placement:
#   none.exe            none, in the section; signed by `build --sign` (PEM certificate and key)
#   checksum.exe        checksum, behind the section; signed by `sign` (PKCS#12 and password)
#   signature.exe       signature, in the section; signed by `sign` (PEM)
#   signature-file.exe  signature, behind the section; signed by `sign` (PEM)
#   unsigned-signature.exe  signature, never signed
#   signature-stamped.exe   signature, in the section; signed by `sign` with a time stamp of
#                           a local test time-stamp server (time_stamp_server.py)
set -euo pipefail
out=$1 builder=$2
here=$(cd "$(dirname "$0")" && pwd)
src="$here/projects/signed"
work="$out/src"
certs="$out/certs"
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/." "$work/"
bash "$here/../fixtures/signing/make_test_certificates.sh" "$certs"
variant() {  # variant NAME VERIFICATION PLACEMENT: the project of one installer
  { cat "$work/signed.toml"
    printf '\n[installer]\nstub-verification = "%s"\n\n[archive]\nplacement = "%s"\n' "$2" "$3"
  } > "$work/$1.toml"
}
pem=(--cert "$certs/signer.crt" --key "$certs/signer.key" --ca-file "$certs/root.crt")
rm -f "$out"/*.exe
variant none none section
"$builder" build "$work/none.toml" -o "$out/none.exe" --sign "${pem[@]}" >/dev/null
variant checksum checksum file
"$builder" build "$work/checksum.toml" -o "$out/checksum.exe" >/dev/null
"$builder" sign "$out/checksum.exe" --pkcs12 "$certs/signer.p12" --password-file "$certs/password.txt" \
  --ca-file "$certs/root.crt" >/dev/null
for placement in section file; do
  name=signature
  [ "$placement" = file ] && name=signature-file
  variant "$name" signature "$placement"
  "$builder" build "$work/$name.toml" -o "$out/unsigned-$name.exe" >/dev/null
  "$builder" sign "$out/unsigned-$name.exe" -o "$out/$name.exe" "${pem[@]}" >/dev/null
done
rm -f "$out/unsigned-signature-file.exe"
port_file="$certs/tsa-port"
rm -f "$port_file"
python3 "$here/../fixtures/signing/time_stamp_server.py" "$certs" "$port_file" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -f "$port_file" ] && break; sleep 0.1; done
"$builder" sign "$out/unsigned-signature.exe" -o "$out/signature-stamped.exe" "${pem[@]}" \
  --timestamp "http://127.0.0.1:$(cat "$port_file")/" --tsa-ca-file "$certs/root.crt" >/dev/null
echo "signed installers: $(ls "$out"/*.exe | wc -l) built in $out"
