#pragma once
// A fresh scratch folder per test case (test cases run in parallel).

#include <gtest/gtest.h>

#include <filesystem>

inline std::filesystem::path freshTestDir() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir = std::filesystem::path(VN_TEST_TMP) / "update" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return std::filesystem::absolute(dir);
}
