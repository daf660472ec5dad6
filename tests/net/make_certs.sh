#!/bin/sh
# Makes the HTTPS fixtures with openssl into $1: a test CA (ca.pem), a server
# certificate it signs for 127.0.0.1 and localhost (server.pem, server.key; the address also as a DNS name,
# which is how Wine's WinHTTP matches it),
# a self-signed one nobody trusts (untrusted.pem, untrusted.key), and two the test CA signs that a client
# must refuse all the same: one signed with SHA-1 (sha1.pem, sha1.key), one with a 1024-bit RSA key
# (rsa1024.pem, rsa1024.key).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Vorlix Test CA" \
  -keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile server.ext \
  -out server.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout sha1.key -out sha1.csr 2>/dev/null
openssl x509 -req -sha1 -in sha1.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile server.ext \
  -out sha1.pem 2>/dev/null
openssl req -newkey rsa:1024 -nodes -subj "/CN=127.0.0.1" -keyout rsa1024.key -out rsa1024.csr 2>/dev/null
openssl x509 -req -in rsa1024.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -extfile server.ext \
  -out rsa1024.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" -addext subjectAltName=IP:127.0.0.1 \
  -keyout untrusted.key -out untrusted.pem 2>/dev/null
openssl x509 -in ca.pem -outform der -out ca.der
rm -f server.csr sha1.csr rsa1024.csr server.ext ca.srl
