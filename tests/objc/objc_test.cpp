/*
 * Tests the objc layer's class registry, objc::Self and its per-thread autorelease scopes. Tracked
 * appends its name to `released` when it is destroyed, so a test can read back which objects were
 * freed and in what order. The registry tests check lookup by registered name, by type and by
 * instance, and that a name already taken keeps its first class. The autorelease tests push and
 * pop scopes, and check the release order, that popping an outer scope also closes the inner ones,
 * that popping a closed scope throws, and that scopes belong to one thread.
 */
#include "platform/objc/objc.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Shared by every test in this file, so each autorelease test clears it before it starts.
std::vector<std::string> released;

struct Tracked : NSObject {
  explicit Tracked(std::string name = "") : name(std::move(name)) {}
  ~Tracked() override { released.push_back(name); }
  std::string name;
};
struct Other : NSObject {};

OBJC_REGISTER_CLASS(Tracked);
OBJC_REGISTER_CLASS_AS(Other, "BMOther");

TEST(ClassRegistryTest, FindsClassesByNameTypeAndInstance) {
  objc::Class tracked = objc::ClassOf<Tracked>();
  ASSERT_NE(tracked, nullptr);
  EXPECT_EQ(tracked->name, "Tracked");
  EXPECT_EQ(objc::LookUpClass("Tracked"), tracked);
  EXPECT_EQ(objc::ClassOf<Other>()->name, "BMOther");
  EXPECT_EQ(objc::LookUpClass("Other"), nullptr);  // only under its registered name
  EXPECT_EQ(objc::LookUpClass("Missing"), nullptr);

  // make() builds a new instance through the registered factory, and ClassOfObject maps that
  // instance back to the same Class.
  auto instance = tracked->make();
  EXPECT_NE(std::dynamic_pointer_cast<Tracked>(instance), nullptr);
  EXPECT_EQ(objc::ClassOfObject(*instance), tracked);
}

TEST(ClassRegistryTest, KeepsTheFirstClassRegisteredUnderAName) {
  objc::Class first = objc::ClassOf<Tracked>();
  // A second registration under a name already taken returns the class registered first, and its
  // factory is ignored, as the make() below shows.
  EXPECT_EQ(objc::RegisterClass("Tracked", typeid(Other), [] { return std::make_shared<Other>(); }),
            first);
  EXPECT_NE(std::dynamic_pointer_cast<Tracked>(objc::LookUpClass("Tracked")->make()), nullptr);
}

TEST(SelfTest, SharesOwnershipWithTheOwnerWhateverBaseItIsTypedAs) {
  struct Interface {
    virtual ~Interface() = default;
  };
  struct Both : NSObject, Interface {};
  auto object = std::make_shared<Both>();
  // Self builds shared ownership from a raw pointer. A use_count of 2 shows it joins object's
  // control block, and the weak pointer expiring after both resets shows no other owner remains.
  std::shared_ptr<Interface> self = objc::Self<Interface>(object.get());
  EXPECT_EQ(self.get(), static_cast<Interface*>(object.get()));
  EXPECT_EQ(object.use_count(), 2);
  std::weak_ptr<Interface> weak = self;
  self.reset();
  object.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(AutoreleaseTest, ClosingAScopeReleasesWhatWasPutInWhileItWasOpen) {
  released.clear();
  AutoreleasePoolToken outer = objc_autoreleasePoolPush();
  objc_autorelease(std::make_shared<Tracked>("outer"));
  AutoreleasePoolToken inner = objc_autoreleasePoolPush();
  objc_autorelease(std::make_shared<Tracked>("inner-1"));
  objc_autorelease(std::make_shared<Tracked>("inner-2"));
  EXPECT_TRUE(released.empty());

  objc_autoreleasePoolPop(inner);
  // Newest first: inner-2 went in after inner-1, so it is released before it. "outer" stays alive
  // until its own scope is popped.
  EXPECT_EQ(released, (std::vector<std::string>{"inner-2", "inner-1"}));
  objc_autoreleasePoolPop(outer);
  EXPECT_EQ(released.back(), "outer");
}

TEST(AutoreleaseTest, ClosingAnOuterScopeClosesTheScopesStillOpenInsideIt) {
  released.clear();
  AutoreleasePoolToken outer = objc_autoreleasePoolPush();
  // The inner token is dropped on purpose, so this scope is only closed through the outer pop.
  objc_autoreleasePoolPush();
  objc_autorelease(std::make_shared<Tracked>("forgotten inner"));
  objc_autoreleasePoolPop(outer);
  EXPECT_EQ(released, std::vector<std::string>{"forgotten inner"});
  EXPECT_THROW(objc_autoreleasePoolPop(outer), NSException);  // already closed
}

TEST(AutoreleaseTest, WithoutAnOpenScopeAnObjectIsReleasedAtOnce) {
  released.clear();
  // With no scope open, autorelease destroys the object before it returns.
  objc_autorelease(std::make_shared<Tracked>("unscoped"));
  EXPECT_EQ(released, std::vector<std::string>{"unscoped"});
}

TEST(AutoreleaseTest, ScopesBelongToTheirThread) {
  released.clear();
  AutoreleasePoolToken token = objc_autoreleasePoolPush();
  // The main thread's open scope does not count here. This thread has none, so its object is
  // released at once, and popping any token on it throws.
  std::thread([] {
    objc_autorelease(std::make_shared<Tracked>("other thread"));  // no scope open there
    EXPECT_THROW(objc_autoreleasePoolPop(1), NSException);
  }).join();
  EXPECT_EQ(released, std::vector<std::string>{"other thread"});
  objc_autoreleasePoolPop(token);
}

}  // namespace
