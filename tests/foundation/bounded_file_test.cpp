/*
 * Tests ReadBoundedFile, which takes a path and a byte limit and either returns true with the
 * whole contents or false with a reason. The fixture makes a temporary folder named by process id,
 * where Write puts files in binary mode. Regular files, and links to them, are read when they are
 * at or under the limit. Folders, FIFOs, links to devices, missing files and anything over the
 * limit are refused, and the output is left empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/BoundedFile.h"

namespace {

namespace fs = std::filesystem;

class BoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("bounded_file_test." + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path folder_;
};

TEST_F(BoundedFileTest, ReadsARegularFileUpToTheLimit) {
  std::string bytes, error;
  // Exactly at the limit is accepted: ten bytes with a limit of 10.
  EXPECT_TRUE(ReadBoundedFile(Write("ten", "0123456789"), 10, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_TRUE(ReadBoundedFile(Write("empty", ""), 10, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "");
  fs::create_symlink(folder_ / "ten", folder_ / "link");
  // The link is followed, so the target's type and size decide the result.
  EXPECT_TRUE(ReadBoundedFile(folder_ / "link", 10, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "0123456789");
}

// Each of these once held the reader for ever or let it grow without end.
TEST_F(BoundedFileTest, RefusesWhatIsNotABoundedRegularFile) {
  std::string fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder_ / "zero");
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {Write("eleven", "0123456789a"), "larger than 10 bytes"},
      {folder_ / "missing", "No such file or directory"},
      {folder_.string(), "it is a folder, not a file"},
      {fifo, "it is not a regular file"},
      {folder_ / "zero", "it is not a regular file"},
      // Reports a size of 0 and yields megabytes.
      {"/proc/self/pagemap", "larger than 10 bytes"},
  };
  for (const Case& c : cases) {
    // bytes starts out non-empty, so the check below shows that a refusal clears the output rather
    // than leaving the old value.
    std::string bytes = "stale", error;
    EXPECT_FALSE(ReadBoundedFile(c.path, 10, &bytes, &error)) << c.path;
    EXPECT_EQ(error, c.why) << c.path;
    EXPECT_EQ(bytes, "") << c.path;
  }
}

}  // namespace
