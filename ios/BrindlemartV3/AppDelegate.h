// The application delegate: launches the app (the cloud-services SDK, the JavaScript runtime,
// the window), tells the runtime where the bundle is, and routes URLs and user activities on.
#pragma once

#include <memory>

#include "platform/runtime/Bridge.h"
#include "platform/uikit/UIKit.h"

class AppDelegate : public UIResponder,
                    public UIApplicationDelegate,
                    public UIApplicationDelegate::Launching,
                    public UIApplicationDelegate::OpeningURLs,
                    public UIApplicationDelegate::ContinuingUserActivities,
                    public UIApplicationDelegate::Window,
                    public runtime::BridgeDelegate {
 public:
  bool application(const std::shared_ptr<UIApplication>& application,
                   const std::shared_ptr<NSDictionary>& launchOptions) override;

  std::shared_ptr<NSURL> sourceURLForBridge(runtime::Bridge* bridge) override;

  bool application(const std::shared_ptr<UIApplication>& application,
                   const std::shared_ptr<NSURL>& url,
                   const std::shared_ptr<NSDictionary>& options) override;

  bool application(const std::shared_ptr<UIApplication>& application,
                   const std::shared_ptr<NSUserActivity>& userActivity,
                   const UIApplicationRestorationHandler& restorationHandler) override;

  std::shared_ptr<UIWindow> window() const override { return _window; }
  void setWindow(std::shared_ptr<UIWindow> window) override { _window = std::move(window); }

 private:
  std::shared_ptr<UIWindow> _window;
};
