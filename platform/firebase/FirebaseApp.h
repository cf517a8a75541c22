// The cloud-services SDK's app: configured once per process from GoogleService-Info.plist in
// the main bundle. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Foundation.h"

namespace firebase {

class Analytics;

class App : public NSObject {
 public:
  // The default app, or null before configure.
  static std::shared_ptr<App> defaultApp();
  // Configures the default app from the main bundle's GoogleService-Info.plist. Raises an
  // NSException when the file is missing or malformed, or a default app exists already. Then
  // hooks the SDK onto the shared application's delegate (see AppDelegateProxy.h).
  static void configure();
  // Tests only: forgets the default app, so that each test can configure its own. A hook made
  // by the forgotten app stays on its application and from then on observes nothing.
  static void ResetForTesting();

  // The configuration's values, as the file names them.
  const std::string& googleAppID() const { return google_app_id_; }
  const std::string& clientID() const { return client_id_; }
  const std::string& reversedClientID() const { return reversed_client_id_; }
  const std::string& projectID() const { return project_id_; }
  const std::string& bundleID() const { return bundle_id_; }

  // The app's analytics engine, made with it.
  const std::shared_ptr<Analytics>& analytics() const { return analytics_; }

  struct Options {
    std::string google_app_id, client_id, reversed_client_id, project_id, bundle_id;
  };
  explicit App(Options options);

 private:
  std::string google_app_id_, client_id_, reversed_client_id_, project_id_, bundle_id_;
  std::shared_ptr<Analytics> analytics_;
};

}  // namespace firebase
