/*
 * Launches the app and routes what the system hands it. The launch method configures the default
 * Firebase app if there is none yet. It then starts the bridge with this object as its delegate,
 * so the bridge reads the bundle from the URL that sourceURLForBridge finds in the main bundle.
 * Next it shows a root view for "BrindlemartV3" in a window sized to the main screen. An opened
 * URL goes to the linking handler first and to Google Sign-In only when that handler declines it.
 * A continued user activity goes to the linking handler alone.
 */
#include "AppDelegate.h"

#include "platform/firebase/FirebaseApp.h"
#include "platform/foundation/NSBundle.h"
#include "platform/google_signin/GoogleSignIn.h"
#include "platform/runtime/LinkingHandler.h"
#include "platform/runtime/RootView.h"

OBJC_REGISTER_CLASS(AppDelegate);

bool AppDelegate::application(const std::shared_ptr<UIApplication>& application,
                              const std::shared_ptr<NSDictionary>& launchOptions) {
  if (firebase::App::defaultApp() == nullptr) {
    firebase::App::configure();
  }

  auto bridge =
      runtime::Bridge::initWithDelegate(objc::Self<runtime::BridgeDelegate>(this), launchOptions);
  auto rootView = runtime::RootView::initWithBridge(bridge, "BrindlemartV3", nullptr);
  rootView->setBackgroundColor(UIColor::initWithRed(1.0, 1.0, 1.0, 1.0));

  auto mainScreen = UIScreen::mainScreen();
  // With no main screen the window gets an empty frame instead of dereferencing null.
  setWindow(UIWindow::initWithFrame(mainScreen ? mainScreen->bounds() : CGRectZero));
  auto rootViewController = UIViewController::New();
  rootViewController->setView(rootView);
  window()->setRootViewController(rootViewController);
  window()->makeKeyAndVisible();
  return true;
}

std::shared_ptr<NSURL> AppDelegate::sourceURLForBridge(runtime::Bridge* bridge) {
  return NSBundle::mainBundle()->URLForResource("main", "jsbundle");
}

bool AppDelegate::application(const std::shared_ptr<UIApplication>& application,
                              const std::shared_ptr<NSURL>& url,
                              const std::shared_ptr<NSDictionary>& options) {
  // A link the runtime's handler takes never reaches Google Sign-In.
  if (runtime::LinkingHandler::application(application, url, options)) {
    return true;
  }
  return google_signin::URLHandler::application(application, url, options);
}

bool AppDelegate::application(const std::shared_ptr<UIApplication>& application,
                              const std::shared_ptr<NSUserActivity>& userActivity,
                              const UIApplicationRestorationHandler& restorationHandler) {
  return runtime::LinkingHandler::application(application, userActivity, restorationHandler);
}
