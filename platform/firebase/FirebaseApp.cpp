/*
 * Keeps one process-wide default app, built by configure from GoogleService-Info.plist: it refuses
 * a second configure, requires five non-empty string values, publishes the app, then hooks its
 * analytics engine onto the application delegate.
 */
#include "FirebaseApp.h"

#include "platform/firebase/Analytics.h"
#include "platform/firebase/AppDelegateProxy.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PropertyList.h"

namespace firebase {
namespace {

std::shared_ptr<App>& DefaultAppSlot() {
  // Allocated once and never freed, so the default app is not destroyed during static teardown.
  static auto* slot = new std::shared_ptr<App>;
  return *slot;
}

constexpr const char* kConfigurationFile = "GoogleService-Info";

[[noreturn]] void Refuse(const std::string& reason) {
  throw NSException("com.firebase.core", reason);
}

std::string Required(const NSDictionary& configuration, const char* key) {
  auto value = configuration.objectForKey<NSString>(key);
  // A missing key, a value that is not a string (say a number) and an empty string all refuse
  // alike.
  if (value == nullptr || value->UTF8String().empty()) {
    Refuse(std::string("`") + kConfigurationFile + ".plist` has no string value for " + key);
  }
  return value->UTF8String();
}

}  // namespace

App::App(Options options)
    : google_app_id_(std::move(options.google_app_id)),
      client_id_(std::move(options.client_id)),
      reversed_client_id_(std::move(options.reversed_client_id)),
      project_id_(std::move(options.project_id)),
      bundle_id_(std::move(options.bundle_id)),
      analytics_(std::make_shared<Analytics>()) {}

std::shared_ptr<App> App::defaultApp() { return DefaultAppSlot(); }

void App::configure() {
  if (DefaultAppSlot() != nullptr) Refuse("Default app has already been configured.");
  auto url = NSBundle::mainBundle()->URLForResource(kConfigurationFile, "plist");
  if (url == nullptr) {
    Refuse(std::string("`FirebaseApp.configure()` could not find a valid ") + kConfigurationFile +
           ".plist in your project.");
  }
  std::string error;
  auto configuration = ReadPropertyListDictionary(url->path(), &error);
  if (configuration == nullptr) {
    Refuse(std::string("`FirebaseApp.configure()` could not read ") + kConfigurationFile +
           ".plist: " + error);
  }
  Options options;
  options.google_app_id = Required(*configuration, "GOOGLE_APP_ID");
  options.client_id = Required(*configuration, "CLIENT_ID");
  options.reversed_client_id = Required(*configuration, "REVERSED_CLIENT_ID");
  options.project_id = Required(*configuration, "PROJECT_ID");
  options.bundle_id = Required(*configuration, "BUNDLE_ID");
  // All five values are read before the app is made, so any refusal leaves the slot null and
  // configure may be tried again.
  auto app = std::make_shared<App>(std::move(options));
  DefaultAppSlot() = app;
  // The slot is set before hooking on, and the app stays configured whether or not the hook
  // attached.
  AttachAppDelegateProxy(app->analytics());
}

void App::ResetForTesting() { DefaultAppSlot() = nullptr; }

}  // namespace firebase
