// Reading a file that comes from outside the program (the application bundle's property lists,
// the JavaScript bundle) without trusting it: only a regular file is read, never more than a
// limit, and never by waiting on something that has no end (a FIFO, a device, /proc/kmsg).
#pragma once

#include <cstddef>
#include <string>

// Reads the whole of the regular file at `path` into `*bytes`, `max_bytes` at most. Answers
// false with `*error` set to one plain reason (it does not exist, it is a folder or a device, it
// is larger than the limit, a read would block or failed); `*bytes` is then empty. Symbolic
// links are followed, and what they lead to must be a regular file too. Any thread.
bool ReadBoundedFile(const std::string& path, std::size_t max_bytes, std::string* bytes,
                     std::string* error);
