/*
 * Stands in for the Firebase app, the bridge and root view, the linking handler and the sign-in
 * URL handler. Each double appends a call name to one process-wide RecordingPlatform, records the
 * arguments it got, and answers or throws as that platform's fields say. Tests reset the platform,
 * set its answers and hooks, run the delegate, then read calls and the captured pointers. The
 * bridge asks its delegate for the source URL inside its own creation, through the same reload
 * used later.
 */
#include "recording_platform.h"

#include "platform/firebase/FirebaseApp.h"
#include "platform/google_signin/GoogleSignIn.h"
#include "platform/runtime/LinkingHandler.h"

RecordingPlatform& RecordingPlatform::Get() {
  // This function-local static is made on first use and shared by every test in the process.
  static RecordingPlatform platform;
  return platform;
}

// Assigning a default-constructed platform clears the call log, the recorded arguments, the
// answers and the hooks at once.
void RecordingPlatform::Reset() { Get() = RecordingPlatform(); }

namespace firebase {

App::App(Options) {}

std::shared_ptr<App> App::defaultApp() {
  RecordingPlatform::Get().calls.push_back("defaultApp");
  // An app is answered only while has_default_app is set, and a successful configure sets it.
  return RecordingPlatform::Get().has_default_app ? std::make_shared<App>(Options{}) : nullptr;
}

void App::configure() {
  auto& platform = RecordingPlatform::Get();
  platform.calls.push_back("configure");
  if (!platform.configure_raises.empty())
    throw NSException("com.firebase.core", platform.configure_raises);
  // This is reached only when configure does not throw, so a later defaultApp finds the app.
  platform.has_default_app = true;
}

}  // namespace firebase

namespace runtime {

struct Bridge::Impl {
  // The reference is weak, so the bridge does not keep its delegate alive, as the delegate's use
  // count in the tests requires.
  std::weak_ptr<BridgeDelegate> delegate;
  std::shared_ptr<NSDictionary> launch_options;
  std::shared_ptr<NSURL> bundle_url;
};

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bridge::~Bridge() = default;

std::shared_ptr<Bridge> Bridge::initWithDelegate(std::weak_ptr<BridgeDelegate> delegate,
                                                 std::shared_ptr<NSDictionary> launchOptions) {
  auto& platform = RecordingPlatform::Get();
  platform.calls.push_back("bridge");
  platform.bridge_delegate = delegate;
  platform.bridge_launch_options = launchOptions;
  // Impl starts with no bundle URL, and reload fills it in.
  auto bridge =
      std::make_shared<Bridge>(std::make_unique<Impl>(Impl{delegate, launchOptions, nullptr}));
  // As the real bridge does: the location request comes inside the creation.
  bridge->reload();
  // Records the URL obtained during creation, which tests compare with later answers.
  platform.source_url = bridge->bundleURL();
  return bridge;
}

std::shared_ptr<BridgeDelegate> Bridge::delegate() const { return impl_->delegate.lock(); }
std::shared_ptr<NSDictionary> Bridge::launchOptions() const { return impl_->launch_options; }
std::shared_ptr<NSURL> Bridge::bundleURL() const { return impl_->bundle_url; }

void Bridge::reload() {
  RecordingPlatform::Get().calls.push_back("sourceURL");
  if (RecordingPlatform::Get().on_source_url_request)
    RecordingPlatform::Get().on_source_url_request();
  // Once the delegate is gone, the bundle URL keeps its last value.
  if (auto delegate = impl_->delegate.lock())
    impl_->bundle_url = delegate->sourceURLForBridge(this);
}

std::shared_ptr<RootView> RootView::initWithBridge(
    std::shared_ptr<Bridge> bridge, std::string moduleName,
    std::shared_ptr<NSDictionary> initialProperties) {
  RecordingPlatform::Get().calls.push_back("rootView");
  auto view = std::make_shared<RootView>();
  view->bridge_ = std::move(bridge);
  view->module_name_ = std::move(moduleName);
  view->properties_ = std::move(initialProperties);
  return view;
}

void RootView::setAppProperties(std::shared_ptr<NSDictionary> properties) {
  properties_ = std::move(properties);
}
void RootView::layoutSubviews() {}
void RootView::describeInto(nlohmann::json&) const {}

bool LinkingHandler::application(const std::shared_ptr<UIApplication>& application,
                                 const std::shared_ptr<NSURL>& url,
                                 const std::shared_ptr<NSDictionary>& options) {
  auto& platform = RecordingPlatform::Get();
  platform.calls.push_back("linking.url");
  // Only raw pointers are recorded, so the log keeps none of the objects alive. They are recorded
  // before any throw, so a failing call is still logged.
  platform.linking_url_calls.push_back({application.get(), url.get(), options.get()});
  if (!platform.linking_raises.empty())
    throw NSException(NSInternalInconsistencyException, platform.linking_raises);
  return platform.linking_takes_url;
}

bool LinkingHandler::application(const std::shared_ptr<UIApplication>& application,
                                 const std::shared_ptr<NSUserActivity>& userActivity,
                                 const UIApplicationRestorationHandler& restorationHandler) {
  auto& platform = RecordingPlatform::Get();
  platform.calls.push_back("linking.activity");
  // Stores the address of the restoration handler reference, which tests compare with their own
  // handler's address.
  platform.linking_activity_calls.push_back(
      {application.get(), userActivity.get(), &restorationHandler});
  return platform.linking_takes_activity;
}

}  // namespace runtime

namespace google_signin {

bool URLHandler::application(const std::shared_ptr<UIApplication>& application,
                             const std::shared_ptr<NSURL>& url,
                             const std::shared_ptr<NSDictionary>& options) {
  auto& platform = RecordingPlatform::Get();
  platform.calls.push_back("signin.url");
  platform.signin_url_calls.push_back({application.get(), url.get(), options.get()});
  // The answer depends only on signin_takes_url, whatever the URL.
  return platform.signin_takes_url;
}

}  // namespace google_signin
