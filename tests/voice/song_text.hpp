#pragma once
// A song from its file text, for tests that sing or judge a small fixture.

#include <gtest/gtest.h>

#include <string>

#include "song/song.hpp"

namespace testsong {

inline song::Song parsed(const char* text) {
    song::Song s;
    std::string error;
    EXPECT_TRUE(song::parse(text, s, &error)) << error;
    return s;
}

}  // namespace testsong
