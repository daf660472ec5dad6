/*
 * Links the network tests to the fake release server through environment variables that name its
 * folder and the folder of the test CA. The server's ports file turns a listener's name into an
 * address, and a description written to its releases folder becomes a listing the tests can fetch.
 * Nothing read is cached, so each call sees the files as they are then.
 */
#include "net/net_test_util.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

// An unset variable becomes an empty string, since a std::string must not be built from a null
// pointer.
static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string server_base(const char* listener) {
    std::ifstream f(env("VORLIX_RELEASE_SERVER") + "/ports");
    std::string name, port;
    // The file holds pairs of name and port; if it can't be opened the loop never runs and the
    // result is empty.
    while (f >> name >> port)
        if (name == listener) return std::string(name == "http" ? "http" : "https") + "://127.0.0.1:" + port;
    return "";
}

std::string put_releases(const std::string& name, const std::string& releases_json) {
    std::string dir = env("VORLIX_RELEASE_SERVER") + "/releases/";
    // Written in full under another name first, so the .json name never shows a half-written
    // description.
    std::string tmp = dir + name + ".tmp";
    write_bytes(tmp, "{\"owner\": \"vorlix\", \"repo\": \"" + name + "\", \"releases\": " + releases_json + "}");
    std::string target = dir + name + ".json";
    std::remove(target.c_str());  // Windows renames onto no existing file
    std::rename(tmp.c_str(), target.c_str());
    return server_base() + "/repos/vorlix/" + name + "/releases?per_page=40";
}

std::string test_ca_path() { return env("VORLIX_NET_FIXTURES") + "/ca.pem"; }

#ifdef _WIN32
static HCERTSTORE open_user_root() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

TrustTestCa::TrustTestCa() {
    std::string der = read_bytes(env("VORLIX_NET_FIXTURES") + "/ca.der");
    HCERTSTORE store = open_user_root();
    // Replacing an existing entry lets the add succeed when an earlier run left the CA in the
    // store.
    ok = store && !der.empty() &&
         CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                          DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store) CertCloseStore(store, 0);
}

TrustTestCa::~TrustTestCa() {
    // The object keeps no copy of the certificate, so it is read again to find the equal entry in
    // the store.
    std::string der = read_bytes(env("VORLIX_NET_FIXTURES") + "/ca.der");
    HCERTSTORE store = open_user_root();
    if (!store) return;
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       DWORD(der.size()));
    if (cert) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
        if (found) CertDeleteCertificateFromStore(found);  // frees found
        CertFreeCertificateContext(cert);
    }
    CertCloseStore(store, 0);
}
#else
TrustTestCa::TrustTestCa() = default;
TrustTestCa::~TrustTestCa() = default;
#endif

std::string rate_limit_message(time_t reset) {
    struct tm tm {};
#ifdef _WIN32
    localtime_s(&tm, &reset);
#else
    localtime_r(&reset, &tm);
#endif
    char buf[128];
    snprintf(buf, sizeof buf, "GitHub's request limit is reached; try again after %02d:%02d", tm.tm_hour, tm.tm_min);
    return buf;
}
