#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// Why a file was not read.
enum class ReadFailure { Missing, NotAFile, TooLarge, Unreadable };

// Opens a file for reading only when it is a regular file of at most
// maxBytes: the open does not block (a named pipe would wait for a writer
// forever) and fstat looks at what was opened, so a link to a device or a
// pipe is refused too. Returns the descriptor, or -1 with `why` (a short
// phrase after the path: "is not a file", "is larger than 1 MB", "can't be
// read (...)") and the failure kind.
int openRegularFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& why,
                    ReadFailure* failure = nullptr);

// Reads a whole file opened as above. A file that grows past maxBytes while
// it is read is refused as well, so nothing larger is ever held.
bool readFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes, std::string& why,
              ReadFailure* failure = nullptr);

// "1 MB", "512 KB" or "100 bytes": a limit as the messages above state it.
std::string sizeText(std::size_t bytes);

}  // namespace platform
