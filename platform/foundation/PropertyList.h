// Reading property lists (XML or binary) into foundation objects: dictionaries, arrays,
// strings, numbers (booleans, integers, reals). Other value kinds (dates, data) are skipped.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Foundation.h"

// The property list in `bytes`, or null with `*error` set to why it is not one.
std::shared_ptr<NSObject> ParsePropertyList(std::string_view bytes, std::string* error);

// The property list in the file at `path`, or null with `*error` set (missing, unreadable or
// malformed file).
std::shared_ptr<NSObject> ReadPropertyListFile(const std::string& path, std::string* error);

// The same for a file whose top level must be a dictionary, as every file of the application
// bundle that the program reads is; anything else is an error.
std::shared_ptr<NSDictionary> ReadPropertyListDictionary(const std::string& path,
                                                         std::string* error);
