// The fake release server as the network tests see it: its addresses and
// its folder of release descriptions (one file per test repository).
#pragma once

#include <ctime>
#include <string>

// "http://127.0.0.1:PORT" of the listener named "http", "https" or
// "untrusted" (the last two speak TLS). Empty when the server is not running.
std::string server_base(const char* listener = "http");
// Writes a description for repository name (owner vorlix) and returns the
// listing's address on the http listener.
std::string put_releases(const std::string& name, const std::string& releases_json);
// The message of a 403 that says the request limit is reached until `reset`
// (local time, as the client shows it).
std::string rate_limit_message(time_t reset);
// The test CA that signed the https listener's certificate (PEM).
std::string test_ca_path();

// The system's certificate store on Windows is the only one WinHTTP reads:
// this adds the test CA to the current user's trusted roots for the life of
// the object (under Wine: the test prefix's). Does nothing elsewhere, where
// the tests pass the CA to the client instead.
struct TrustTestCa {
    TrustTestCa();
    ~TrustTestCa();
    bool ok = true;
};
