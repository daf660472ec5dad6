// Tidying the crash reports at start.
#include "core/crash.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/platform.h"
#include "vorlix_settings.h"

namespace {

// Filled by crash_on_name during the folder listing; deletions wait until that has finished.
struct CrashListing {
    std::vector<std::string> stems;    // of complete reports ("crash-....txt")
    std::vector<std::string> unseen;   // stems with a mark
    std::vector<std::string> partial;  // names of cut-short writes
};

bool crash_strip(const std::string& name, const char* ending, std::string* stem) {
    if (!text_ends_with(name.c_str(), ending)) return false;
    *stem = name.substr(0, name.size() - strlen(ending));
    return true;
}

// Stems let a report, its dump and its mark be matched across endings; cut-short writes keep their
// full name, as they are only deleted. A .dmp is not listed and goes by its report's stem.
void crash_on_name(const char* name, void* user) {
    auto* l = static_cast<CrashListing*>(user);
    if (strncmp(name, PLATFORM_CRASH_PREFIX, strlen(PLATFORM_CRASH_PREFIX)) != 0) return;
    std::string n = name, stem;
    if (crash_strip(n, ".partial", &stem)) l->partial.push_back(n);
    else if (crash_strip(n, ".txt", &stem)) l->stems.push_back(stem);
    else if (crash_strip(n, ".unseen", &stem)) l->unseen.push_back(stem);
}

bool crash_delete(const char* folder, const std::string& name) {
    char path[PLATFORM_PATH_MAX];
    return path_join(path, sizeof path, folder, name.c_str()) && platform_delete_file(path) == 0;
}

}  // namespace

int crash_reports_tidy(const char* folder, char* unseen, size_t unseen_size) {
    // Cleared before the early return, so a failed listing also leaves an empty path.
    if (unseen && unseen_size) unseen[0] = '\0';
    CrashListing l;
    if (!folder || platform_list_folder(folder, crash_on_name, &l) != 0) return -1;
    for (const std::string& name : l.partial) crash_delete(folder, name);
    // The names hold the time, so their order is the reports' order.
    std::sort(l.stems.begin(), l.stems.end());
    int found = 0;
    std::sort(l.unseen.begin(), l.unseen.end());
    // Walks from the newest mark back and stops at the first whose .txt was listed too;
    // binary_search relies on the sort of stems above.
    for (auto it = l.unseen.rbegin(); it != l.unseen.rend() && !found; ++it) {
        if (!std::binary_search(l.stems.begin(), l.stems.end(), *it)) continue;
        std::string txt = *it + ".txt";
        // A path that does not fit names no report: none is offered.
        if (unseen && path_join(unseen, unseen_size, folder, txt.c_str())) found = 1;
    }
    for (const std::string& stem : l.unseen) crash_delete(folder, stem + ".unseen");
    // The comparison keeps the unsigned subtraction from wrapping. With 6 stems and CRASH_KEEP 4,
    // old is 2 and indexes 0 and 1, the oldest, go.
    size_t old = l.stems.size() > CRASH_KEEP ? l.stems.size() - CRASH_KEEP : 0;
    for (size_t i = 0; i < old; i++) {
        crash_delete(folder, l.stems[i] + ".txt");
        crash_delete(folder, l.stems[i] + ".dmp");
        // The newest marked report can itself be one of the old ones, when later reports carry no
        // mark; the offer is then withdrawn so that unseen does not name a report just deleted.
        if (unseen && found && text_ends_with(unseen, (l.stems[i] + ".txt").c_str())) {
            unseen[0] = '\0';
            found = 0;
        }
    }
    return found;
}

bool crash_heading(char* out, size_t size) {
    return text_format(out, size, "Vorlix Launcher %s closed unexpectedly.", VORLIX_LAUNCHER_VERSION);
}
