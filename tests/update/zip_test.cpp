/*
 * Checks the updater's path rules, checksum, little-endian readers and ZIP extraction against
 * archives built in memory with ziptest::build. The UpdateZip fixture writes each archive into a
 * scratch folder and extracts it into a subfolder, so a test can look inside the output and also
 * beside it. The failure tests are tables that pair an archive with the exact error text, so
 * rewording a message in the updater means changing it here too. Where it matters they also look
 * at the disk afterwards, because what a refused archive leaves behind is part of the contract.
 */
#include "update/paths.hpp"
#include "update/zip.hpp"

#include "tests/platform/support.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace fs = std::filesystem;
using ziptest::Entry;

namespace {

// Both slashes separate segments, so "\x" falls like "/x" and "a\..\b" like "a/../b". Only a whole
// segment of one or two dots is refused: "..." and "a..b/c" pass. A trailing slash is fine, since
// archives name folders that way, but an empty segment in the middle is not. A colon is refused
// anywhere, as are control bytes including 0x7F, while UTF-8 bytes above that pass.
TEST(UpdatePaths, SafeRelativeNames) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"a", true},          {"a/b.txt", true},   {"a/", true},           {"a\\b", true},
        {"...", true},        {"a..b/c", true},    {"", false},            {"/x", false},
        {"\\x", false},       {"C:x", false},      {"a/b:c", false},       {"../x", false},
        {"a/../x", false},    {"a//b", false},     {"./a", false},         {"a/./b", false},
        {"a/..", false},      {"a/.", false},      {"..", false},          {"a\\..\\b", false},
        {"a\nb", false},      {"a\x01", false},    {"a\x7f", false},       {"caf\xC3\xA9", true},
    };
    for (const auto& c : cases) EXPECT_EQ(update::isSafeRelativePath(c.name), c.safe) << c.name;
    EXPECT_TRUE(update::isPlainFileName("update.zip"));
    EXPECT_FALSE(update::isPlainFileName("a/update.zip"));
    EXPECT_FALSE(update::isPlainFileName("a\\update.zip"));
    // The backslash becomes a slash even where the platform's fs::path treats it as an ordinary
    // character, so texts built from paths look the same everywhere.
    EXPECT_EQ(update::toUtf8(fs::path("a\\b/c")), "a/b/c");
    // Only ASCII letters are lowered. The two bytes of the UTF-8 capital stay as they are, which
    // keeps the result independent of the locale.
    EXPECT_EQ(update::toLower("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(UpdateCrc, StandardCheckValue) {
    // The CRC-32 of the nine digits is the usual published check value; a wrong polynomial, bit
    // order or final inversion would change it.
    EXPECT_EQ(update::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(update::crc32("", 0), 0u);
    // The lowest byte comes first: 34 12 reads as 0x1234, and all four bytes as 0x56781234.
    const unsigned char le[] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(update::readLe16(le), 0x1234);
    EXPECT_EQ(update::readLe32(le), 0x56781234u);
}

class UpdateZip : public testing::Test {
protected:
    // The two paths below are initialised from dir, so dir has to stay declared before them.
    fs::path dir = vntest::scratchDir();
    fs::path archive = dir / "a.zip";
    fs::path out = dir / "out";

    // Replaces the archive of the previous call but leaves the output folder alone, so a test that
    // inspects the output after each of several archives has to clear it in between.
    bool extract(const std::string& zip, std::string& error) {
        ziptest::writeFile(archive, zip);
        return update::extractZip(archive, out, error);
    }
};

TEST_F(UpdateZip, ReadsTheDirectory) {
    // 65535 is the longest comment the 16-bit length field can describe. It puts the end record 22
    // + 65535 = 65557 bytes before the end of the file, the furthest back a reader has to search.
    const std::string zip = ziptest::build(
        {{.name = "dir\\file.txt", .data = "hello", .method = 0}, {.name = "b.bin", .data = std::string(1000, 'x')}},
        {.comment = std::string(65535, 'c')});
    ziptest::writeFile(archive, zip);
    // Starts with one blank entry, so that the count of 2 below also proves the reader replaces
    // the vector's content instead of appending to it.
    std::vector<update::ZipEntry> entries{update::ZipEntry{}};
    std::string error;
    ASSERT_TRUE(update::readZipDirectory(archive, entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    // The archive says "dir\file.txt"; names come back with slashes already.
    EXPECT_EQ(entries[0].name, "dir/file.txt");
    EXPECT_EQ(entries[0].method, 0);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].compressedSize, 5u);
    EXPECT_EQ(entries[0].crc32, update::crc32("hello", 5));
    EXPECT_EQ(entries[0].localHeaderOffset, 0u);
    EXPECT_EQ(entries[1].method, 8);
    EXPECT_EQ(entries[1].size, 1000u);
    EXPECT_LT(entries[1].compressedSize, 1000u);
}

TEST_F(UpdateZip, ExtractsFilesFoldersAndExecuteBits) {
    // 300000 is four chunks of 65536 plus 37856 bytes, so this file ends in a partly filled chunk,
    // unlike the noisy one below.
    const std::string big(300000, 'q');
    // Output that ends exactly on the inflater's 64 KiB chunks, from input
    // that needs several reads.
    std::string noisy(4 * 65536, '\0');
    // A fixed seed gives the same bytes on every run. The unsigned arithmetic wraps modulo 2^32,
    // and the top byte is taken because the low bits of such a generator repeat quickly and would
    // compress.
    uint32_t x = 1;
    for (char& c : noisy) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::string error;
    // The folders "win/sub" have no entry of their own, so extraction has to create them from the
    // file's name. The two raw bytes of empty.txt are a complete deflate stream with no output;
    // their length is given because the literal contains a NUL. The entry "described" sets flag
    // bit 3 while its headers still hold the true sizes and CRC.
    ASSERT_TRUE(extract(ziptest::build({
                            {.name = "a/"},
                            {.name = "win\\sub\\x.txt", .data = "backslashes", .method = 0},
                            {.name = "deflated.bin", .data = big},
                            {.name = "noisy.bin", .data = noisy},
                            {.name = "empty.txt", .data = "", .method = 8, .raw = std::string("\x03\x00", 2)},
                            {.name = "stored_empty", .data = "", .method = 0},
                            {.name = "run.sh", .data = "#!/bin/sh\n", .mode = 0100755},
                            {.name = "described", .data = "data descriptor flag", .flags = 8},
                            {.name = "nomode", .data = "x", .madeBy = 0x0014, .mode = 0100755},
                        }),
                        error))
        << error;
    EXPECT_TRUE(fs::is_directory(out / "a"));
    EXPECT_EQ(ziptest::readFile(out / "win/sub/x.txt"), "backslashes");
    EXPECT_EQ(ziptest::readFile(out / "deflated.bin"), big);
    EXPECT_EQ(ziptest::readFile(out / "noisy.bin"), noisy);
    EXPECT_TRUE(fs::is_regular_file(out / "empty.txt"));
    EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
    EXPECT_EQ(fs::file_size(out / "stored_empty"), 0u);
    EXPECT_EQ(ziptest::readFile(out / "described"), "data descriptor flag");
    const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // Masking and comparing with the whole mask demands all three execute bits, not just one of
    // them.
    EXPECT_EQ(fs::status(out / "run.sh").permissions() & exec, exec);
    EXPECT_EQ(fs::status(out / "described").permissions() & exec, fs::perms::none);
    // A DOS-made archive carries no Unix mode.
    EXPECT_EQ(fs::status(out / "nomode").permissions() & exec, fs::perms::none);
}

// The second central-directory record made to point at the first entry's
// bytes (a one-letter first name, no comment).
std::string sharedBytes(std::string zip) {
    // An archive without a comment ends in a bare 22-byte end record, and bytes 16 to 19 of that
    // record hold the offset of the central directory.
    const size_t end = zip.size() - 22;
    const uint32_t dir = update::readLe32(reinterpret_cast<const unsigned char*>(&zip[end + 16]));
    const size_t second = dir + 46 + 1;
    for (int i = 0; i < 4; ++i) zip[second + 42 + i] = 0;
    return zip;
}

TEST_F(UpdateZip, HostileArchivesAreRefusedBeforeAnythingLands) {
    // This file lies beside the output folder, exactly where "../victim" would lead from a link
    // inside it. Its content is checked again after all the cases.
    ziptest::writeFile(dir / "victim", "untouched");
    const std::string big(100000, 'b');
    // Already set before the extraction starts, so the outcome doesn't depend on timing. Only the
    // last case passes it; the others leave the pointer null.
    std::atomic<bool> cancelled{true};
    // In the first case the entry "link" would also earn the link error; the expected text shows
    // that the name clash is reported ahead of it. In the size case each entry claims 2147483647
    // bytes, which is still allowed for a single file, so only the sum, 3 * 2147483647 =
    // 6442450941, passes the limit of 2^32. That sum has to be kept in more than 32 bits.
    const struct {
        std::string zip;
        std::string error;
        const std::atomic<bool>* cancel = nullptr;
    } cases[] = {
        // A Unix archiver stores a link as its target text: not installed as
        // a text file, and never followed.
        {ziptest::build({{.name = "link", .data = "../victim", .mode = 0120777},
                         {.name = "link/x", .data = "through the link"}}),
         "zip: link is both a file and a folder"},
        {ziptest::build({{.name = "ok", .data = "1"}, {.name = "link", .data = "../victim", .mode = 0120777}}),
         "zip: link is a link or a special file; only files and folders are installed"},
        {ziptest::build({{.name = "fifo", .data = "", .mode = 0010644}}),
         "zip: fifo is a link or a special file; only files and folders are installed"},
        {ziptest::build({{.name = "dev", .data = "", .mode = 0020644}}),
         "zip: dev is a link or a special file; only files and folders are installed"},
        {ziptest::build({{.name = "a", .data = "file"}, {.name = "a/b", .data = "below the file"}}),
         "zip: a is both a file and a folder"},
        {ziptest::build({{.name = "a/"}, {.name = "a", .data = "file"}}), "zip: a is both a file and a folder"},
        {ziptest::build({{.name = "d", .data = "one"}, {.name = "x", .data = "x"}, {.name = "d", .data = "two"}}),
         "zip: d is in the archive twice"},
        // Many directory records on one deflate stream: each would write it.
        {sharedBytes(ziptest::build({{.name = "a", .data = big}, {.name = "b", .data = big}})),
         "zip: b shares its bytes with a"},
        {ziptest::build({{.name = "h1", .data = "x", .size = 0x7FFFFFFFu},
                         {.name = "h2", .data = "x", .size = 0x7FFFFFFFu},
                         {.name = "h3", .data = "x", .size = 0x7FFFFFFFu}}),
         "zip: the files would take 6442450941 bytes, more than the 4294967296 allowed"},
        {ziptest::build({{.name = "f", .data = big}}), "cancelled", &cancelled},
    };
    for (const auto& c : cases) {
        // Without this, files from an earlier case would be counted against the current one.
        fs::remove_all(out);
        ziptest::writeFile(archive, c.zip);
        std::string error;
        EXPECT_FALSE(update::extractZip(archive, out, error, c.cancel)) << c.error;
        EXPECT_EQ(error, c.error);
        // Nothing but a good file written before the bad entry; no links.
        if (!fs::exists(out)) continue;
        // The iterator doesn't descend through directory links by default, so a link would show up
        // here as itself.
        for (const auto& f : fs::recursive_directory_iterator(out)) {
            EXPECT_EQ(f.path(), out / "ok") << c.error;
            EXPECT_FALSE(f.is_symlink()) << c.error;
        }
    }
    EXPECT_EQ(ziptest::readFile(dir / "victim"), "untouched");

    // The same bytes under their own records extract.
    std::string error;
    // The counterpart to the shared-bytes case: two entries with equal content are fine as long as
    // each has its own copy in the archive.
    EXPECT_TRUE(extract(ziptest::build({{.name = "a", .data = big}, {.name = "b", .data = big}}), error)) << error;
    EXPECT_EQ(ziptest::readFile(out / "b"), big);
}

TEST_F(UpdateZip, NoEntriesSucceeds) {
    std::string error;
    EXPECT_TRUE(extract(ziptest::build({}), error)) << error;
    // The output folder is created even when there is nothing to put into it.
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(UpdateZip, ArchiveLevelErrors) {
    const std::string good = ziptest::build({{.name = "f", .data = "content"}});
    // 21 bytes is one short of the smallest end record. The 65536 bytes of padding push that
    // record one byte further back than the longest comment could. 0xFFFF and 0xFFFFFFFF are the
    // marks that send a reader to Zip64 fields. The damaged cases promise two records where one
    // exists, start the directory inside a local header, or allow 50 bytes for a record that takes
    // 46 + 9 + 3 = 58.
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"", "not a zip archive"},
        {std::string(21, 'P'), "not a zip archive"},
        {std::string(100, 'P'), "not a zip archive (no central directory)"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.padding = std::string(65536, 'p')}),
         "not a zip archive (no central directory)"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.count = 0xFFFF}), "unsupported zip (Zip64 or damaged)"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.dirOffset = 0xFFFFFFFFu}),
         "unsupported zip (Zip64 or damaged)"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.dirSize = 100000}), "unsupported zip (Zip64 or damaged)"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.count = 2}), "zip: damaged central directory"},
        {ziptest::build({{.name = "f", .data = "x"}}, {.dirOffset = 1}), "zip: damaged central directory"},
        {ziptest::build({{.name = "long_name", .data = "x"}}, {.dirSize = 50}), "zip: damaged central directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(extract(c.bytes, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_FALSE(update::extractZip(dir / "missing.zip", out, error));
    EXPECT_EQ(error, "can't open " + update::toUtf8(dir / "missing.zip"));
}

TEST_F(UpdateZip, EntryErrorsStopTheExtraction) {
    const std::string data = "some content that deflates";
    const std::string deflated = ziptest::deflateRaw(data);
    // Names are judged after backslashes become slashes, which is why the message shows
    // "a/../../x". 0x80000000 is the first size past the per-file limit. "longer" declares one
    // byte less than its stream yields, so output beyond the declared size fails the
    // decompression. "stored" declares 3 bytes but holds 6, and that mismatch is reported as a CRC
    // error.
    const struct {
        Entry entry;
        std::string error;
    } cases[] = {
        {{.name = "../x", .data = "x"}, "zip: unsafe name ../x"},
        {{.name = "/x", .data = "x"}, "zip: unsafe name /x"},
        {{.name = "C:x", .data = "x"}, "zip: unsafe name C:x"},
        {{.name = "a//b", .data = "x"}, "zip: unsafe name a//b"},
        {{.name = "./a", .data = "x"}, "zip: unsafe name ./a"},
        {{.name = "a/./b", .data = "x"}, "zip: unsafe name a/./b"},
        {{.name = "a\\..\\..\\x", .data = "x"}, "zip: unsafe name a/../../x"},
        {{.name = "bell\a", .data = "x"}, "zip: unsafe name bell\a"},
        {{.name = "secret", .data = "x", .flags = 1}, "zip: secret is encrypted"},
        {{.name = "bz", .data = "x", .method = 12, .raw = "x"}, "zip: bz uses an unsupported compression (12)"},
        {{.name = "huge", .data = "x", .size = 0x80000000u}, "zip: huge is too big"},
        {{.name = "hugec", .data = "x", .compressedSize = 0x80000000u}, "zip: hugec is too big"},
        {{.name = "sig", .data = "x", .badLocalSignature = true}, "zip: damaged entry sig"},
        {{.name = "short", .data = "x", .method = 0, .compressedSize = 5000}, "zip: short is cut short"},
        {{.name = "junk", .data = data, .raw = std::string("\xff\xff\xff\xff", 4)}, "zip: junk won't decompress"},
        {{.name = "trunc", .data = data, .raw = deflated.substr(0, deflated.size() / 2)},
         "zip: trunc won't decompress"},
        {{.name = "longer", .data = data, .raw = deflated, .size = static_cast<uint32_t>(data.size() - 1)},
         "zip: longer won't decompress"},
        {{.name = "bomb", .data = "x", .raw = "xx", .size = 1000000}, "zip: bomb won't decompress"},
        {{.name = "crc", .data = data, .crc = 1234}, "zip: crc is damaged (CRC)"},
        {{.name = "stored", .data = "abcdef", .method = 0, .size = 3}, "zip: stored is damaged (CRC)"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that "first" below can only come from the current archive.
        fs::remove_all(out);
        std::string error;
        // A good entry first: it stays; nothing after the bad one is written.
        EXPECT_FALSE(extract(ziptest::build({{.name = "first", .data = "1"}, c.entry, {.name = "after", .data = "2"}}),
                             error))
            << c.error;
        EXPECT_EQ(error, c.error);
        // These errors surface when their entry is reached, after earlier entries have been
        // written. Name clashes and an excessive total are different: they are refused before the
        // first write.
        EXPECT_TRUE(fs::exists(out / "first")) << c.error;
        EXPECT_FALSE(fs::exists(out / "after")) << c.error;
        // Only the parent folder is compared, so a partial file that the failing entry left
        // directly in the output folder would be accepted.
        for (const auto& f : fs::recursive_directory_iterator(out)) {
            EXPECT_EQ(f.path().parent_path(), out) << f.path(); // nothing outside, nothing deeper
        }
    }
    // From the output folder both "../x" and "a/../../x" would land here.
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(UpdateZip, UnwritableOutput) {
    // A folder where the file should go.
    fs::create_directories(out / "f");
    std::string error;
    EXPECT_FALSE(extract(ziptest::build({{.name = "f", .data = "x"}}), error));
    EXPECT_EQ(error, "can't write " + update::toUtf8(out / "f") + " (disk full?)");
}

} // namespace
