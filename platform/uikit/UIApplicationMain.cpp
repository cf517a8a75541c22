// The application main function and the operating system's deliveries that a person makes from
// the console: opened URLs, continued activities, quitting, looking at the screen.
#include <glog/logging.h>
#include <unistd.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/console/Console.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/ConsoleDelivery.h"
#include "platform/uikit/LaunchArguments.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

namespace {

using uikit::LaunchSettings;
using uikit::OnMainThread;
using uikit::URLArgument;
using uikit::WebPageArgument;

// Printed to standard output for --help, and to standard error after a launch error.
constexpr const char* kUsage =
    "usage: BrindlemartV3 [options]\n"
    "  --launch-url URL        launch the app to open URL\n"
    "  --launch-activity URL   launch the app to continue a web-browsing activity for URL\n"
    "  --screen WxH            the main screen's size in points (default 390x844)\n"
    "  --no-screen             the device has no main screen\n"
    "  --help                  this text\n"
    "Then one command a line on standard input ('help' lists them; end of input quits).";

// A malformed launch: the error, then how to launch, on standard error.
constexpr int kUsageStatus = 2;

// Null when the launch named neither a URL nor an activity. Otherwise the URL goes under its own
// key, and the activity goes into a nested dictionary together with its type.
std::shared_ptr<NSDictionary> LaunchOptions(const LaunchSettings& settings) {
  if (settings.url == nullptr && settings.activity == nullptr) return nullptr;
  NSDictionary::Entries options;
  if (settings.url) options[UIApplicationLaunchOptionsURLKey] = settings.url;
  if (settings.activity) {
    options[UIApplicationLaunchOptionsUserActivityDictionaryKey] =
        NSDictionary::dictionaryWithEntries(
            {{UIApplicationLaunchOptionsUserActivityTypeKey,
              NSString::stringWithUTF8String(settings.activity->activityType())},
             {UIApplicationLaunchOptionsUserActivityKey, settings.activity}});
  }
  return NSDictionary::dictionaryWithEntries(std::move(options));
}

// The options the system sends with a URL that a person opened.
std::shared_ptr<NSDictionary> OpenURLOptions() {
  // Built anew for each call; the console's open command and the launch URL both pass the same
  // source application.
  return NSDictionary::dictionaryWithEntries(
      {{UIApplicationOpenURLOptionsSourceApplicationKey,
        NSString::stringWithUTF8String("com.apple.mobilesafari")}});
}

const char* Answer(bool yes) { return yes ? "YES" : "NO"; }

const console::CommandRegistration kQuit{
    {"quit", "quit [STATUS]",
     "ends the app with exit status STATUS (default 0); links answered YES reach the bundle first",
     [](const std::vector<std::string>& args) {
       int status = 0;
       if (args.size() > 1) throw console::UsageError("quit takes at most one status");
       if (!args.empty()) {
         const std::string& text = args[0];
         // The whole argument must parse as an int from 0 to 255: "3" gives 3, "3x" fails the end
         // check, and "300" or "-1" fail the range.
         auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
         if (error != std::errc() || end != text.data() + text.size() || status < 0 ||
             status > 255) {
           throw console::UsageError("quit: '" + text + "' is not a status from 0 to 255");
         }
       }
       console::StopReading();
       // What the app answered YES to reaches the bundle first; what cannot is named.
       bool gave_up = false;
       // Each report names work that could not finish; when gave_up is set the wait ended at
       // kIdleTimeout, and every line is prefixed with that limit in seconds.
       for (const std::string& report :
            console::WaitForPendingWork(console::kIdleTimeout, &gave_up)) {
         console::PrintError(
             "quit: " +
             (gave_up ? "gave up after " + std::to_string(console::kIdleTimeout.count()) + " s: "
                      : std::string()) +
             report);
       }
       MainLoop::Get().Quit(status);
     }}};

const console::CommandRegistration kOpen{
    {"open", "open URL", "the system opens URL in the app",
     [](const std::vector<std::string>& args) {
       if (args.size() != 1) throw console::UsageError("open takes one URL");
       // The URL is checked on the console thread, so a bad one is reported as a UsageError before
       // the main thread is involved.
       auto url = URLArgument("open", args[0]);
       // OnMainThread waits until this runs, so url, captured by reference, is still alive when it
       // is used.
       OnMainThread([&](const std::shared_ptr<UIApplication>& application) {
         console::PrintLine(std::string("open -> ") +
                            Answer(application->sendOpenURLToDelegate(url, OpenURLOptions())));
       });
     }}};

const console::CommandRegistration kActivity{
    {"activity", "activity [--type TYPE] URL",
     "the system continues a user activity (a web-browsing one by default) for URL",
     [](const std::vector<std::string>& args) {
       std::string type = NSUserActivityTypeBrowsingWeb;
       std::vector<std::string> rest = args;
       // --type is recognised only as the first of exactly three arguments: "--type T URL" sets T,
       // while "URL --type T" is still three arguments and fails the check below.
       if (rest.size() == 3 && rest[0] == "--type") {
         type = rest[1];
         rest.erase(rest.begin(), rest.begin() + 2);
       }
       if (rest.size() != 1) throw console::UsageError("usage: activity [--type TYPE] URL");
       // Only a web-browsing activity must be a link of a domain the app claims; any other type
       // still needs an http or https URL.
       auto url = WebPageArgument("activity", rest[0], type == NSUserActivityTypeBrowsingWeb);
       auto activity = NSUserActivity::initWithActivityType(type);
       activity->setWebpageURL(url);
       OnMainThread([&](const std::shared_ptr<UIApplication>& application) {
         // A handler that ignores what it is given, since nothing is restored from the console.
         UIApplicationRestorationHandler restore = [](const std::shared_ptr<NSArray>&) {};
         console::PrintLine(std::string("activity -> ") +
                            Answer(application->sendUserActivityToDelegate(activity, restore)));
       });
     }}};

const console::CommandRegistration kViews{
    {"views", "views [--json]", "waits, then prints the key window's views",
     [](const std::vector<std::string>& args) {
       // json is true only for the single argument "--json"; any other non-empty argument list is
       // a usage error.
       bool json = args.size() == 1 && args[0] == "--json";
       if (!args.empty() && !json) throw console::UsageError("usage: views [--json]");
       std::string busy;
       // Waits for outstanding work so the views reflect it; on timeout it still prints the views,
       // naming what is busy.
       if (!console::WaitUntilIdle(console::kIdleTimeout, &busy)) {
         console::PrintError("views: " + busy + " is still busy; showing the views as they are");
       }
       OnMainThread([&](const std::shared_ptr<UIApplication>& application) {
         auto window = application->keyWindow();
         if (json) {
           // Without a key window the JSON carries a null window, where the text form prints a
           // placeholder line instead.
           nlohmann::json document = {{"window", window ? DescribeViewTree(*window) : nullptr}};
           console::PrintLine(
               document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
         } else if (window == nullptr) {
           console::PrintLine("(no key window)");
         } else {
           std::string text = DescribeViewTreeAsText(*window);
           // Drops the description's last character before PrintLine ends the line; the empty
           // check keeps pop_back off an empty string.
           if (!text.empty()) text.pop_back();
           console::PrintLine(text);
         }
       });
     }}};

}  // namespace

int UIApplicationMain(int argc, char* argv[], std::shared_ptr<NSString> principalClassName,
                      std::shared_ptr<NSString> delegateClassName) {
  console::OpenClosedStandardStreams();
  // The frameworks and SDKs report their errors through glog, on standard error.
  if (!google::IsGoogleLoggingInitialized()) {
    FLAGS_logtostderr = true;
    google::InitGoogleLogging(argc > 0 ? argv[0] : "BrindlemartV3");
  }
  LaunchSettings settings = uikit::ParseLaunchArguments(argc, argv);
  if (settings.error) {
    console::PrintError("error: " + console::Escaped(*settings.error));
    console::PrintError(kUsage);
    return kUsageStatus;
  }
  if (settings.help) {
    console::PrintLine(kUsage);
    return 0;
  }
  // Only the plain application class may be the principal class. Any other name ends the process,
  // before any application is made, with the invalid-argument exception for an unknown class.
  if (principalClassName != nullptr && principalClassName->UTF8String() != "UIApplication") {
    TerminateWithUncaughtException(
        "UIApplicationMain",
        std::make_exception_ptr(NSException(
            NSInvalidArgumentException,
            "Unable to instantiate the UIApplication subclass instance. No class named " +
                principalClassName->UTF8String() + " is loaded.")));
  }
  // Set as the shared application before the delegate is made, so the delegate's construction can
  // already reach sharedApplication.
  auto application = UIApplication::MakeShared();
  // With no delegate class name the application runs without a delegate: the launch answers YES,
  // and URL and activity sends answer from interposers alone.
  if (delegateClassName != nullptr) {
    objc::Class cls = objc::LookUpClass(delegateClassName->UTF8String());
    if (cls == nullptr) {
      TerminateWithUncaughtException(
          "UIApplicationMain",
          std::make_exception_ptr(NSException(
              NSInvalidArgumentException,
              "Unable to instantiate the UIApplication delegate instance. No class named " +
                  delegateClassName->UTF8String() + " is loaded.")));
    }
    application->setDelegate(cls->make());
  }

  // The launch is posted, so it is delivered from inside the main loop once Run starts;
  // application and settings are copied into the task.
  MainLoop::Get().Post([application, settings] {
    auto launchOptions = LaunchOptions(settings);
    // As iOS does: the URL or activity that launched the app also comes through its callback,
    // once the delegate has accepted the launch.
    if (!application->sendLaunchToDelegate(launchOptions)) return;
    // The answers from these follow-up deliveries are not used.
    if (settings.url) application->sendOpenURLToDelegate(settings.url, OpenURLOptions());
    if (settings.activity) {
      application->sendUserActivityToDelegate(settings.activity,
                                              [](const std::shared_ptr<NSArray>&) {});
    }
  });
  // Commands come from standard input while the main loop runs on this thread until quit ends it
  // with a status.
  console::StartReading(STDIN_FILENO);
  return MainLoop::Get().Run();
}
