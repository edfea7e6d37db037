// SMC1/SMC2 static meshes, FMS model sets and ZMB1 skinned meshes: headers,
// sizes, refusals, hostile counts and the SMC round trip.
#include "assets/asset_io.hpp"
#include "assets/model_set.hpp"
#include "assets/skinned_mesh.hpp"
#include "assets/static_mesh.hpp"
#include "format_test_util.hpp"

#include <gtest/gtest.h>

using namespace assets;
using formattest::readError;

namespace {

// The base mesh for the SMC tests: two triangles that share the edge 1-2, with no groups. The
// vertices differ in x and in one colour channel, so swapped ones are noticed, and the second
// marker's name is too long for its field.
StaticMesh twoTriangles() {
    StaticMesh m;
    for (int i = 0; i < 4; ++i)
        m.vertices.push_back({{float(i), 1.0f, 2.0f}, {0.0f, 1.0f, 0.0f}, {0.5f, 0.25f, float(i) / 4}});
    m.indices = {0, 1, 2, 2, 1, 3};
    m.markers.push_back({"mast", 1, {1, 2, 3}, {4, 5, 6}});
    m.markers.push_back({"a-very-long-marker-name", 2, {0, 0, 0}, {0, 0, 1}});
    return m;
}

// Builds a header alone. A negative g leaves the group count out, which is right for SMC1 and
// makes an SMC2 header one field short. The 64-bit type keeps every 32-bit count usable.
std::vector<uint8_t> smcHeader(const char* tag, uint32_t v, uint32_t i, uint32_t m, int64_t g = -1) {
    ByteWriter b;
    b.tag(tag);
    b.u32(v);
    b.u32(i);
    b.u32(m);
    if (g >= 0) b.u32(static_cast<uint32_t>(g));
    return b.data();
}

// Writes consecutive values from base, so each component can be told apart after reading. Nine
// floats are position, normal and colour; eleven add the two extra values of a wide vertex.
void appendVertex(ByteWriter& b, float base, int floats = 9) {
    for (int k = 0; k < floats; ++k) b.f32(base + float(k));
}

} // namespace

// Groups are checked against the six indices of the base mesh. A range starting at 2 splits a
// triangle, and one of 6 indices starting at 3 ends at 9, past the last index.
TEST(StaticMeshGroups, ValidationTable) {
    struct Case { std::vector<IndexGroup> groups; std::string error; };
    const Case cases[] = {
        {{}, ""},
        {{{"hull", 0, 3}, {"deck", 3, 3}}, ""},
        {{{"hull", 0, 3}, {"deck", 2, 3}}, "group deck: not whole triangles"},
        {{{"hull", 0, 3}, {"deck", 0, 3}}, "group hull and deck overlap"},
        {{{"hull", 0, 6}, {"deck", 3, 3}}, "group hull and deck overlap"},
        {{{"hull", 0, 3}, {"hull", 3, 3}}, "group hull named twice"},
        {{{"hull", 0, 6}, {"empty", 6, 0}, {"none", 3, 0}}, ""}, // empty groups never overlap
        {{{"deck", 3, 6}}, "group deck: past the indices"},
        {{{"", 0, 3}}, "group name must be 1-15 characters"},
        {{{"sixteen-chars-xx", 0, 3}}, "group name must be 1-15 characters"},
        {{{std::string("de\0ck", 5), 0, 3}}, "group name must be 1-15 characters"},
        {{{"fifteen-chars-x", 0, 3}}, ""},
    };
    for (const Case& c : cases) {
        StaticMesh m = twoTriangles();
        m.groups = c.groups;
        std::string error;
        // The mesh is valid exactly when the case expects no text, and the message is compared
        // only for refusals.
        EXPECT_EQ(m.validateGroups(&error), c.error.empty()) << c.error;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(Smc, WriteReadRoundTripPicksTheVersion) {
    StaticMesh m = twoTriangles();
    std::string error;
    const std::string v1 = formattest::scratch("mesh1.smc");
    ASSERT_TRUE(saveSmc(v1, m, &error)) << error;
    std::vector<uint8_t> bytes = formattest::readBytes(v1);
    // 16 header bytes, 36 per vertex, 4 per index and 44 per marker (16 name, 4 kind, 24 for two
    // vectors): 16 + 144 + 24 + 88 = 272.
    ASSERT_EQ(bytes.size(), 16 + 4 * 36 + 6 * 4 + 2 * 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SMC1");

    // Adding groups is the only change, so the different tag and size below come from them alone.
    m.groups = {{"hull", 0, 3}, {"deck", 3, 3}};
    const std::string v2 = formattest::scratch("mesh2.smc");
    ASSERT_TRUE(saveSmc(v2, m, &error)) << error;
    bytes = formattest::readBytes(v2);
    // The header grows by the group count and each group adds a 16-byte name and two 32-bit
    // fields: 272 + 4 + 48 = 324.
    ASSERT_EQ(bytes.size(), 20 + 4 * 36 + 6 * 4 + 2 * 44 + 2 * 24u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SMC2");

    StaticMesh back;
    ASSERT_TRUE(loadSmc(v2, back, &error)) << error;
    ASSERT_EQ(back.vertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.vertices[i].position, m.vertices[i].position);
        EXPECT_EQ(back.vertices[i].color, m.vertices[i].color);
    }
    EXPECT_EQ(back.indices, m.indices);
    ASSERT_EQ(back.markers.size(), 2u);
    EXPECT_EQ(back.markers[0].name, "mast");
    EXPECT_EQ(back.markers[0].kind, 1u);
    EXPECT_EQ(back.markers[0].second, glm::vec3(4, 5, 6));
    EXPECT_EQ(back.markers[1].name, "a-very-long-mar"); // 15 bytes survive
    ASSERT_EQ(back.groups.size(), 2u);
    EXPECT_EQ(back.groups[1].name, "deck");
    EXPECT_EQ(back.groups[1].firstIndex, 3u);

    // A mesh with nothing in it is still a valid file.
    StaticMesh empty;
    const std::string e = formattest::scratch("empty.smc");
    ASSERT_TRUE(saveSmc(e, empty, &error));
    // Reads into the record that still holds the previous mesh, so old vertices and markers must
    // be cleared by a successful load too.
    ASSERT_TRUE(loadSmc(e, back, &error)) << error;
    EXPECT_TRUE(back.vertices.empty() && back.markers.empty());
}

// The writer validates before it touches the disk, so a mesh it could not read back never becomes
// a file.
TEST(Smc, WriterRefusesWhatTheReaderWould) {
    struct Case { void (*change)(StaticMesh&); std::string error; };
    // 4 is one past the last of the four vertices. The 4097 groups share one name, and it is the
    // duplicate that gets reported, not the count.
    const Case cases[] = {
        {[](StaticMesh& m) { m.indices.back() = 4; }, "index out of range"},
        {[](StaticMesh& m) { m.groups = {{"sixteen-chars-xx", 0, 3}}; }, "group name must be 1-15 characters"},
        {[](StaticMesh& m) { m.groups.assign(4097, {"g", 0, 0}); }, "group g named twice"},
        {[](StaticMesh& m) { m.markers.resize(0x10001); }, "bad counts"},
    };
    for (const Case& c : cases) {
        StaticMesh m = twoTriangles();
        c.change(m);
        const std::string path = formattest::scratch("refused.smc");
        // A file left by an earlier run would make the existence check below fail for the wrong
        // reason.
        std::filesystem::remove(path);
        std::string error;
        EXPECT_FALSE(saveSmc(path, m, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::string error;
    const std::string nowhere = formattest::scratch("no_dir/x.smc");
    EXPECT_FALSE(saveSmc(nowhere, twoTriangles(), &error));
    // The text carries the path, unlike the plain reasons given for bad content.
    EXPECT_EQ(error, "can't write " + nowhere);
}

TEST(Smc, ReaderRefusals) {
    // No groups, so this is an SMC1 file with a 16-byte header; the offsets below depend on that.
    std::vector<uint8_t> good = encodeSmc(twoTriangles());
    std::vector<uint8_t> lastIndexAtCount = good;
    // The sixth index (offset 16 + 144 + 20) set to the vertex count.
    lastIndexAtCount[16 + 144 + 20] = 4;
    std::vector<uint8_t> kind7 = good;
    // Markers start at 16 + 144 + 24 = 184, and the kind follows the 16-byte name, at offset 200.
    kind7[16 + 144 + 24 + 16] = 7; // the first marker's kind
    // Losing even the last byte makes the file truncated, not partly usable.
    std::vector<uint8_t> shortFile(good.begin(), good.end() - 1);
    std::vector<uint8_t> longName = smcHeader("SMC2", 0, 3, 0, 1);
    // Three indices of 0 in a mesh without vertices. They would be out of range too, but the
    // expected error is the name, so groups are checked before indices.
    longName.insert(longName.end(), 12, 0);
    // Sixteen letters fill the field and leave no zero byte, so the name is taken whole and is one
    // character too long.
    for (char ch : std::string("abcdefghijklmnop")) longName.push_back(static_cast<uint8_t>(ch));
    // First index 0 and count 3, a valid range, which leaves the name as the group's only fault.
    longName.insert(longName.end(), {0, 0, 0, 0, 3, 0, 0, 0});

    struct Case { std::vector<uint8_t> bytes; std::string error; };
    const Case cases[] = {
        {{'S', 'M', 'C'}, "not an SMC1/SMC2 file"},
        {{'S', 'M', 'C', '3', 0, 0, 0, 0}, "not an SMC1/SMC2 file"},
        {{'S', 'M', 'C', '1', 0, 0, 0, 0, 0, 0, 0, 0},
         "truncated header"},
        {smcHeader("SMC2", 0, 0, 0), "truncated header"},
        {smcHeader("SMC1", 0x4000001, 0, 0), "bad counts"},
        {smcHeader("SMC1", 0, 0x10000001, 0), "bad counts"},
        {smcHeader("SMC1", 0, 0, 0x10001), "bad counts"},
        {smcHeader("SMC2", 0, 0, 0, 4097), "bad counts"},
        // The largest legal counts in a 20-byte file: refused before sizing the lists.
        {smcHeader("SMC2", 0x4000000, 0x10000000, 0x10000, 4096), "truncated"},
        {shortFile, "truncated"},
        {lastIndexAtCount, "index out of range"},
        {longName, "group name must be 1-15 characters"},
        {smcHeader("SMC1", 0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        // Starts from a filled mesh, because a refused read has to empty the record and not leave
        // the old geometry behind.
        StaticMesh m = twoTriangles();
        EXPECT_EQ(readError(readSmc, c.bytes, m), c.error) << c.error;
        if (!c.error.empty()) {
            EXPECT_TRUE(m.vertices.empty() && m.indices.empty() && m.markers.empty());
        }
    }
    StaticMesh m;
    ASSERT_EQ(readError(readSmc, kind7, m), "");
    // An unknown marker kind is read as 0 and does not make the file invalid.
    EXPECT_EQ(m.markers[0].kind, 0u);
    std::string error;
    EXPECT_FALSE(loadSmc(formattest::scratch("missing.smc"), m, &error));
    EXPECT_EQ(error, "can't open");
}

// Covers the oldest and newest layouts. The version decides how wide a vertex is and whether
// solids are listed or derived, and both are recorded in the set.
TEST(Fms, VersionsPartsAndSolids) {
    // FMS1: narrow vertices, implied solids.
    ByteWriter b1;
    b1.tag("FMS1");
    b1.u32(2);
    b1.name("barrel", 24);
    // The two floats after the name become the implied solid in swapped order: 0.5 is its first
    // size and 1.8 its second.
    b1.f32(1.8f);
    b1.f32(0.5f);
    b1.u32(1);
    b1.u32(3);
    b1.u32(3);
    // Vertex 1 starts at 10, so its position is 10 to 12, its normal 13 to 15 and its colour 16 to
    // 18.
    for (int v = 0; v < 3; ++v) appendVertex(b1, float(v * 10));
    for (uint32_t i = 0; i < 3; ++i) b1.u32(i);
    b1.name("flat", 24);
    b1.f32(1.0f);
    // With 0 as the second float, no solid is implied for this model.
    b1.f32(0.0f);
    // No parts, and FMS1 has no solid count to follow, so the model ends here.
    b1.u32(0);
    ModelSet set;
    ASSERT_EQ(readError(readFms, b1.data(), set), "");
    EXPECT_FALSE(set.wideVertices);
    EXPECT_FALSE(set.solidList);
    ASSERT_EQ(set.models.size(), 2u);
    const Model& barrel = set.models[0];
    EXPECT_EQ(barrel.name, "barrel");
    ASSERT_EQ(barrel.parts.size(), 1u);
    ASSERT_EQ(barrel.parts[0].vertices.size(), 3u);
    EXPECT_EQ(barrel.parts[0].vertices[1].position, glm::vec3(10, 11, 12));
    EXPECT_EQ(barrel.parts[0].vertices[1].color, glm::vec3(16, 17, 18));
    // Narrow vertices store no extra values, and -1 fills both.
    EXPECT_EQ(barrel.parts[0].vertices[1].extra, glm::vec2(-1, -1));
    ASSERT_EQ(barrel.solids.size(), 1u);
    EXPECT_EQ(barrel.solids[0].firstSize, 0.5f);
    EXPECT_EQ(barrel.solids[0].secondSize, 1.8f);
    EXPECT_TRUE(set.models[1].solids.empty());

    // FMS3: wide vertices, listed solids.
    ByteWriter b3;
    b3.tag("FMS3");
    b3.u32(1);
    b3.name("twenty-four-bytes-name-x", 24); // 23 bytes kept
    b3.f32(2.0f);
    b3.f32(0.7f);
    // One part with one vertex and no indices: an empty index list is accepted.
    b3.u32(1);
    b3.u32(1);
    b3.u32(0);
    // Eleven floats from 1 to 11, so the extra pair is 10 and 11.
    appendVertex(b3, 1.0f, 11);
    b3.u32(2);
    // Two solids of five floats each; the second begins with value 5, which is its x.
    for (int k = 0; k < 10; ++k) b3.f32(float(k));
    // The same set is read into again, so the flags and models of the FMS1 file must be replaced.
    ASSERT_EQ(readError(readFms, b3.data(), set), "");
    EXPECT_TRUE(set.wideVertices && set.solidList);
    EXPECT_EQ(set.models[0].name, "twenty-four-bytes-name-");
    EXPECT_EQ(set.models[0].parts[0].vertices[0].extra, glm::vec2(10, 11));
    ASSERT_EQ(set.models[0].solids.size(), 2u);
    EXPECT_EQ(set.models[0].solids[1].x, 5.0f);
}

// A failed read still keeps the models completed before the fault, unlike the mesh readers, which
// empty their record. The number in the message is the zero-based index of the model that failed.
TEST(Fms, FailuresKeepTheModelsBefore) {
    // Writes one complete FMS2 or FMS3 model. Its parts have zero vertices and indices, so only
    // their counts take space.
    auto model = [](ByteWriter& b, uint32_t parts, uint32_t solids) {
        b.name("m", 24);
        b.f32(1.0f);
        b.f32(1.0f);
        b.u32(parts);
        for (uint32_t p = 0; p < parts; ++p) {
            b.u32(0);
            b.u32(0);
        }
        b.u32(solids);
        for (uint32_t s = 0; s < solids * 5; ++s) b.f32(0.0f);
    };
    struct Case { std::vector<uint8_t> bytes; std::string error; size_t models; };
    std::vector<Case> cases;
    cases.push_back({{'F', 'M', 'S', '4', 0, 0, 0, 0}, "not an FMS1/FMS2/FMS3 file", 0});
    cases.push_back({{'F', 'M', 'S', '3', 1, 0}, "truncated header", 0});
    {
        ByteWriter b;
        b.tag("FMS3");
        b.u32(2);
        model(b, 1, 1);
        b.name("m", 24);
        b.f32(0.0f);
        b.f32(0.0f);
        b.u32(0);
        // The count alone is refused, since no solid data follows it. The complete first model
        // stays.
        b.u32(4097);
        cases.push_back({b.data(), "too many solids in model 1", 1});
    }
    {
        ByteWriter b;
        b.tag("FMS3");
        // The count is not refused up front: model 0 is read and kept, and the data runs out at
        // model 1.
        b.u32(0xFFFFFFFFu); // a model count the file cannot hold
        model(b, 0, 0);
        cases.push_back({b.data(), "truncated in model 1", 1});
    }
    {
        ByteWriter b;
        b.tag("FMS2");
        b.u32(1);
        b.name("m", 24);
        b.f32(0.0f);
        b.f32(0.0f);
        // All three counts are far beyond the file, so the reader has to compare them with the
        // bytes left before sizing any list. Model 0 is incomplete and not kept.
        b.u32(0xFFFFFFFFu); // parts
        b.u32(0xFFFFFFFFu); // vertices: 44 x 4G bytes claimed
        b.u32(0xFFFFFFFFu);
        cases.push_back({b.data(), "truncated in model 0", 0});
    }
    for (const Case& c : cases) {
        ModelSet set;
        EXPECT_EQ(readError(readFms, c.bytes, set), c.error);
        EXPECT_EQ(set.models.size(), c.models) << c.error;
    }
    ModelSet set;
    std::string error;
    EXPECT_FALSE(loadFms(formattest::scratch("missing.fms"), set, &error));
    EXPECT_EQ(error, "can't open");
    // A fresh set reads as wide with listed solids after a failed open.
    EXPECT_TRUE(set.wideVertices && set.solidList);
}

namespace {

// A ZMB1 file: V vertices, 3 indices, B bones, the given animations
// (frames each), then raw trailing bytes.
std::vector<uint8_t> zmb1(uint32_t v, uint32_t bones, std::vector<uint32_t> frames) {
    ByteWriter b;
    b.tag("ZMB1");
    b.u32(v);
    b.u32(3);
    b.u32(bones);
    b.u32(static_cast<uint32_t>(frames.size()));
    for (uint32_t i = 0; i < v; ++i) {
        appendVertex(b, float(i));
        // The fourth bone byte is the vertex number, which shows whether bones stay with their
        // vertex.
        const uint8_t bonesOf[4] = {1, 2, 3, static_cast<uint8_t>(i)};
        b.bytes(bonesOf, 4);
        for (int k = 0; k < 4; ++k) b.f32(0.25f);
    }
    // The remainder keeps indices inside the vertex list, and the fallback to 1 avoids dividing by
    // zero when there are no vertices.
    for (uint32_t i = 0; i < 3; ++i) b.u32(i % (v ? v : 1));
    for (size_t a = 0; a < frames.size(); ++a) {
        b.name("walk" + std::to_string(a), 16);
        b.u32(frames[a]);
        b.f32(0.04f);
        // Even animations loop and odd ones don't. 7 is used to show that any nonzero value counts
        // as true.
        b.u32(a % 2 ? 0 : 7);
        // Twelve floats per bone and frame, counted in 64 bits so that large arguments don't wrap.
        for (uint64_t k = 0; k < uint64_t(frames[a]) * bones * 12; ++k) b.f32(float(k));
    }
    return b.data();
}

void appendChunk(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
}

// A count followed by 32-byte name fields. That count also tells the reader how many positions to
// expect in HEAD, which has none of its own.
std::vector<uint8_t> nameChunk(std::vector<std::string> names) {
    ByteWriter b;
    b.tag("NAME");
    b.u32(static_cast<uint32_t>(names.size()));
    for (const std::string& n : names) b.name(n, 32);
    return b.data();
}

} // namespace

TEST(Zmb1, BodyAndAnimations) {
    // 20 for the header, 168 for vertices, 12 for indices, and twice 28 + 1440 for the animations:
    // 3136 bytes.
    const std::vector<uint8_t> bytes = zmb1(3, 3, {10, 10});
    // Two animations of 10 frames over 3 bones after the indices.
    EXPECT_EQ(bytes.size(), 20 + 3 * 56 + 3 * 4 + 2 * (28 + 10 * 3 * 48u));
    SkinnedMesh m;
    ASSERT_EQ(readError(readZmb1, bytes, m), "");
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.vertices[2].position, glm::vec3(2, 3, 4));
    EXPECT_EQ(m.vertices[2].bones[3], 2);
    EXPECT_EQ(m.vertices[2].weights[3], 0.25f);
    // Without a REGN chunk, regions stay at 0.
    EXPECT_EQ(m.vertices[2].region, 0u);
    EXPECT_EQ(m.boneCount, 3u);
    ASSERT_EQ(m.animations.size(), 2u);
    EXPECT_EQ(m.animations[1].name, "walk1");
    EXPECT_TRUE(m.animations[0].loops);
    EXPECT_FALSE(m.animations[1].loops);
    EXPECT_EQ(m.animations[0].timing, 0.04f);
    // 10 frames x 3 bones x 12 floats = 360, filled with 0 to 359, so the last value shows that
    // nothing was shifted.
    ASSERT_EQ(m.animations[0].transforms.size(), 360u);
    EXPECT_EQ(m.animations[0].transforms[359], 359.0f);
    EXPECT_TRUE(m.names.empty() && m.heads.empty());
    EXPECT_FALSE(m.hasRegions);
}

// Chunks after the body are optional and depend on each other in order. A missing, short or
// unknown one ends their reading but never fails the file in these cases.
TEST(Zmb1, OptionalChunks) {
    ByteWriter head;
    head.tag("HEAD");
    head.vec3({1, 2, 3});
    head.vec3({4, 5, 6});
    // One byte for each of the three vertices, with no count, so vertex 2 gets 9.
    const std::vector<uint8_t> regn = {'R', 'E', 'G', 'N', 7, 8, 9};

    struct Case { std::vector<std::vector<uint8_t>> chunks; size_t names, heads; bool regions; };
    // A HEAD cut after one position keeps that one, while a REGN one byte short is dropped whole.
    // Without NAME there is no count, so HEAD and REGN are both ignored.
    const Case cases[] = {
        {{nameChunk({"head", "tail"}), head.data(), regn}, 2, 2, true},
        {{nameChunk({"head", "tail"}), regn}, 2, 0, false}, // REGN only after HEAD
        {{nameChunk({"head", "tail"}), head.data(), {'R', 'E', 'G', 'N', 7, 8}}, 2, 2, false},
        {{nameChunk({"head", "tail"}), {'H', 'E', 'A', 'D', 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}}, 2, 1, false},
        {{{'N', 'A', 'M', 'E', 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0}}, 0, 0, false}, // short NAME
        {{{'X', 'X', 'X', 'X'}, nameChunk({"a"})}, 0, 0, false},
        {{head.data(), regn}, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = zmb1(3, 1, {1});
        for (const auto& chunk : c.chunks) appendChunk(bytes, chunk);
        SkinnedMesh m;
        // The body was complete, so the read succeeds whatever follows it.
        ASSERT_EQ(readError(readZmb1, bytes, m), "");
        EXPECT_EQ(m.names.size(), c.names);
        EXPECT_EQ(m.heads.size(), c.heads);
        EXPECT_EQ(m.hasRegions, c.regions);
        if (c.names == 2) {
            EXPECT_EQ(m.names[1], "tail");
        }
        if (c.heads == 2) {
            EXPECT_EQ(m.heads[1], glm::vec3(4, 5, 6));
        }
        // Also shows that a short REGN leaves no partly assigned regions behind.
        EXPECT_EQ(m.vertices[2].region, c.regions ? 9u : 0u);
    }
}

TEST(Zmb1, RefusalsAndHostileCounts) {
    const std::vector<uint8_t> whole = zmb1(3, 2, {4});
    // Ten bytes fewer end the file inside the transforms of the only animation.
    const std::vector<uint8_t> insideAnimation(whole.begin(), whole.begin() + (whole.size() - 10));
    auto header = [](uint32_t v, uint32_t i, uint32_t b, uint32_t a) {
        ByteWriter w;
        w.tag("ZMB1");
        w.u32(v);
        w.u32(i);
        w.u32(b);
        w.u32(a);
        return w.data();
    };
    // One animation whose frames x bones x 48 wraps 64 bits.
    std::vector<uint8_t> wrapping = header(0, 0, 0xFFFFFFFFu, 1);
    {
        ByteWriter w;
        w.name("x", 16);
        // Together with the bone count in the header, this asks for (2^32 - 1) x (2^32 - 1) x 48
        // bytes, far above 2^64. A plain product would wrap, so the size check has to hold without
        // computing it that way.
        w.u32(0xFFFFFFFFu);
        w.f32(0.0f);
        w.u32(0);
        appendChunk(wrapping, w.data());
    }
    struct Case { std::vector<uint8_t> bytes; std::string error; };
    // The cases with huge counts carry almost no data, so each has to be refused by size and not
    // by a failed allocation. A header of zeros is a valid empty mesh.
    const Case cases[] = {
        {{'Z', 'M', 'B'}, "not a ZMB1 file"},
        {{'Z', 'M', 'B', '1', 0, 0, 0, 0, 0, 0, 0, 0}, "truncated header"},
        {insideAnimation, "truncated"},
        {header(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu), "truncated"},
        {header(0, 0, 7, 0xFFFFFFFFu), "truncated"},
        {wrapping, "truncated"},
        {header(0, 0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        SkinnedMesh m;
        // A leftover value that a refused read must reset to 0, along with the lists.
        m.boneCount = 5;
        EXPECT_EQ(readError(readZmb1, c.bytes, m), c.error) << c.error;
        if (!c.error.empty()) {
            EXPECT_EQ(m.boneCount, 0u);
            EXPECT_TRUE(m.vertices.empty() && m.animations.empty());
        }
    }
    SkinnedMesh m;
    std::string error;
    EXPECT_FALSE(loadZmb1(formattest::scratch("missing.zmb1"), m, &error));
    EXPECT_EQ(error, "can't open");
}
