// Recording doubles of the runtime, the cloud-services SDK and the Google sign-in handler,
// linked into the host's tests in place of the real ones. They record each call the host makes,
// in order, and answer as the test says.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/RootView.h"
#include "platform/uikit/UIKit.h"

struct RecordingPlatform {
  // Calls in order: "defaultApp", "configure", "bridge", "sourceURL", "rootView", "linking.url",
  // "linking.activity", "signin.url".
  std::vector<std::string> calls;

  // How the doubles answer.
  bool has_default_app = false;
  std::string configure_raises;  // non-empty: configure raises with this reason
  bool linking_takes_url = false;
  bool linking_takes_activity = true;
  std::string linking_raises;  // non-empty: the linking handler raises with this reason
  bool signin_takes_url = false;

  // What they were given.
  std::shared_ptr<NSDictionary> bridge_launch_options;
  std::weak_ptr<runtime::BridgeDelegate> bridge_delegate;
  std::shared_ptr<NSURL> source_url;  // the answer to the location request made at creation
  // Runs as the bridge asks its delegate for the location, before the delegate answers.
  std::function<void()> on_source_url_request;

  struct URLCall {
    const UIApplication* application;
    const NSURL* url;
    const NSDictionary* options;
  };
  std::vector<URLCall> linking_url_calls, signin_url_calls;
  struct ActivityCall {
    const UIApplication* application;
    const NSUserActivity* activity;
    const UIApplicationRestorationHandler* restoration_handler;
  };
  std::vector<ActivityCall> linking_activity_calls;

  static RecordingPlatform& Get();
  // Back to a device that has had no launch.
  static void Reset();
};
