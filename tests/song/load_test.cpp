#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "song/song.hpp"

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    fs::path dir = fs::path(VN_TEST_TMP) / ("song_load_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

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
    write(dir / "bad.shanty", "title: x\ntempo: 20\n");
    fs::create_directories(dir / "sub");
    write(dir / "sub" / "deep.shanty", kGood);
    std::vector<std::string> errors;
    std::vector<song::Song> songs = song::loadFolder(dir, &errors);
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].id, "a");
    EXPECT_EQ(songs[1].id, "b");
    EXPECT_EQ(errors, (std::vector<std::string>{"bad.shanty: line 2: tempo out of range"}));
    EXPECT_EQ(song::loadFolder(dir, nullptr).size(), 2u);
}

TEST(SongLoad, MissingFolderAndFile) {
    std::vector<std::string> errors;
    EXPECT_TRUE(song::loadFolder(fs::path(VN_TEST_TMP) / "no_such_folder", &errors).empty());
    EXPECT_TRUE(errors.empty());

    song::Song s;
    s.title = "keep";
    std::string error;
    fs::path missing = fs::path(VN_TEST_TMP) / "no_such.shanty";
    EXPECT_FALSE(song::loadFile(missing, s, &error));
    EXPECT_EQ(error, "can't open " + missing.string());
    EXPECT_EQ(s.title, "keep");
    fs::path dir = scratch("dir_as_file");
    EXPECT_FALSE(song::loadFile(dir, s, &error));
    EXPECT_EQ(error, "can't open " + dir.string());
}

TEST(SongLoad, FileIdIsTheStem) {
    fs::path dir = scratch("stem");
    write(dir / "grey.tide.shanty", kGood);
    song::Song s;
    std::string error;
    ASSERT_TRUE(song::loadFile(dir / "grey.tide.shanty", s, &error)) << error;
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
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".shanty") ++files;
    EXPECT_EQ(songs.size(), files);
    ASSERT_FALSE(songs.empty()) << "no song in " << dir;

    std::set<std::string> ids;
    for (const song::Song& s : songs) {
        ids.insert(s.id);
        EXPECT_NE(s.title, "Untitled") << s.id;
        for (const song::Line& line : s.lines)
            for (const song::Note& note : line.notes)
                EXPECT_FALSE(line.syllables[static_cast<std::size_t>(note.syllable)].empty()) << s.id;
    }
    EXPECT_TRUE(ids.count("calamitys_bell")) << "the story song is missing";
}

}  // namespace
