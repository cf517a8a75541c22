// Application bundle folders laid out for a benchmark: the package's own files beside a
// main.jsbundle of the benchmark's choosing, in a temporary folder removed with the object.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

class TempBundle {
 public:
  // `main_jsbundle` is the bundle's source text.
  explicit TempBundle(const std::string& main_jsbundle);
  ~TempBundle();
  TempBundle(const TempBundle&) = delete;
  TempBundle& operator=(const TempBundle&) = delete;

  const std::string& path() const { return path_; }
  // Makes main.jsbundle `size` bytes long without writing its data (a sparse file).
  void MakeMainBundleSparse(std::size_t size) const;

 private:
  std::string path_;
};

// js/main.jsbundle as the repository has it.
std::string SampleBundleSource();

// A bundle of a few lines that registers the app's component.
std::string SmallBundle();

// `text` followed by small functions, then a comment, to exactly `size` bytes (never cut
// short): a bundle that costs JavaScriptCore about what real code of that size costs to parse.
std::string Padded(std::string text, std::size_t size);

}  // namespace bench
