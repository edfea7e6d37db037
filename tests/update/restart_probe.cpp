// Stands in for the freshly installed program in the restart test: writes
// its arguments and its open descriptors to "probe.txt" beside itself.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.string().starts_with("/proc/")) continue; // the listing itself
        fds.push_back(std::stoi(e.path().filename().string()));
    }
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
    {
        std::ofstream out(dir / "probe.tmp", std::ios::binary);
        for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
        for (int fd : fds) out << "fd " << fd << '\n';
    }
    fs::rename(dir / "probe.tmp", dir / "probe.txt");
    return 0;
}
