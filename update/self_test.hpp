#pragma once
// The hidden update self-test: checks a release site against this program
// without installing anything and reports one JSON line.

#include <string>

namespace update {

// Reads release.json from baseUrl, and when the offered version is newer
// than currentVersion downloads and verifies the archive in a fresh
// temporary folder (deleted again). Writes
// {"current": ..., "offered": ..., "result": ..., "detail": ...} and a
// newline to reportPath. Returns 0 when the report was written, else 1.
int runUpdateTest(const std::string& baseUrl, const std::string& reportPath, const std::string& currentVersion);

} // namespace update
