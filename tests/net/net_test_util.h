// The fake release server as the network tests see it: its addresses and
// its folder of release descriptions (one file per test repository).
#pragma once

#include <string>

// "http://127.0.0.1:PORT" of the listener named "http", "https" or
// "untrusted" (the last two speak TLS). Empty when the server is not running.
std::string server_base(const char* listener = "http");
// Writes a description for repository name (owner vorlix) and returns the
// listing's address on the http listener.
std::string put_releases(const std::string& name, const std::string& releases_json);
// The test CA that signed the https listener's certificate (PEM).
std::string test_ca_path();
