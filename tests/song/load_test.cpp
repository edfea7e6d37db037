/*
 * Checks how songs are read from disk, one file at a time or a folder at once. Most cases build a
 * fresh folder, fill it with small song texts and compare the loaded songs and the error texts
 * with fixed expectations. One broken entry must cost only itself: the good songs beside it still
 * load, and its message starts with its file name. The last case reads the game's own song folder
 * instead.
 */
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "song/song.hpp"

namespace fs = std::filesystem;

namespace {

// Deletes what an earlier run left behind before creating the folder. Give each use its own name,
// since a second call with the same one wipes the first one's files.
fs::path scratch(const std::string& name) {
    fs::path dir = fs::path(VN_TEST_TMP) / ("song_load_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The stream closes on return, so the text is on file before a loader opens it. Binary mode keeps
// the line ends as given.
void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

const char* kGood = "title: T\nsolo: 4 | a | C4:4\nchorus: 4 | b | D4:4\n";

TEST(SongLoad, FolderKeepsOnlyShantyFilesInPathOrder) {
    fs::path dir = scratch("folder");
    write(dir / "b.shanty", kGood);
    write(dir / "a.shanty", kGood);
    write(dir / "song.SHANTY", kGood);
    write(dir / "song.shanty.txt", kGood);
    // A tempo of 20 is below the allowed range, so this file yields the one expected error. The
    // other rejected names give no message: the extension must be exactly .shanty, and subfolders
    // are not searched.
    write(dir / "bad.shanty", "title: x\ntempo: 20\n");
    fs::create_directories(dir / "sub");
    write(dir / "sub" / "deep.shanty", kGood);
    std::vector<std::string> errors;
    std::vector<song::Song> songs = song::loadFolder(dir, &errors);
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].id, "a");
    EXPECT_EQ(songs[1].id, "b");
    EXPECT_EQ(errors, (std::vector<std::string>{"bad.shanty: line 2: tempo out of range"}));
    // The error list is optional; with nullptr the broken file is still skipped.
    EXPECT_EQ(song::loadFolder(dir, nullptr).size(), 2u);
}

// What else may lie in the folder: nothing of it may hold the start-up or
// fill the memory, and each is named as a broken song is.
TEST(SongLoad, PipesDevicesAndHugeFilesAreRefusedByName) {
    const fs::path empty = scratch("empty");
    const fs::path dir = scratch("hostile");
    write(dir / "a_good.shanty", kGood);
    // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end.
    ASSERT_EQ(::mkfifo((dir / "pipe.shanty").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir / "zero.shanty");
    {
        // The text is a valid song followed by one huge comment, so size is the only reason to
        // refuse it. The block closes the file before the folder is loaded.
        std::ofstream big(dir / "huge.shanty", std::ios::binary);
        big << kGood;
        big << std::string(song::kMaxFileBytes, '#');
    }
    // Should a reader wait on the pipe, a writer comes by after 5 s and
    // leaves at once, so the wait ends in a failure instead of a hang.
    std::promise<void> loaded;
    std::thread unblock([p = dir / "pipe.shanty", done = loaded.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
        // With O_NONBLOCK the open fails at once if nobody reads the pipe, so this thread cannot
        // hang. If a reader waits, the open and close give it an end of file.
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    auto timed = [](const fs::path& folder, std::vector<std::string>& errors, std::size_t& count) {
        const auto start = std::chrono::steady_clock::now();
        count = song::loadFolder(folder, &errors).size();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<std::string> none, errors;
    std::size_t emptyCount = 0, count = 0;
    const double base = timed(empty, none, emptyCount);
    const double hostile = timed(dir, errors, count);
    // Has to come before the join, which would otherwise wait out the full 5 s.
    loaded.set_value();
    unblock.join();
    std::printf("empty folder %.4f s, with the pipe, the device and the huge file %.4f s\n", base, hostile);
    // Subtracting the empty folder's time removes the common cost. A load stuck on the pipe would
    // take about 5 s and fail here.
    EXPECT_LT(hostile - base, 1.0);
    EXPECT_EQ(emptyCount, 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(errors, (std::vector<std::string>{"huge.shanty: larger than 1 MB", "pipe.shanty: not a file",
                                                 "zero.shanty: not a file"}));
}

TEST(SongLoad, MissingFolderAndFile) {
    std::vector<std::string> errors;
    EXPECT_TRUE(song::loadFolder(fs::path(VN_TEST_TMP) / "no_such_folder", &errors).empty());
    // A missing folder counts as an empty one, without a message, while a missing single file is
    // an error.
    EXPECT_TRUE(errors.empty());

    song::Song s;
    // A marker value: a failed load must leave the caller's song as it was.
    s.title = "keep";
    std::string error;
    fs::path missing = fs::path(VN_TEST_TMP) / "no_such.shanty";
    EXPECT_FALSE(song::loadFile(missing, s, &error));
    EXPECT_EQ(error, "can't open " + missing.string());
    EXPECT_EQ(s.title, "keep");
    fs::path dir = scratch("dir_as_file");
    EXPECT_FALSE(song::loadFile(dir, s, &error));
    EXPECT_EQ(error, "not a file");
}

TEST(SongLoad, FileIdIsTheStem) {
    fs::path dir = scratch("stem");
    write(dir / "grey.tide.shanty", kGood);
    song::Song s;
    std::string error;
    ASSERT_TRUE(song::loadFile(dir / "grey.tide.shanty", s, &error)) << error;
    // Only the last extension is removed, so a dot inside the name stays in the id.
    EXPECT_EQ(s.id, "grey.tide");
    EXPECT_EQ(s.title, "T");
}

// The songs the game ships: every one must load without a message.
TEST(SongLoad, ShippedSongsAllLoad) {
    fs::path dir = fs::path(VN_SOURCE_DIR) / "data" / "shanties";
    std::vector<std::string> errors;
    std::vector<song::Song> songs = song::loadFolder(dir, &errors);
    for (const std::string& e : errors) ADD_FAILURE() << e;
    std::size_t files = 0;
    std::error_code ec;
    // Counts the files independently of the loader, so a song that was skipped without a message
    // still shows up as a difference. The error code overloads keep a missing folder from
    // throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".shanty") ++files;
    EXPECT_EQ(songs.size(), files);
    ASSERT_FALSE(songs.empty()) << "no song in " << dir;

    std::set<std::string> ids;
    for (const song::Song& s : songs) {
        ids.insert(s.id);
        // "Untitled" is the title of a song that sets none, so this finds a forgotten title line.
        EXPECT_NE(s.title, "Untitled") << s.id;
        for (const song::Line& line : s.lines)
            for (const song::Note& note : line.notes)
                EXPECT_FALSE(line.syllables[static_cast<std::size_t>(note.syllable)].empty()) << s.id;
    }
    EXPECT_TRUE(ids.count("calamitys_bell")) << "the story song is missing";
}

}  // namespace
