#include "objc.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace objc {
namespace {

struct Registry {
  std::mutex mutex;
  // Records are never removed, so the Class pointers handed out stay valid for the process.
  std::map<std::string, std::unique_ptr<ClassRecord>> by_name;
  std::unordered_map<std::type_index, Class> by_type;
};

// Reached from static initialisers of other translation units, so it must exist before any of
// them runs; it is never destroyed, so classes stay readable during exit.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

Class RegisterClass(std::string name, std::type_index type,
                    std::function<std::shared_ptr<NSObject>()> make) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto [it, inserted] = registry.by_name.try_emplace(name, nullptr);
  if (!inserted) return it->second.get();
  it->second.reset(new ClassRecord{std::move(name), type, std::move(make)});
  registry.by_type.try_emplace(type, it->second.get());
  return it->second.get();
}

Class LookUpClass(const std::string& name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.by_name.find(name);
  return it == registry.by_name.end() ? nullptr : it->second.get();
}

Class ClassForType(std::type_index type) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.by_type.find(type);
  return it == registry.by_type.end() ? nullptr : it->second;
}

Class ClassOfObject(const NSObject& object) { return ClassForType(typeid(object)); }

}  // namespace objc

namespace {

// One stack per thread: each open scope is the index where its objects begin.
struct AutoreleaseStack {
  std::vector<std::size_t> scope_starts;
  std::vector<std::shared_ptr<NSObject>> objects;
};

AutoreleaseStack& ThisThreadsStack() {
  thread_local AutoreleaseStack stack;
  return stack;
}

}  // namespace

AutoreleasePoolToken objc_autoreleasePoolPush() {
  AutoreleaseStack& stack = ThisThreadsStack();
  stack.scope_starts.push_back(stack.objects.size());
  return stack.scope_starts.size();
}

void objc_autoreleasePoolPop(AutoreleasePoolToken token) {
  AutoreleaseStack& stack = ThisThreadsStack();
  if (token == 0 || token > stack.scope_starts.size()) {
    throw NSException(NSInvalidArgumentException,
                      "autorelease scope token is not open on this thread");
  }
  std::size_t first = stack.scope_starts[token - 1];
  stack.scope_starts.resize(token - 1);
  // Released newest first; moved out before release so that a destructor that autoreleases
  // again finds a consistent stack.
  std::vector<std::shared_ptr<NSObject>> released(
      std::make_move_iterator(stack.objects.begin() + first),
      std::make_move_iterator(stack.objects.end()));
  stack.objects.resize(first);
  while (!released.empty()) released.pop_back();
}

void objc_autorelease(std::shared_ptr<NSObject> object) {
  AutoreleaseStack& stack = ThisThreadsStack();
  if (stack.scope_starts.empty()) return;
  stack.objects.push_back(std::move(object));
}

NSException::NSException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)) {}
