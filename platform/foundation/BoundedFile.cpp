#include "BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string SizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool ReadBoundedFile(const std::string& path, std::size_t max_bytes, std::string* bytes,
                     std::string* error) {
  bytes->clear();
  // Non-blocking, so that opening a FIFO without a writer, or reading a file that never has
  // data, answers at once instead of holding the caller for ever. Regular files ignore it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  auto fail = [&](std::string why) {
    close(fd);
    bytes->clear();
    std::string().swap(*bytes);
    *error = std::move(why);
    return false;
  };
  struct stat info;
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail("it is a folder, not a file");
  if (!S_ISREG(info.st_mode)) return fail("it is not a regular file");
  if (info.st_size > 0 && static_cast<std::size_t>(info.st_size) > max_bytes)
    return fail("larger than " + SizeText(max_bytes));
  // The size that stat reports is only a hint: files under /proc report none and yield more.
  if (info.st_size > 0) bytes->reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      if (bytes->size() + static_cast<std::size_t>(count) > max_bytes)
        return fail("larger than " + SizeText(max_bytes));
      bytes->append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return fail("reading it would wait for data that may never come");
    } else if (errno != EINTR) {
      return fail(std::strerror(errno));
    }
  }
  close(fd);
  return true;
}
