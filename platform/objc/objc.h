// The object runtime that the frameworks rest on: reference-counted objects whose ownership is
// in their types, the class registry behind `class` and NSStringFromClass, autorelease scopes,
// and the exception type that frameworks raise.
//
// Ownership: a std::shared_ptr owns (strong), a std::weak_ptr observes (weak), a raw pointer
// neither owns nor observes and is only valid for the call it is passed to. Objects are made by
// factories that hand back a std::shared_ptr; their identity cannot be copied.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;
  virtual ~NSObject() = default;
};

namespace objc {

// The strong reference through which `object` is owned, typed as one of its bases: the C++
// spelling of `self` when an object hands itself to someone. `object` must be owned by a
// std::shared_ptr already, as every object made by a factory is.
template <class T>
std::shared_ptr<T> Self(T* object) {
  return std::shared_ptr<T>(dynamic_cast<const NSObject*>(object)->weak_from_this().lock(), object);
}

// A registered class. Registered classes live for the whole process; a Class is a plain
// pointer to one of them, or null.
struct ClassRecord {
  std::string name;
  std::type_index type;
  // Makes one instance by the class's plain initialisation.
  std::function<std::shared_ptr<NSObject>()> make;
};
using Class = const ClassRecord*;

// Adds a class to the registry. Called from static initialisers, when the program is loaded;
// later registrations under a name already taken are ignored, as the loader keeps the first.
Class RegisterClass(std::string name, std::type_index type,
                    std::function<std::shared_ptr<NSObject>()> make);

// The class registered under `name`, or null.
Class LookUpClass(const std::string& name);

// The class registered for the C++ type `type`, or null.
Class ClassForType(std::type_index type);

// The message `class` sent to a class: its registered record. The class must be registered.
template <class T>
Class ClassOf() {
  return ClassForType(typeid(T));
}

// The class of an instance: the registered class of its most derived type, or null.
Class ClassOfObject(const NSObject& object);

// Registers each class once at load. Nothing of the class's own code runs then: the factory
// is kept for whoever instantiates the class later (for example the application main function).
template <class T>
class ClassRegistration {
 public:
  explicit ClassRegistration(std::string name)
      : record_(RegisterClass(std::move(name), typeid(T), [] {
          return std::static_pointer_cast<NSObject>(std::make_shared<T>());
        })) {}
  Class get() const { return record_; }

 private:
  Class record_;
};

}  // namespace objc

// Registers class T under its own name at load, like a class's implementation does in the
// object runtime; OBJC_REGISTER_CLASS_AS names it differently.
#define OBJC_REGISTER_CLASS_AS(T, name) \
  static const ::objc::ClassRegistration<T> objc_class_registration_##T { name }
#define OBJC_REGISTER_CLASS(T) OBJC_REGISTER_CLASS_AS(T, #T)

// Autorelease scopes. Push opens a scope and gives its token; Pop closes the scope with that
// token (and any still open inside it) and releases every object autoreleased while it was
// open. Scopes belong to the thread that opened them.
using AutoreleasePoolToken = std::size_t;
AutoreleasePoolToken objc_autoreleasePoolPush();
void objc_autoreleasePoolPop(AutoreleasePoolToken token);
// Puts one strong reference into the innermost open scope of this thread; with no scope open
// the reference is released at once (and the object with it, if nothing else holds it).
void objc_autorelease(std::shared_ptr<NSObject> object);

// What frameworks raise. A failure that escapes a delegate callback ends the application with
// the exception's name and reason.
class NSException : public std::exception {
 public:
  NSException(std::string name, std::string reason);
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
};

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
