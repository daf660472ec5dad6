#include "net/net_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string server_base(const char* listener) {
    std::ifstream f(env("VORLIX_RELEASE_SERVER") + "/ports");
    std::string name, port;
    while (f >> name >> port)
        if (name == listener) return std::string(name == "http" ? "http" : "https") + "://127.0.0.1:" + port;
    return "";
}

std::string put_releases(const std::string& name, const std::string& releases_json) {
    std::string dir = env("VORLIX_RELEASE_SERVER") + "/releases/";
    std::string tmp = dir + name + ".tmp";
    write_bytes(tmp, "{\"owner\": \"vorlix\", \"repo\": \"" + name + "\", \"releases\": " + releases_json + "}");
    std::string target = dir + name + ".json";
    std::remove(target.c_str());  // Windows renames onto no existing file
    std::rename(tmp.c_str(), target.c_str());
    return server_base() + "/repos/vorlix/" + name + "/releases?per_page=40";
}

std::string test_ca_path() { return env("VORLIX_NET_FIXTURES") + "/ca.pem"; }
