#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate it signs, for
# the local update server: DIR/ca.pem (trust this), DIR/server.pem, DIR/server.key.
# The server certificate names the given hosts (default: localhost and 127.0.0.1).
#
#     tests/https/make_certs.sh DIR [HOST ...]
set -euo pipefail
dir=$1
shift
hosts=("$@")
((${#hosts[@]})) || hosts=(localhost 127.0.0.1)
san=""
for h in "${hosts[@]}"; do
  if [[ $h =~ ^[0-9.]+$ ]]; then san+="${san:+,}IP:$h"; else san+="${san:+,}DNS:$h"; fi
done
mkdir -p "$dir"
cd "$dir"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 -subj "/CN=Lorvex test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=${hosts[0]}" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
  "$san" >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
  -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
