/*
 * Builds the application folders and bundle texts that benchmarks point the host at. TempBundle
 * makes a unique folder with mkdtemp, copies three package files from HOST_SOURCE_DIR into it
 * beside a main.jsbundle written from the given text, and removes the folder when destroyed.
 * SmallBundle, SampleBundleSource and Padded supply that text, Padded growing a bundle toward an
 * exact byte size.
 */
#include "bench_bundle.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  // Truncates any existing file. A failed open or write shows as the stream's state after the
  // write and is thrown.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TempBundle::TempBundle(const std::string& main_jsbundle) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "brindlemart_bench.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the string's own buffer, which then names the folder
  // made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  for (const char* name :
       {"Info.plist", "BrindlemartV3.entitlements", "GoogleService-Info.plist"}) {
    // copy_file throws when a source is missing or the target already exists.
    std::filesystem::copy_file(std::filesystem::path(HOST_SOURCE_DIR) / name,
                               std::filesystem::path(path_) / name);
  }
  WriteFile(path_ + "/main.jsbundle", main_jsbundle);
}

TempBundle::~TempBundle() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempBundle::MakeMainBundleSparse(std::size_t size) const {
  // resize_file extends the file with unwritten zero bytes, or cuts it when `size` is smaller.
  std::filesystem::resize_file(path_ + "/main.jsbundle", size);
}

std::string SampleBundleSource() { return ReadFile(SAMPLE_BUNDLE); }

std::string SmallBundle() {
  return "app.addURLListener(function (event) {});\n"
         "app.registerComponent('BrindlemartV3', function (props) {\n"
         "  return { type: 'screen', props: {}, children: [\n"
         "    { type: 'header', props: {}, children: ['Brindlemart'] }] };\n"
         "});\n";
}

std::string Padded(std::string text, std::size_t size) {
  text += "\n";
  char line[128];
  // Three bytes are kept back for the shortest closing comment, "//" plus "\n".
  for (int i = 0;; ++i) {
    int length = std::snprintf(
        line, sizeof line,
        "function pad%07d(a, b) { var c = a * %d + b; return c > 0 ? c : -c; }\n", i, i % 97);
    // Room is left for the comment that fills up to the exact size.
    if (text.size() + static_cast<std::size_t>(length) + 3 > size) break;
    text.append(line, static_cast<std::size_t>(length));
  }
  // Only with at least three bytes left: after "//", size - text.size() - 1 spaces and "\n" end
  // exactly at `size`. At 1000 of 1010 that gives 1002, seven spaces to 1009, and then 1010.
  if (text.size() + 3 <= size) {
    text += "//";
    text.append(size - text.size() - 1, ' ');
    text += "\n";
  }
  return text;
}

}  // namespace bench
